// The module serve runs, copied into a folder of serve's own before it is
// loaded, a fresh copy for every load: the build replaces the module's file
// while serve runs, and loading the same path again would only hand back the
// image already loaded, so a new file is loaded as a new module, beside the old
// one until the new one has replaced it.
#pragma once

#include <cstdint>
#include <string>

namespace zavran::web {

class ModuleCopies {
 public:
  ModuleCopies() = default;
  ~ModuleCopies();  // removes the folder and every copy in it
  ModuleCopies(const ModuleCopies&) = delete;
  ModuleCopies& operator=(const ModuleCopies&) = delete;

  // A copy of the file at path, under its own file name (a panel file's lines
  // name a module by it) in a folder of its own; or path itself when no copy
  // can be made (the file cannot be read, or no folder written), so that the
  // loader, reading it, says why.
  std::string copy(const std::string& path);
  // Removes a copy that is no longer loaded; path itself is left alone.
  void release(const std::string& copy);
  // The text with every copy's folder put back as the module's own, so that a
  // message names the file the designer knows.
  std::string as_original(std::string text) const;

 private:
  std::string folder_;  // made at the first copy
  std::string original_;
  std::uint64_t made_ = 0;
};

}  // namespace zavran::web
