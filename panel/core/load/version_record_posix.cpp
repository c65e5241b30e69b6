// A native module's version record: the one record it exports in place of the
// DLL's version resource (host/bitmap_table.h), read from the loaded module with
// every pointer checked to lie inside it.
#include <fstream>

#include "host/bitmap_table.h"
#include "panel/core/load/loader.h"
#include "panel/core/load/version_record.h"

namespace zavran::panel {
namespace {

// The longest string a record holds that is read.
constexpr std::size_t version_string_limit = 256;

bool is_windows_dll(const std::string& path) {
  char head[2] = {};
  std::ifstream(path, std::ios::binary).read(head, sizeof head);
  return head[0] == 'M' && head[1] == 'Z';
}

std::optional<std::string> text_of(const ModuleImage& image, const char* text) {
  if (!text || !image.holds_string(text, version_string_limit)) return std::nullopt;
  return std::string(text);
}

}  // namespace

VersionRead read_version_record(const std::string& path) {
  VersionRead out{.supported = true};
  if (is_windows_dll(path)) {
    out.error = "a Windows DLL: the Windows build's gaugepanel.exe reads its version record";
    return out;
  }
  ModuleFile file;
  if (auto why = file.open(path)) {
    out.error = "it cannot be loaded: " + *why;
    return out;
  }
  const auto* record = static_cast<const ZavranVersionRecord*>(file.symbol(version_record_symbol));
  if (!record) {
    out.error = std::string("the module carries no version record (no ") + version_record_symbol + ")";
    return out;
  }
  const ModuleImage& image = file.image();
  if (!image.holds(record, sizeof *record)) {
    out.error = "its version record lies outside the module";
    return out;
  }
  VersionRecord read{
      .signature = record->signature,
      .file_version = {record->file_version[0], record->file_version[1]},
      .product_version = {record->product_version[0], record->product_version[1]},
      .file_type = record->file_type,
      .translations = {{record->language, record->code_page}},
  };
  const std::size_t strings_size = std::size_t{record->string_count} * sizeof(ZavranVersionString);
  if (record->string_count && !image.holds(record->strings, strings_size)) {
    out.error = "its version record's " + std::to_string(record->string_count) + " strings run outside the module";
    return out;
  }
  // The strings the version API is asked for, in that order, as on Windows.
  for (const char* name : version_strings) {
    for (UINT32 i = 0; i < record->string_count; ++i) {
      const auto key = text_of(image, record->strings[i].name), value = text_of(image, record->strings[i].value);
      if (!key || !value) {
        out.error = "its version record's string " + std::to_string(i + 1) + " runs outside the module";
        return out;
      }
      if (*key == name) {
        read.strings.emplace_back(name, *value);
        break;
      }
    }
  }
  out.record = std::move(read);
  return out;
}

}  // namespace zavran::panel
