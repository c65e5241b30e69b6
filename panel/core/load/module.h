// A loaded gauge module as the host meets it: loaded, its service table
// written into ImportTable, Linkage read and checked, module_init called. On
// destruction: module_deinit, then the file is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/gauge_host.h"
#include "panel/core/load/loader.h"

namespace zavran::panel {

class Module {
 public:
  // Loads path and hands it services (which must outlive the module). Throws
  // LoadError naming the file and the fault when the file is missing or is not
  // a gauge module: no Linkage or ImportTable, a gauge header version other
  // than 700, a gauge table with no end, a gauge without a name or elements,
  // records the panel cannot tick (gauge_records_fault). Every pointer into the
  // module is checked to lie inside its image before it is followed, every
  // routine to lie in its code before it may be called, and the native
  // picture table likewise, so a corrupted file is refused, not followed.
  Module(const std::string& path, PANELS* services);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  GAUGESLINKAGE& linkage() const { return *linkage_; }
  GAUGESIMPORT& import_table() const { return *import_table_; }

  // The gauge table, in table order.
  const std::vector<GAUGEHDR*>& gauges() const { return gauges_; }
  // The gauge of that name, or null.
  GAUGEHDR* find(const std::string& name) const;
  // What to say when no gauge has that name: 'no gauge named "airspeed" in
  // PATH', with the module's nearest name suggested ("did you mean "Airspeed"?").
  std::string no_gauge_named(const std::string& name) const;

  // The raw bytes of a bitmap (see ModuleFile::bitmap), or nothing.
  std::optional<std::span<const std::uint8_t>> bitmap(std::uint16_t id) const;

  // Exported symbols, for checks beyond the two records.
  void* symbol(const char* name) const { return file_.symbol(name); }

 private:
  // The stages of loading, each throwing LoadError: the two exported records,
  // then the gauge table, each gauge checked before it is listed.
  void read_exports();
  void read_gauge_table();
  void read_gauge(std::size_t index, const GAUGEHDR& gauge) const;

  std::string path_;
  std::string shown_path_;  // as messages show it: a file name may hold anything
  ModuleFile file_;
  GAUGESLINKAGE* linkage_ = nullptr;
  GAUGESIMPORT* import_table_ = nullptr;
  std::vector<GAUGEHDR*> gauges_;
};

struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What keeps the pictures a gauge's element tree names from being drawn from
// this module (gauge_bitmaps_fault in records.h), or nothing.
std::optional<std::string> check_gauge_bitmaps(const Module& module, const GAUGEHDR& gauge);

}  // namespace zavran::panel
