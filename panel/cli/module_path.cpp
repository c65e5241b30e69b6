/*
 * Builds the path of the module to open by default, and the wording that describes it, from the
 * folder the running program sits in.
 */
#include "panel/cli/module_path.h"

#include <filesystem>

#include "panel/core/load/loader.h"

namespace zavran::cli {
namespace {

constexpr const char* module_file = "ZAVRAN.gau";

}  // namespace

#ifdef _WIN32
// A release is unpacked with the module beside the program; the path keeps
// the folder's own separator.
std::string default_module_path() { return panel::executable_directory() + "\\" + module_file; }

std::string default_module_text() { return std::string(module_file) + " beside gaugepanel.exe"; }
#else
std::string default_module_path() {
  const std::filesystem::path folder(panel::executable_directory());
  const std::filesystem::path beside = folder / module_file;
  // The overloads taking an error code let a folder that can't be read count as holding no module,
  // where the plain ones would throw.
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside.string();
  // Folds any ".." in the text alone: /opt/bin with ../lib/zavran gives /opt/lib/zavran.
  const auto installed = (folder / ZAVRAN_INSTALLED_MODULE_FOLDER / module_file).lexically_normal();
  if (std::filesystem::exists(installed, error)) return installed.string();
  return beside.string();
}

std::string default_module_text() {
  return std::string(module_file) + " beside gaugepanel, else the one installed with it, " +
         ZAVRAN_INSTALLED_MODULE_FOLDER + "/" + module_file + " from gaugepanel's folder";
}
#endif

}  // namespace zavran::cli
