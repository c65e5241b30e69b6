// The module's records as a damaged copy would hold them: the built module is
// loaded, the input's changes are written into its records, and the panel then
// loads it, verifies it, places a gauge, ticks, fails every key its failure
// lists name, ticks, clicks every child rectangle and draws the gauge. A change the loader cannot follow safely must be
// refused with one line; whatever it accepts must place, tick, click and draw.
//
// An input is one byte choosing the gauge to place, then changes, each
//
//   target  gauge  item  offset  form  value...
//
// target: what is changed (mod 8): 0 the item-th element of the gauge's tree (in
//   drawing order), 1 the gauge's header, 2 the item-th entry of its mouse list,
//   3 the item-th element's child list, 4 the item-th element's calibration
//   table (a needle's), 5 the item-th entry of the module's picture table,
//   6 the module's records as one run of bytes, at the place item, offset,
//   gauge (most significant first) modulo their size, 7 the item-th element's
//   failure list with its end.
// offset: the byte within the record (mod its size).
// form: bits 0-2 the value's width less one (1 to 8 bytes, little-endian);
//   bit 3: the value is no number but "target gauge item offset", a pointer to
//   that byte of that record (so that a list may name one child twice, or lie
//   where no list was).
//
// Targets are found in the module as built, so a change names the same field
// however the records move. What no check can tell is not changed: a routine
// the module has stays as it is, and no value becomes a routine (an address in
// the module's code), since a routine is called, not read.
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "host/bitmap_table.h"
#include "panel/core/load/records.h"
#include "panel/core/run/panel.h"
#include "panel/core/verify/verify.h"
#include "panel/render/painter.h"
#include "tests/support/fuzz_support.h"

using namespace zavran;

