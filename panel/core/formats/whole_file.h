// Files the program writes, written whole or not at all.
//
// A file is written beside its place under a temporary name (".NAME.PID-N.tmp")
// and renamed over it only once complete, so that whoever reads the place finds
// the earlier file or the new one, never a part. A folder (of frames) is built
// beside its place the same way and swapped in whole. A failure removes the
// temporary as it unwinds; an interrupt (SIGINT, SIGTERM, SIGHUP) removes every
// temporary still open before the program ends by that signal. What stood at the
// place stays as it was until the rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zavran::panel {

// An output that cannot be written: "PATH: why", one line.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether path may be written as a file: its folder is there and is a folder,
// and path is no folder. Throws WriteError saying which ("the folder 'out' is
// missing"), so that a command refuses an output before it does its work.
void check_output_file(const std::string& path);

// A file being written: the temporary is made beside path at once (refusing,
// with WriteError, a place that cannot be written), takes the bytes, and
// replaces path on commit. Destroyed uncommitted, it removes the temporary.
class WholeFile {
 public:
  explicit WholeFile(const std::string& path);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  // Flushes the bytes to the disk and renames the temporary over path (which
  // takes the mode of the file it replaces). Throws WriteError naming path.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& why);

  std::string path_, temporary_;
  int descriptor_ = -1;
  int slot_ = -1;  // in the list of temporaries an interrupt removes
};

// Writes bytes to path whole. Throws WriteError naming path.
void write_file_whole(const std::string& path, std::string_view bytes);
void write_file_whole(const std::string& path, std::span<const std::uint8_t> bytes);

// A folder built beside its place and swapped in whole. Its parent must be
// there; the folder itself is made when it is not. Destroyed uncommitted, it
// removes what was built.
class WholeFolder {
 public:
  explicit WholeFolder(const std::string& path);
  ~WholeFolder();
  WholeFolder(const WholeFolder&) = delete;
  WholeFolder& operator=(const WholeFolder&) = delete;

  // Where the new folder's files are written meanwhile.
  const std::string& building() const { return building_; }
  // Swaps the new folder in. The entries of the folder it replaces for which
  // carry_over holds are moved into it first; the rest go with the old folder.
  // Throws WriteError naming the folder, leaving the old one as it was.
  void commit(const std::function<bool(const std::filesystem::directory_entry&)>& carry_over);

 private:
  std::string path_, building_;
  int slot_ = -1;
};

}  // namespace zavran::panel
