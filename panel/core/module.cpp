#include "panel/core/module.h"

#include <cstring>
#include <filesystem>

#include "panel/core/bmp.h"
#include "panel/core/records.h"

namespace zavran::panel {
namespace {

// How far the gauge table is read where the platform gives no symbol size.
constexpr std::size_t gauge_table_limit = 256;

// Returns what is wrong with a gauge's element tree, or nothing.
std::optional<std::string> check_tree(const GAUGEHDR& gauge) {
  const ElementTree tree = element_tree(gauge);
  if (tree.fault) return tree.fault;
  for (const ELEMENT_HEADER* element : tree.elements) {
    if (!drawn_kind(element->element_type))
      return "element of unknown kind " + std::to_string(element->element_type);
    // The panel turns a needle through its table every tick.
    if (element->element_type == ELEMENT_TYPE_NEEDLE) {
      const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(element);
      const std::string counts = "needle " + bitmap_id_text(element->resource_id) + " counts " +
                                 std::to_string(needle->nonlinearity_table_size) + " calibration entries";
      if (!needle->nonlinearity_table && needle->nonlinearity_table_size != 0)
        return counts + " but has no table";
      if (needle->nonlinearity_table_size > calibration_table_limit)
        return counts + ", more than " + std::to_string(calibration_table_limit);
    }
  }
  return std::nullopt;
}

}  // namespace

Module::Module(const std::string& path, PANELS* services) : path_(path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw LoadError(path + ": no such module file");
  if (auto fault = file_.open(path)) throw LoadError(path + ": not a loadable module (" + *fault + ")");

  import_table_ = static_cast<GAUGESIMPORT*>(file_.symbol("ImportTable"));
  linkage_ = static_cast<GAUGESLINKAGE*>(file_.symbol("Linkage"));
  if (!import_table_) throw LoadError(path + ": not a gauge module: it exports no ImportTable");
  if (!linkage_) throw LoadError(path + ": not a gauge module: it exports no Linkage");
  if (import_table_->PANELSentry.fnID != PANELS_ID)
    throw LoadError(path + ": not a gauge module: ImportTable does not ask for the panel services");

  std::size_t slots = gauge_table_limit;
  if (auto size = file_.symbol_size("Linkage")) {
    const std::size_t head = offsetof(GAUGESLINKAGE, gauge_header_ptr);
    slots = *size > head ? (*size - head) / sizeof(PGAUGEHDR) : 0;
  }
  // The table runs as far as the exported symbol does, which may be past the
  // slots the record type declares: it is read through a pointer, not as the array.
  PGAUGEHDR* const table = linkage_->gauge_header_ptr;
  std::size_t i = 0;
  for (; i < slots && table[i]; ++i) {
    GAUGEHDR* gauge = table[i];
    const std::string where = path + ": gauge " + std::to_string(i + 1);
    if (gauge->gauge_header_version != GAUGE_HEADER_VERSION_FS700)
      throw LoadError(where + " has header version " + std::to_string(gauge->gauge_header_version) +
                      ", not 700");
    if (!gauge->gauge_name) throw LoadError(where + " has no name");
    if (!gauge->elements_list || !gauge->elements_list[0])
      throw LoadError(where + " (\"" + gauge->gauge_name + "\") has no elements");
    if (auto fault = check_tree(*gauge))
      throw LoadError(where + " (\"" + gauge->gauge_name + "\"): " + *fault);
    gauges_.push_back(gauge);
  }
  if (i == slots) throw LoadError(path + ": not a gauge module: its gauge table has no end");

  // From here on the module may call the host.
  import_table_->PANELSentry.fnptr = services;
  if (linkage_->ModuleInit) linkage_->ModuleInit();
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

std::optional<std::span<const std::uint8_t>> Module::bitmap(std::uint16_t id) const {
  return file_.bitmap(id);
}

}  // namespace zavran::panel
