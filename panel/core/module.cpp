#include "panel/core/module.h"

#include <cstring>
#include <filesystem>

#include "panel/core/bmp.h"

namespace zavran::panel {
namespace {

// How far the gauge table is read where the platform gives no symbol size.
constexpr std::size_t gauge_table_limit = 256;
// How deep and wide an element tree may be before it is taken as malformed.
constexpr int tree_depth_limit = 32;
constexpr int child_list_limit = 64;

bool known_kind(UINT32 type) {
  return type == ELEMENT_TYPE_STATIC_IMAGE || type == ELEMENT_TYPE_NEEDLE || type == ELEMENT_TYPE_ICON;
}

// Returns what is wrong with an element tree, or nothing.
std::optional<std::string> check_tree(PELEMENT_HEADER element, int depth) {
  if (depth > tree_depth_limit) return "element tree deeper than " + std::to_string(tree_depth_limit);
  if (!known_kind(element->element_type))
    return "element of unknown kind " + std::to_string(element->element_type);
  // The panel turns a needle through its table every tick.
  if (element->element_type == ELEMENT_TYPE_NEEDLE) {
    const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(element);
    if (!needle->nonlinearity_table && needle->nonlinearity_table_size != 0)
      return "needle " + bitmap_id_text(element->resource_id) + " counts " +
             std::to_string(needle->nonlinearity_table_size) + " calibration entries but has no table";
  }
  if (!element->next_element) return std::nullopt;
  for (int i = 0;; ++i) {
    if (i == child_list_limit) return "child list with no end";
    PELEMENT_HEADER child = element->next_element[i];
    if (!child) return std::nullopt;
    if (auto fault = check_tree(child, depth + 1)) return fault;
  }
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
  std::size_t i = 0;
  for (; i < slots && linkage_->gauge_header_ptr[i]; ++i) {
    GAUGEHDR* gauge = linkage_->gauge_header_ptr[i];
    const std::string where = path + ": gauge " + std::to_string(i + 1);
    if (gauge->gauge_header_version != GAUGE_HEADER_VERSION_FS700)
      throw LoadError(where + " has header version " + std::to_string(gauge->gauge_header_version) +
                      ", not 700");
    if (!gauge->gauge_name) throw LoadError(where + " has no name");
    if (!gauge->elements_list || !gauge->elements_list[0])
      throw LoadError(where + " (\"" + gauge->gauge_name + "\") has no elements");
    if (auto fault = check_tree(gauge->elements_list[0], 0))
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
