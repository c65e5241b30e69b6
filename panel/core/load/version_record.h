// A module file's version record, as the platform's version API reads it: on
// Windows through GetFileVersionInfo and VerQueryValue (version_record_win32.cpp);
// native modules carry none (version_record_posix.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zavran::panel {

struct VersionRecord {
  std::uint32_t signature = 0;      // of the fixed part: 0xFEEF04BD
  std::uint32_t file_version[2]{};  // most and least significant halves: 1.0 and 0.0 for 1.0.0.0
  std::uint32_t product_version[2]{};
  std::uint32_t file_type = 0;                                        // 2: a DLL
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
  // The strings of the block "040904b0" (English (US), Unicode) that
  // version_strings names, in that order; those absent are left out.
  std::vector<std::pair<std::string, std::string>> strings;
};

// The names of the strings a record is read for.
inline constexpr const char* version_strings[] = {"FileDescription", "FileVersion", "ProductVersion"};

struct VersionRead {
  bool supported = false;               // the platform's modules carry version records
  std::optional<VersionRecord> record;  // read; nothing when it could not be
  std::string error;                    // why it could not be read
};

VersionRead read_version_record(const std::string& path);

}  // namespace zavran::panel
