/*
 * Copies a module's file into a numbered subfolder of one shared folder and hands back the copy's
 * path. That folder is made at the first copy that needs it; its path in folder_ is also how
 * release() and as_original() recognise a copy, and while it is empty both change nothing.
 * as_original() puts back the folder of the path last given to copy().
 */
#include "panel/web/module_copy.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "panel/core/formats/whole_file.h"
#include "panel/core/load/loader.h"

namespace zavran::web {
namespace {

namespace fs = std::filesystem;

// A folder where a module may be loaded from: the system's temporary folder
// unless it forbids running code, then the module's own folder.
std::string make_folder(const std::string& module_path) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  struct statvfs mounted {};
  const bool runs = !error && statvfs(temporary.c_str(), &mounted) == 0 && (mounted.f_flag & ST_NOEXEC) == 0;
  // Made absolute first, since a bare file name has an empty parent path.
  const fs::path parent = runs ? temporary : fs::absolute(module_path, error).parent_path();
  std::string pattern = (parent / ".gaugepanel-serve-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in pattern.
  if (!mkdtemp(pattern.data())) return "";
  return pattern;
}

}  // namespace

ModuleCopies::~ModuleCopies() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string ModuleCopies::copy(const std::string& path) {
  original_ = path;
  std::string bytes;
  if (panel::read_module_bytes(path, bytes)) return path;
  if (folder_.empty()) folder_ = make_folder(path);
  if (folder_.empty()) return path;
  // The count only rises, so a released copy's path is not used again.
  const fs::path folder = fs::path(folder_) / std::to_string(++made_);
  std::error_code error;
  fs::create_directory(folder, error);
  if (error) return path;
  const std::string copy = (folder / fs::path(path).filename()).string();
  try {
    panel::write_file_whole(copy, bytes);
  } catch (const panel::WriteError&) {
    return path;
  }
  return copy;
}

void ModuleCopies::release(const std::string& copy) {
  if (folder_.empty() || copy.compare(0, folder_.size(), folder_) != 0) return;
  std::error_code ignored;
  fs::remove_all(fs::path(copy).parent_path(), ignored);
}

std::string ModuleCopies::as_original(std::string text) const {
  if (folder_.empty()) return text;
  // FOLDER/N/ stands for the module's own folder, however N runs.
  const fs::path parent = fs::path(original_).parent_path();
  const std::string beside = parent.empty() ? "" : parent.string() + "/";
  for (std::size_t at = text.find(folder_ + "/"); at != std::string::npos; at = text.find(folder_ + "/", at)) {
    std::size_t end = at + folder_.size() + 1;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Without digits and a slash after them this is no copy's path: it stays, and the search moves
    // past it.
    if (end == digits || end == text.size() || text[end] != '/') {
      at = end;
      continue;
    }
    // With original_ "mods/a.so", "FOLDER/12/a.so" becomes "mods/a.so"; with a bare "a.so", just
    // "a.so".
    text.replace(at, end + 1 - at, beside);
    at += beside.size();
  }
  return text;
}

}  // namespace zavran::web
