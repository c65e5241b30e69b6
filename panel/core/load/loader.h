// The platform's side of loading a gauge module: open the file, find its
// exported records, read a bitmap by id, close. One small file per platform
// implements it (loader_posix.cpp, loader_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "panel/core/load/file_headers.h"
#include "panel/core/load/image.h"

namespace zavran::panel {

class ModuleFile {
 public:
  ModuleFile() = default;
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;
  ~ModuleFile();

  // Opens the file as the platform's loader does, once its headers have been
  // read and found sound (read_loadable_headers). On the native build this also
  // calls the module's DllMain for process attach, as the Windows loader would.
  // Returns an error text, or nothing on success.
  std::optional<std::string> open(const std::string& path);

  // Calls DllMain for process detach (native build) and unloads the file.
  void close();

  bool is_open() const { return handle_ != nullptr; }

  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;

  // The size in bytes of an exported data symbol where the platform records it,
  // so that a table can be bounded; nothing where it does not.
  std::optional<std::size_t> symbol_size(const char* name) const;

  // The bytes of bitmap id as a device-independent bitmap: the BITMAPINFOHEADER,
  // the palette and the pixels, without the 14-byte file header. Empty when the
  // module has no such bitmap. The bytes live as long as the file is open.
  std::optional<std::span<const std::uint8_t>> bitmap(std::uint16_t id) const;

  // What is wrong with the module's pictures as it carries them, before any
  // is read: on the native build, a picture table whose entries or bytes lie
  // outside the module's memory. Nothing when they are sound.
  std::optional<std::string> bitmap_table_fault() const;

  // The memory the loaded module occupies (empty while no file is open).
  const ModuleImage& image() const { return image_; }

  // The file's headers as read before it was loaded (file_headers.h).
  const FileHeaders& headers() const { return headers_; }

 private:
  void* handle_ = nullptr;
  ModuleImage image_;
  FileHeaders headers_;
};

// Reads a module file whole into bytes: what keeps it from being read (it
// cannot be, or it is larger than any module), or nothing.
std::optional<std::string> read_module_bytes(const std::string& path, std::string& bytes);

// A whole file's bytes as the reader of headers takes them.
std::span<const std::uint8_t> file_bytes(const std::string& bytes);

// The headers of the module file at path as the loader reads them before the
// system's loader is given it, or what keeps this build from loading it: the
// file cannot be read, its headers are damaged, its checksum is not its own,
// or it is the other platform's kind of module or another machine's.
HeadersRead read_loadable_headers(const std::string& path);

// The folder of the running program, where its module is looked for first.
std::string executable_directory();

}  // namespace zavran::panel