namespace {

// The bytes a change is written to, or nothing when it names none.
struct Target {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

template <typename T>
Target bytes_of(T* record, std::size_t count = 1) {
  return {reinterpret_cast<std::uint8_t*>(record), sizeof(T) * count};
}

std::size_t list_length(PELEMENT_HEADER* list) {
  std::size_t n = 0;
  while (list && n < panel::child_list_limit && list[n]) ++n;
  return n;
}

// Every record a change may name, found once in the module as built, so that
// no change is aimed through a pointer an earlier change has spoilt.
struct Records {
  struct Gauge {
    Target header;
    std::vector<Target> elements, child_lists, tables, failure_lists;  // per element, drawing order
    std::vector<Target> mouse;                                         // its mouse list, with its end
  };
  std::vector<Gauge> gauges;
  std::vector<Target> pictures;
};

Records records_of(void* module, GAUGESLINKAGE& linkage) {
  Records r;
  for (std::size_t i = 0; i < GAUGE_TABLE_SLOTS && linkage.gauge_header_ptr[i]; ++i) {
    GAUGEHDR* g = linkage.gauge_header_ptr[i];
    Records::Gauge gauge{.header = bytes_of(g)};
    for (const ELEMENT_HEADER* c : panel::element_tree(*g).elements) {
      auto* e = const_cast<ELEMENT_HEADER*>(c);
      gauge.elements.push_back({reinterpret_cast<std::uint8_t*>(e), panel::record_size(e->element_type)});
      gauge.child_lists.push_back(e->next_element ? bytes_of(e->next_element, list_length(e->next_element) + 1)
                                                  : Target{});
      Target table;
      panel::visit_element(*e, [&](ELEMENT_NEEDLE& needle) {
        if (needle.nonlinearity_table) table = bytes_of(needle.nonlinearity_table, needle.nonlinearity_table_size);
      });
      gauge.tables.push_back(table);
      const panel::FailureList failures = panel::failure_list(e->failure_systems);
      const std::size_t with_end = failures.entries.size() + (failures.end == panel::FailureListEnd::ended);
      gauge.failure_lists.push_back(e->failure_systems ? bytes_of(e->failure_systems, with_end) : Target{});
    }
    for (std::size_t n = 0; g->mouse_rect && n < panel::mouse_list_limit; ++n) {
      gauge.mouse.push_back(bytes_of(&g->mouse_rect[n]));
      if (g->mouse_rect[n].rect_type == MOUSE_RECT_EOL) break;
    }
    r.gauges.push_back(std::move(gauge));
  }
  if (const auto* table = static_cast<ZavranBitmapTable*>(dlsym(module, bitmap_table_symbol)))
    for (UINT32 k = 0; k < table->count; ++k)
      r.pictures.push_back(bytes_of(const_cast<ZavranBitmap*>(&table->entries[k])));
  return r;
}

constexpr int target_kinds = 8;
constexpr int raw_target = 6;

Target pick(const std::vector<Target>& targets, std::uint8_t item) {
  return targets.empty() ? Target{} : targets[item % targets.size()];
}

Target target_of(const Records& r, const fuzzing::ModuleLayout& layout, std::uint8_t kind, std::uint8_t gauge,
                 std::uint8_t item, std::uint8_t offset) {
  if (r.gauges.empty()) return {};
  const Records::Gauge& g = r.gauges[gauge % r.gauges.size()];
  switch (kind % target_kinds) {
    case 0: return pick(g.elements, item);
    case 1: return g.header;
    case 2: return pick(g.mouse, item);
    case 3: return g.child_lists.empty() ? Target{} : g.child_lists[item % g.child_lists.size()];
    case 4: return g.tables.empty() ? Target{} : g.tables[item % g.tables.size()];
    case 5: return pick(r.pictures, item);
    case 7: return pick(g.failure_lists, item);
    default: {
      std::size_t total = 0;
      for (const fuzzing::Range& range : layout.records) total += range.end - range.begin;
      if (!total) return {};
      std::size_t place = (std::size_t{item} << 16 | std::size_t{offset} << 8 | gauge) % total;
      for (const fuzzing::Range& range : layout.records) {
        const std::size_t size = range.end - range.begin;
        if (place < size) return {reinterpret_cast<std::uint8_t*>(range.begin + place), size - place};
        place -= size;
      }
      return {};
    }
  }
}

void apply_changes(const std::uint8_t* data, std::size_t size, const Records& r, const fuzzing::ModuleLayout& layout) {
  std::size_t at = 0;
  while (at + 5 <= size) {
    const std::uint8_t kind = data[at], gauge = data[at + 1], item = data[at + 2], offset = data[at + 3],
                       form = data[at + 4];
    at += 5;
    Target t = target_of(r, layout, kind, gauge, item, offset);
    std::uint8_t value[8] = {};
    std::size_t width = (form & 7) + 1;
    if (form & 8) {
      if (at + 4 > size) break;
      const Target to = target_of(r, layout, data[at], data[at + 1], data[at + 2], data[at + 3]);
      const std::size_t into = to.size && data[at] % target_kinds != raw_target ? data[at + 3] % to.size : 0;
      at += 4;
      const auto pointer = reinterpret_cast<std::uintptr_t>(to.bytes ? to.bytes + into : nullptr);
      std::memcpy(value, &pointer, sizeof pointer);
      width = sizeof pointer;
    } else {
      if (at + width > size) break;
      std::memcpy(value, data + at, width);
      at += width;
    }
    if (!t.bytes) continue;
    if (!t.size) continue;
    const std::size_t start = kind % target_kinds == raw_target ? 0 : offset % t.size;
    std::memcpy(t.bytes + start, value, std::min(width, t.size - start));
  }
}

// Puts back every routine a change touched and takes away every value that
// became an address in the code: no check can tell a routine from garbage that
// happens to point into code.
void keep_routines(const std::vector<std::pair<std::uintptr_t*, std::uintptr_t>>& routines,
                   const fuzzing::ModuleLayout& layout) {
  std::unordered_set<std::uintptr_t*> places;
  for (const auto& [word, built] : routines) {
    *word = built;
    places.insert(word);
  }
  for (const fuzzing::Range& range : layout.records)
    for (std::uintptr_t a = (range.begin + 7) & ~std::uintptr_t{7}; a + 8 <= range.end; a += 8) {
      auto* word = reinterpret_cast<std::uintptr_t*>(a);
      if (fuzzing::in_any(layout.code, *word) && !places.contains(word)) *word = 0;
    }
}

// The middle of a box, in the picture's whole numbers.
int middle(SINT32 from, SINT32 size) {
  const std::int64_t m = std::int64_t{from} + size / 2;
  return static_cast<int>(std::clamp<std::int64_t>(m, INT32_MIN, INT32_MAX));
}

void exercise(panel::Panel& panel, const std::string& name) {
  panel.place(name, "fuzzed");
  panel.tick(3);
  const GAUGEHDR* gauge = panel.module().find(name);
  for (const ELEMENT_HEADER* e : panel::element_tree(*gauge).elements)
    for (const FAILURE_RECORD& f : panel::failure_list(e->failure_systems).entries) panel.fail(f.key);
  panel.tick(2);
  for (std::size_t i = 0; gauge->mouse_rect && i < panel::mouse_list_limit; ++i) {
    const MOUSERECT& m = gauge->mouse_rect[i];
    if (m.rect_type == MOUSE_RECT_EOL) break;
    if (m.rect_type != MOUSE_RECT_CHILD) continue;
    panel.click("fuzzed", middle(m.relative_box.x, m.relative_box.size_x),
                middle(m.relative_box.y, m.relative_box.size_y));
    panel.tick();
  }
  std::ostringstream shown;
  for (const panel::DisplayGauge* d : panel.displays()) shown << d->elements.size();
  render::ModuleArt art(panel.module());
  render::picture_of_gauge(art, panel.display("fuzzed"), 1.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzzing::BuiltModule& module = fuzzing::BuiltModule::get();
  module.restore();
  module.make_relro_writable(true);
  static const Records records = records_of(module.handle(), module.linkage());
  apply_changes(data + 1, size - 1, records, module.layout());
  keep_routines(module.routines(), module.layout());
  module.make_relro_writable(false);

  std::unique_ptr<panel::Panel> panel;
  try {
    panel = std::make_unique<panel::Panel>(fuzzing::module_path());
  } catch (const panel::LoadError& e) {
    fuzzing::check_message(e.what(), "load");
    return 0;
  }
  for (const panel::CheckResult& check : panel::verify_module(panel->module()))
    fuzzing::check_message(panel::check_line(check), "verify");
  const auto& gauges = panel->module().gauges();
  if (gauges.empty()) return 0;
  const std::string name = gauges[data[0] % gauges.size()]->gauge_name;
  try {
    exercise(*panel, name);
  } catch (const std::exception& e) {
    fuzzing::check_message(e.what(), "place, tick, click or draw");
  }
  return 0;
}
