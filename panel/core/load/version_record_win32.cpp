// A DLL's version record through the Windows version API, as the host's
// installer and the file's properties read it.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "panel/core/load/loader.h"
#include "panel/core/load/version_record.h"
#include "panel/core/load/win32_text.h"

namespace zavran::panel {

// Every return has supported set, so a caller tells failure by an empty record and the reason in
// error. A missing fixed part, translation list or string is no failure: the fields stay zero or
// the lists shorter.
VersionRead read_version_record(const std::string& path) {
  VersionRead out{.supported = true};
  // The version API walks the file's resource tree wherever its offsets lead:
  // a DLL's headers, the tree among them, are read first (file_headers.h).
  std::string bytes;
  if (auto fault = read_module_bytes(path, bytes)) {
    out.error = *fault;
    return out;
  }
  // A file of another kind skips the header check and goes straight on to the version API, which
  // then decides.
  if (file_kind(file_bytes(bytes)) == FileKind::windows_dll) {
    const HeadersRead headers = read_file_headers(file_bytes(bytes));
    if (!headers.headers) {
      out.error = headers.fault;
      return out;
    }
  }
  const std::wstring file = wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) {
    out.error = "the file has no version record (error " + std::to_string(GetLastError()) + ")";
    return out;
  }
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
    out.error = "its version record cannot be read (error " + std::to_string(GetLastError()) + ")";
    return out;
  }

  VersionRecord record;
  void* value = nullptr;
  UINT length = 0;
  // VerQueryValueW hands back pointers into block, so what is wanted is copied into record before
  // block goes at return.
  if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    record.signature = fixed->dwSignature;
    record.file_version[0] = fixed->dwFileVersionMS;
    record.file_version[1] = fixed->dwFileVersionLS;
    record.product_version[0] = fixed->dwProductVersionMS;
    record.product_version[1] = fixed->dwProductVersionLS;
    record.file_type = fixed->dwFileType;
  }
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length)) {
    const auto* pairs = static_cast<const WORD*>(value);
    // Here length counts bytes: 8 bytes are 4 words, read as pairs at i = 0 and 2. With 3 words
    // the test i + 1 < 3 stops after the first pair, so a half pair is never read.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) record.translations.emplace_back(pairs[i], pairs[i + 1]);
  }
  for (const char* name : version_strings) {
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + wide(name);
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) continue;
    const auto* text = static_cast<const wchar_t*>(value);
    // For a string, length counts characters, not bytes, and includes the terminator; wcsnlen
    // leaves that out and stays within length if there is none.
    record.strings.emplace_back(name, narrow(text, wcsnlen(text, length)));
  }
  out.record = std::move(record);
  return out;
}

}  // namespace zavran::panel
