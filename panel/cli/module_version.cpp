// The version of a module file as its version record gives it, for
// gaugepanel --version and verify's first and last lines.
#include <filesystem>

#include "panel/cli/commands.h"
#include "panel/core/load/version_record.h"

namespace zavran::cli {

std::string module_version_text(const std::string& path, bool why) {
  const std::string module = "module " + path + ", version ";
  const std::string unknown = module + "unknown";
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return why ? unknown + ": no such module file" : unknown;
  const panel::VersionRead read = panel::read_version_record(path);
  if (!read.record) return why ? unknown + ": " + read.error : unknown;
  for (const auto& [name, value] : read.record->strings)
    if (name == "ProductVersion") return module + value;
  return why ? unknown + ": its version record holds no ProductVersion" : unknown;
}

}  // namespace zavran::cli
