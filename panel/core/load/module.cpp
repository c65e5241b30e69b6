#include "panel/core/load/module.h"

#include <cstring>

#include "panel/core/formats/text.h"
#include "panel/core/load/records.h"

namespace zavran::panel {
namespace {

// How far the gauge table is read where the platform gives no symbol size.
constexpr std::size_t gauge_table_limit = 256;

}  // namespace

namespace {

// "gauge 3 (\"Airspeed\")", or "gauge 3" while its name cannot be read.
std::string gauge_title(std::size_t index, const GAUGEHDR& gauge, bool name_readable) {
  const std::string title = "gauge " + std::to_string(index + 1);
  if (!name_readable || !gauge.gauge_name) return title;
  return title + " (\"" + shown_text(gauge.gauge_name) + "\")";
}

}  // namespace

Module::Module(const std::string& path, PANELS* services) : path_(path), shown_path_(escaped(path)) {
  if (auto fault = input_file_fault(path, "gauge module")) throw LoadError(shown_path_ + ": " + *fault);
  if (auto fault = file_.open(path)) throw LoadError(shown_path_ + ": not a loadable module (" + escaped(*fault) + ")");
  read_exports();
  read_gauge_table();
  if (auto fault = file_.bitmap_table_fault()) throw LoadError(shown_path_ + ": " + *fault);

  // From here on the module may call the host.
  import_table_->PANELSentry.fnptr = services;
  if (linkage_->ModuleInit) linkage_->ModuleInit();
}

void Module::read_exports() {
  const ModuleImage& image = file_.image();
  import_table_ = static_cast<GAUGESIMPORT*>(file_.symbol("ImportTable"));
  linkage_ = static_cast<GAUGESLINKAGE*>(file_.symbol("Linkage"));
  if (!import_table_) throw LoadError(shown_path_ + ": not a gauge module: it exports no ImportTable");
  if (!linkage_) throw LoadError(shown_path_ + ": not a gauge module: it exports no Linkage");
  // The host writes its services into ImportTable.
  if (!image.holds_writable(import_table_, sizeof *import_table_))
    throw LoadError(shown_path_ + ": ImportTable lies outside the module's writable records");
  if (!image.holds(linkage_, offsetof(GAUGESLINKAGE, gauge_header_ptr)))
    throw LoadError(shown_path_ + ": Linkage lies outside the module");
  // The host writes its services into ImportTable: were Linkage to share its
  // bytes, that write would turn a field of Linkage (a routine) into them.
  const auto import_begin = reinterpret_cast<std::uintptr_t>(import_table_);
  const auto linkage_begin = reinterpret_cast<std::uintptr_t>(linkage_);
  if (import_begin < linkage_begin + sizeof *linkage_ && linkage_begin < import_begin + sizeof *import_table_)
    throw LoadError(shown_path_ + ": not a gauge module: its exported ImportTable and Linkage share their bytes");
  if (import_table_->PANELSentry.fnID != PANELS_ID)
    throw LoadError(shown_path_ + ": not a gauge module: ImportTable does not ask for the panel services");
  for (auto [routine, name] : {std::pair{linkage_->ModuleInit, "initialisation"}, {linkage_->ModuleDeinit, "shutdown"}})
    if (routine && !image.runs(routine))
      throw LoadError(shown_path_ + ": Linkage's " + name + " routine lies outside the module's code");
}

void Module::read_gauge_table() {
  const ModuleImage& image = file_.image();
  std::size_t slots = gauge_table_limit;
  if (auto size = file_.symbol_size("Linkage")) {
    const std::size_t head = offsetof(GAUGESLINKAGE, gauge_header_ptr);
    slots = *size > head ? (*size - head) / sizeof(PGAUGEHDR) : 0;
  }
  // The table runs as far as the exported symbol does, which may be past the
  // slots the record type declares: it is read through a pointer, not as the array.
  PGAUGEHDR* const table = linkage_->gauge_header_ptr;
  std::size_t i = 0;
  for (; i < slots; ++i) {
    if (!image.holds(&table[i], sizeof(PGAUGEHDR)))
      throw LoadError(shown_path_ + ": not a gauge module: its gauge table runs outside the module");
    GAUGEHDR* gauge = table[i];
    if (!gauge) break;
    // The host writes into a gauge's header as into its elements. Checked before
    // anything refers to the header, so that no reference is made to garbage.
    if (!image.holds_writable(gauge, sizeof *gauge))
      throw LoadError(shown_path_ + ": gauge " + std::to_string(i + 1) + " lies outside the module's writable records");
    read_gauge(i, *gauge);
    gauges_.push_back(gauge);
  }
  if (i == slots) throw LoadError(shown_path_ + ": not a gauge module: its gauge table has no end");
}

void Module::read_gauge(std::size_t index, const GAUGEHDR& gauge) const {
  const ModuleImage& image = file_.image();
  const std::string where = shown_path_ + ": " + gauge_title(index, gauge, false);
  if (gauge.gauge_header_version != GAUGE_HEADER_VERSION_FS700)
    throw LoadError(where + " has header version " + std::to_string(gauge.gauge_header_version) + ", not 700");
  if (!gauge.gauge_name) throw LoadError(where + " has no name");
  const bool name_readable = image.holds_string(gauge.gauge_name, gauge_name_limit);
  const std::string titled = shown_path_ + ": " + gauge_title(index, gauge, name_readable);
  if (!gauge.elements_list || !image.holds(gauge.elements_list, sizeof(PELEMENT_HEADER)) || !gauge.elements_list[0])
    throw LoadError(titled + " has no elements");
  if (auto fault = gauge_records_fault(gauge, &image)) throw LoadError(titled + ": " + *fault);
}

Module::~Module() {
  if (linkage_ && linkage_->ModuleDeinit) linkage_->ModuleDeinit();
  file_.close();
}

GAUGEHDR* Module::find(const std::string& name) const {
  for (GAUGEHDR* gauge : gauges_)
    if (name == gauge->gauge_name) return gauge;
  return nullptr;
}

std::string Module::no_gauge_named(const std::string& name) const {
  std::vector<std::string> names;
  for (const GAUGEHDR* gauge : gauges_) names.emplace_back(gauge->gauge_name);
  const std::string nearest = nearest_name(name, names);
  return "no gauge named \"" + shown_text(name) + "\" in " + path_ +
         (nearest.empty() ? "" : " (did you mean \"" + shown_text(nearest) + "\"?)");
}

std::optional<std::span<const std::uint8_t>> Module::bitmap(std::uint16_t id) const { return file_.bitmap(id); }

std::optional<std::string> check_gauge_bitmaps(const Module& module, const GAUGEHDR& gauge) {
  return gauge_bitmaps_fault(gauge, [&](std::uint16_t id) { return module.bitmap(id); });
}

}  // namespace zavran::panel
