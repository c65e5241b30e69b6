#include "panel/core/run/panel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "panel/core/formats/bmp.h"
#include "panel/core/formats/text.h"
#include "panel/core/load/records.h"
#include "panel/core/run/calibration.h"
#include "panel/core/run/mouse.h"

namespace zavran::panel {

// ---------------------------------------------------------------------------
// The service table. The module calls it from inside a routine the panel is
// running, so the panel that called in is the one recorded.

namespace {

Panel* active_panel = nullptr;

// Makes a panel the one the services speak to while it calls into the module.
class Calling {
 public:
  explicit Calling(Panel* panel) : previous_(active_panel) { active_panel = panel; }
  ~Calling() { active_panel = previous_; }
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;

 private:
  Panel* previous_;
};

template <Service S>
void FSAPI record_element(PELEMENT_HEADER element) {
  if (active_panel) active_panel->record_service(S, element, 0);
}

template <Service S>
void FSAPI record_element_argument(PELEMENT_HEADER element, UINT32 argument) {
  if (active_panel) active_panel->record_service(S, element, argument);
}

BOOL FSAPI trigger_key_event(KEY_EVENT event, UINT32 value) {
  if (active_panel) active_panel->record_key_event(event, value);
  return 1;
}

// One table for every panel: the services speak to whichever panel is calling
// into the module, and two panels on one module file share its ImportTable, so
// the table it points to must outlive them all.
constinit PANELS services = {
    .module_id = PANELS_ID,
    .element_list_query = record_element<Service::query>,
    .element_list_install = record_element_argument<Service::install>,
    .element_list_initialize = record_element<Service::initialize>,
    .element_list_update = record_element<Service::update>,
    .element_list_generate = record_element_argument<Service::generate>,
    .element_list_plot = record_element<Service::plot>,
    .element_list_erase = record_element<Service::erase>,
    .element_list_kill = record_element<Service::kill>,
    .trigger_key_event = trigger_key_event,
};

// ---------------------------------------------------------------------------
// Per-element arithmetic.

// The action the active failures ask of an element: freeze wins over zero.
FAILURE_ACTION failure_action(const FAILURE_RECORD* list, const std::set<FAILURE_KEY>& active) {
  if (!list || active.empty()) return FAIL_ACTION_NONE;
  bool zero = false;
  for (const FAILURE_RECORD& f : failure_list(list).entries) {
    if (!active.count(f.key)) continue;
    if (f.action == FAIL_ACTION_FREEZE) return FAIL_ACTION_FREEZE;
    if (f.action == FAIL_ACTION_ZERO) zero = true;
  }
  return zero ? FAIL_ACTION_ZERO : FAIL_ACTION_NONE;
}

// The unwrapped angle after one tick: at most max_step degrees toward target
// (0 or less: no limit).
double rate_limited(double from, double target, SINT32 max_step) {
  if (max_step <= 0) return target;
  return std::clamp(target, from - max_step, from + max_step);
}

}  // namespace

// An icon with switch type 3 shows state k for the value k: the nearest whole
// state, within the states that exist; a value that is not a number shows 0.
int icon_state(double value, UINT32 states) {
  // The nearest whole state is floor(value + 0.5); within the states, where
  // it is 1 or more, that is the whole part.
  const double half_up = value + 0.5;
  if (!(half_up >= 1) || states == 0) return 0;  // below the first state, or not a number
  if (half_up >= static_cast<double>(states)) return static_cast<int>(states - 1);
  return static_cast<int>(half_up);
}

const char* service_name(Service s) {
  switch (s) {
    case Service::query: return "element_list_query";
    case Service::install: return "element_list_install";
    case Service::initialize: return "element_list_initialize";
    case Service::update: return "element_list_update";
    case Service::generate: return "element_list_generate";
    case Service::plot: return "element_list_plot";
    case Service::erase: return "element_list_erase";
    case Service::kill: return "element_list_kill";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// A placed gauge: its own copy of the header and the element tree, and the
// state the panel keeps per element.

// What a tick hands each placed gauge.
struct TickInputs {
  const VariableStore& variables;
  const std::set<FAILURE_KEY>& failures;
  std::uint64_t failures_changes;  // moves whenever failures does
};

class PlacedGauge {
 public:
  PlacedGauge(const GAUGEHDR& source, const std::string& alias, const VariableStore& variables) : header(source) {
    display.name = source.gauge_name;
    display.alias = alias;
    display.width_mm = source.size_x_mm;
    display.help_id = help_id_of(source.mouse_rect);
    elements_list = std::make_unique<PELEMENT_HEADER[]>(2);
    block_.resize((tree_bytes(source.elements_list[0]) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    elements_list[0] = copy_tree(source.elements_list[0], nullptr);
    header.elements_list = elements_list.get();
    display.elements.resize(copied_.size());
    for (std::size_t i = 0; i < copied_.size(); ++i) {
      PELEMENT_HEADER e = copied_[i];
      DisplayElement& d = display.elements[i];
      describe(*e, d);
      if (e->element_type == ELEMENT_TYPE_NEEDLE || e->element_type == ELEMENT_TYPE_ICON) {
        Node& n = live_.emplace_back(Node{.element = e, .shown = &d, .type = e->element_type});
        find_slot(n, d.token, variables);
        visit_element(
            *e,
            [&](const ELEMENT_NEEDLE& needle) {
              n.dial.measure(e->position, needle.nonlinearity_table, needle.nonlinearity_table_size);
              n.max_degrees_per_tick = needle.max_degrees_per_tick;
              reachable_ = reachable_ || needle.update_cb;
            },
            [&](const ELEMENT_ICON& icon) {
              n.states = icon.switch_count;
              reachable_ = reachable_ || icon.update_cb;
            });
      } else {
        pictures_.push_back({e, &d});
      }
    }
    failure_memos_.resize(live_.size());
    copied_ = {};
  }

  // One tick: the needles and icons in drawing order, then the static pictures,
  // then the gauge's routines: it is updated, and where what it shows may have
  // changed (or it has not been drawn yet) generated and drawn again. Whether
  // it came to rest: a gauge the module cannot reach, with no failure active,
  // in which nothing turned and no icon changed its state. Its values follow
  // from its variables alone, so until they move (or a failure comes or goes)
  // ticking it again would change nothing: each needle stands where the same
  // value, within the same limit, puts it again.
  bool tick(const TickInputs& in) {
    bool changed = true, resting = false;
    if (!in.failures.empty() || reachable_) {
      changed = update_reachable(in);
    } else {
      // What it shows: its variables moved, or it was still on its way.
      resting = !update_live<false, false>(in);
    }
    if (header.update_routine) header.update_routine();
    if (changed || !drawn_) {
      if (header.generate_routine) header.generate_routine(generate_phase);
      if (header.draw_routine) header.draw_routine();
      drawn_ = true;
    }
    return resting;
  }

  // The update of a gauge with a failure active or one the module can reach,
  // and the static pictures as it left them: kept out of the common tick.
  [[gnu::noinline]] bool update_reachable(const TickInputs& in) {
    bool changed = !in.failures.empty() ? update_live<true, true>(in) : update_live<false, true>(in);
    if (reachable_)
      for (const Picture& p : pictures_) changed |= publish_picture(*p.element, ELEMENT_TYPE_STATIC_IMAGE, *p.shown);
    return changed;
  }

  // The variables a tick reads for this gauge's elements, where it may come to
  // rest (a gauge the module can reach may rest in nothing).
  std::vector<const UNIVERSAL_VAR*> rest_slots() const {
    std::vector<const UNIVERSAL_VAR*> slots;
    if (!reachable_)
      for (const Node& n : live_)
        if (n.slot) slots.push_back(n.slot);
    return slots;
  }

  // The needles and icons in drawing order; the failures' stage only while a
  // failure is active, and what the module may have changed in a record (its
  // token, table, position, picture or flags) looked at only in a gauge it can
  // reach. The display names the token whose value it shows. Whether a needle
  // turned or an icon changed its state; where the module can reach the
  // gauge, whether anything its display shows changed.
  template <bool Failing, bool Reachable>
  [[gnu::always_inline]] bool update_live(const TickInputs& in) {
    bool changed = false;
    FailureMemo* memo = failure_memos_.data();
    for (Node *n = live_.data(), *end = n + live_.size(); n != end; ++n, ++memo) {
      visit_element_as(
          n->type, *n->element,
          [&](ELEMENT_NEEDLE & needle)
              __attribute__((always_inline)) { update_needle<Failing, Reachable>(*n, needle, *memo, in, changed); },
          [&](ELEMENT_ICON & icon)
              __attribute__((always_inline)) { update_icon<Failing, Reachable>(*n, icon, *memo, in, changed); });
      if (Reachable) {
        changed |= publish_picture(*n->element, n->type, *n->shown);
        changed |= n->shown->token != n->slot_token;
        n->shown->token = n->slot_token;
      }
    }
    return changed;
  }

  GAUGEHDR header;
  DisplayGauge display;
  std::vector<ClickRecord> clicks;

 private:
  // What the panel keeps of a needle or an icon. What it shows stands in its
  // display entry, which its next update starts from; its variable's slot and
  // its table's angles are found when it is placed and again only when its
  // token, table or position changes. The fields a tick reads stand together.
  struct Node {
    PELEMENT_HEADER element;
    DisplayElement* shown;                // its entry in the display list
    const UNIVERSAL_VAR* slot = nullptr;  // its variable's place in the store
    UINT32 slot_token = 0;                // the token slot was found for
    UINT32 type;                          // the element's, as copied
    union {                               // as copied, by type:
      SINT32 max_degrees_per_tick = 0;    // a needle's rate limit (0 or less: none)
      UINT32 states;                      // an icon's number of states
    };
    bool whole_variable = false;  // that token is a whole number in the store
    bool updated = false;         // it has had its first update
    Dial dial;                    // needles: its table's angles about its position
  };
  // What the failures ask of an element, found again when they or its list
  // change; read only while a failure is active.
  struct FailureMemo {
    std::uint64_t seen = ~0ull;  // the panel's failure changes action was found at
    const FAILURE_RECORD* list = nullptr;
    FAILURE_ACTION action = FAIL_ACTION_NONE;
  };
  // A static picture and its display entry.
  struct Picture {
    const ELEMENT_HEADER* element;
    DisplayElement* shown;
  };

  // Every record of a copied tree lies in one block, each followed by its
  // child list, in drawing order: a tick walks the block front to back.
  static constexpr std::size_t record_alignment = alignof(std::max_align_t);
  static std::size_t aligned(std::size_t bytes) {
    return (bytes + record_alignment - 1) / record_alignment * record_alignment;
  }
  static std::size_t child_count(const ELEMENT_HEADER* e) {
    std::size_t count = 0;
    if (e->next_element)
      while (e->next_element[count]) ++count;
    return count;
  }
  static std::size_t tree_bytes(const ELEMENT_HEADER* e) {
    std::size_t bytes = aligned(record_size(e->element_type));
    if (const std::size_t count = child_count(e)) {
      bytes += aligned((count + 1) * sizeof(PELEMENT_HEADER));
      for (std::size_t i = 0; i < count; ++i) bytes += tree_bytes(e->next_element[i]);
    }
    return bytes;
  }
  // The next bytes of the block, which tree_bytes sized for the whole tree.
  void* allocate_in_block(std::size_t bytes) {
    void* at = reinterpret_cast<std::byte*>(block_.data()) + block_used_;
    block_used_ += aligned(bytes);
    return at;
  }

  // The record's bytes, as many as its kind has: the records are plain data.
  PELEMENT_HEADER copy_element(const ELEMENT_HEADER* e) {
    const std::size_t size = record_size(e->element_type);
    void* at = allocate_in_block(size);
    std::memcpy(at, e, size);
    return static_cast<PELEMENT_HEADER>(at);
  }

  // Copies an element and its children, recording them in drawing order.
  PELEMENT_HEADER copy_tree(const ELEMENT_HEADER* source, PELEMENT_HEADER parent) {
    PELEMENT_HEADER copy = copy_element(source);
    copy->gauge_header = &header;
    copy->previous_element = parent;
    copied_.push_back(copy);
    if (const std::size_t count = child_count(source)) {
      auto* children = new (allocate_in_block((count + 1) * sizeof(PELEMENT_HEADER))) PELEMENT_HEADER[count + 1];
      for (std::size_t i = 0; i < count; ++i) children[i] = copy_tree(source->next_element[i], copy);
      children[count] = nullptr;
      copy->next_element = children;
    }
    return copy;
  }

  static void describe(const ELEMENT_HEADER& e, DisplayElement& d) {
    visit_element(
        e,
        [&](const ELEMENT_NEEDLE& needle) {
          d.kind = ElementKind::needle;
          d.token = needle.source_var.id;
        },
        [&](const ELEMENT_ICON& icon) {
          d.kind = ElementKind::icon;
          d.token = icon.source_var.id;
        });
    publish_picture(e, e.element_type, d);
  }

  // What a record says of the picture its entry shows, as the record stands:
  // the bitmap, where it stands, its flags and a needle's pivot. The record is
  // read as the kind the element was placed as. Whether the entry changed.
  static bool publish_picture(const ELEMENT_HEADER& e, UINT32 kind, DisplayElement& d) {
    const auto bitmap = static_cast<std::uint16_t>(e.resource_id);
    PIXPOINT pivot = d.pivot;
    visit_element_as(kind, e, [&](const ELEMENT_NEEDLE& needle) { pivot = needle.reference; });
    const bool changed = bitmap != d.bitmap || e.position.x != d.position.x || e.position.y != d.position.y ||
                         e.image_flags != d.flags || pivot.x != d.pivot.x || pivot.y != d.pivot.y;
    d.bitmap = bitmap;
    d.position = e.position;
    d.flags = e.image_flags;
    d.pivot = pivot;
    return changed;
  }
  // Whether two values are the same to the bit (a value that is not a number
  // the same as itself).
  static bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

  static void find_slot(Node& n, UINT32 token, const VariableStore& variables) {
    n.slot = variables.slot(token);
    n.slot_token = token;
    const VariableInfo* info = find_variable(token);
    n.whole_variable = info && info->type == VariableType::whole;
  }

  // --- The stages of an element's update -----------------------------------

  // The element's value: its variable refreshed from the store, then its value
  // callback's answer, or the variable as its type reads.
  template <bool Reachable, class Record>
  static double element_value(Node& n, Record& r, const VariableStore& variables) {
    if (!Reachable) return n.slot ? as_number(*n.slot, n.whole_variable) : 0;
    if (n.slot_token != r.source_var.id) find_slot(n, r.source_var.id, variables);
    VariableStore::refresh(r.source_var, n.slot);
    if (r.update_cb) return r.update_cb(&r);
    return as_number(r.source_var.var_value, n.whole_variable);
  }

  // A variable's value as its type reads.
  static double as_number(const UNIVERSAL_VAR& v, bool whole) { return whole ? static_cast<double>(v.d) : v.n; }

  // What the active failures ask of the element: none while no failure is
  // active, else what its list says. Freeze holds what it shows once it has
  // shown something.
  template <bool Failing>
  static FAILURE_ACTION failure_of(const Node& n, FailureMemo& memo, const TickInputs& in) {
    if (!Failing) return FAIL_ACTION_NONE;
    const FAILURE_RECORD* list = n.element->failure_systems;
    if (memo.seen != in.failures_changes || memo.list != list) {
      memo.action = failure_action(list, in.failures);
      memo.seen = in.failures_changes;
      memo.list = list;
    }
    return memo.action == FAIL_ACTION_FREEZE && !n.updated ? FAIL_ACTION_NONE : memo.action;
  }

  // The needle's stages. Its value, held while frozen and 0 when zeroed; a value
  // that is not a number leaves it where it stands. Its target: the value
  // through its table, whose angles are measured again only when the table or
  // the needle's position changes, bounded so that an absurd value leaves it
  // where it can come back from. Its first update takes the target at once,
  // later ones within its rate limit. The shown direction is worked out again
  // only when it has turned; changed is set when it turns and, in a gauge
  // the module can reach, when its value changes.
  template <bool Failing, bool Reachable>
  [[gnu::always_inline]] static void update_needle(Node& n, ELEMENT_NEEDLE& needle, FailureMemo& memo,
                                                   const TickInputs& in, bool& changed) {
    double value = element_value<Reachable>(n, needle, in.variables);
    const FAILURE_ACTION failure = failure_of<Failing>(n, memo, in);
    if (failure == FAIL_ACTION_FREEZE) return;
    if (failure == FAIL_ACTION_ZERO) value = 0;
    if (std::isnan(value)) return;
    const PIXPOINT centre = needle.header.position;
    if (Reachable && !n.dial.measured_from(centre, needle.nonlinearity_table, needle.nonlinearity_table_size))
      n.dial.measure(centre, needle.nonlinearity_table, needle.nonlinearity_table_size);
    const double target = n.dial.angle_of(value);
    if (std::isnan(target)) return;  // a table whose own values are not numbers
    DisplayElement& d = *n.shown;
    const SINT32 limit = Reachable ? needle.max_degrees_per_tick : n.max_degrees_per_tick;
    const double turned = n.updated ? rate_limited(d.turned, target, limit) : target;
    n.updated = true;
    if (Reachable) {
      needle.readout = value;
      needle.save_angle = turned;
    }
    if (Reachable) changed |= !same(d.value, value);
    d.value = value;
    if (d.turned != turned) {
      d.turned = turned;
      d.direction = shown_direction(turned);
      changed = true;
    }
  }

  // The icon's stages: its value, held or zeroed as for a needle, and the state
  // the value picks.
  template <bool Failing, bool Reachable>
  static void update_icon(Node& n, ELEMENT_ICON& icon, FailureMemo& memo, const TickInputs& in, bool& changed) {
    double value = element_value<Reachable>(n, icon, in.variables);
    const FAILURE_ACTION failure = failure_of<Failing>(n, memo, in);
    if (failure == FAIL_ACTION_FREEZE) return;
    if (failure == FAIL_ACTION_ZERO) value = 0;
    DisplayElement& d = *n.shown;
    const int state = icon_state(value, Reachable ? icon.switch_count : n.states);
    changed |= d.state != state || (Reachable && !same(d.value, value));
    d.value = value;
    d.state = state;
    n.updated = true;
    if (Reachable) icon.picture_state = d.state;
  }

  std::unique_ptr<PELEMENT_HEADER[]> elements_list;
  std::vector<PELEMENT_HEADER> copied_;     // drawing order, each element before its children, while copying
  std::vector<Node> live_;                  // the needles and icons, in drawing order
  std::vector<FailureMemo> failure_memos_;  // one a needle or icon
  std::vector<Picture> pictures_;           // the static pictures
  std::vector<std::max_align_t> block_;     // the copied records and child lists
  std::size_t block_used_ = 0;
  // Whether the module can reach this copy of the records. The panel hands the
  // module a copied record in one place only, the value callback of a needle or
  // an icon; the gauge routines act on the module's own records, and a click
  // routine gets a point. Through that record a callback reaches its own gauge's
  // tree (its children, its parent, the header) and no other. In a gauge
  // without a value callback, then, nothing but the panel writes a record once
  // it is placed: its tokens, tables, positions, limits and flags stand as
  // copied, and the fields the host keeps there for the module (the variable's
  // copy, the readout, the saved angle, the picture state) have no reader, so
  // a tick reads and writes none of its records.
  bool reachable_ = false;
  bool drawn_ = false;  // it has been generated and drawn
};

// ---------------------------------------------------------------------------

Panel::Panel(const std::string& module_path) {
  Calling calling(this);
  module_ = std::make_unique<Module>(module_path, &services);
  events_.reserve(256);
}

Panel::~Panel() {
  Calling calling(this);
  while (!placed_.empty()) {
    const std::string alias = placed_.back()->display.alias;
    remove(alias);
  }
  module_.reset();
}

std::optional<std::string> place_fault(const Module& module, const std::vector<std::string>& aliases,
                                       const std::string& gauge_name, const std::string& alias) {
  const GAUGEHDR* gauge = module.find(gauge_name);
  if (!gauge) return module.no_gauge_named(gauge_name);
  if (std::find(aliases.begin(), aliases.end(), alias) != aliases.end())
    return "\"" + shown_text(alias) + "\" is already placed";
  // The host loads a gauge's pictures when it places it: a gauge whose pictures
  // are missing or unreadable cannot be shown.
  return check_gauge_bitmaps(module, *gauge);
}

std::string not_placed(const std::string& alias) { return "no placed gauge \"" + shown_text(alias) + "\""; }

void Panel::place(const std::string& gauge_name, const std::string& alias_or_empty) {
  const std::string alias = alias_or_empty.empty() ? gauge_name : alias_or_empty;
  if (auto fault = place_fault(*module_, aliases(), gauge_name, alias)) throw PanelError(*fault);
  GAUGEHDR* gauge = module_->find(gauge_name);
  Calling calling(this);
  placed_.push_back(std::make_unique<PlacedGauge>(*gauge, alias, variables_));
  PlacedGauge& g = *placed_.back();
  gather_rests();
  g.clicks.reserve(64);
  if (g.header.query_routine) g.header.query_routine();
  if (g.header.install_routine) g.header.install_routine(resource_handle);
  if (g.header.initialize_routine) g.header.initialize_routine();
}

void Panel::remove(const std::string& alias) {
  const auto it = std::find_if(placed_.begin(), placed_.end(), [&](const auto& p) { return p->display.alias == alias; });
  if (it == placed_.end()) throw PanelError(not_placed(alias));
  Calling calling(this);
  if ((*it)->header.kill_routine) (*it)->header.kill_routine();
  placed_.erase(it);
  gather_rests();
}

void Panel::gather_rests() {
  rests_.clear();
  rest_watches_.clear();
  moved_.assign(placed_.size(), 0);
  for (const auto& p : placed_) {
    std::vector<const UNIVERSAL_VAR*> slots = p->rest_slots();
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    const auto gauge = static_cast<std::uint32_t>(rests_.size());
    rests_.push_back({.update_routine = p->header.update_routine});
    for (const UNIVERSAL_VAR* slot : slots) rest_watches_.push_back({slot, RestWatch::bits_of(slot), gauge});
  }
}

std::vector<std::string> Panel::aliases() const {
  std::vector<std::string> names;
  for (const auto& p : placed_) names.push_back(p->display.alias);
  return names;
}

void Panel::set_model(bool on) {
  if (on && !aircraft_) aircraft_ = std::make_unique<Aircraft>();
  if (!on) aircraft_.reset();
}

void Panel::tick(int count) {
  Calling calling(this);
  for (int i = 0; i < count; ++i) {
    if (aircraft_) aircraft_->tick(variables_);
    const TickInputs inputs{variables_, failures_, failures_changes_};
    const std::size_t count = placed_.size();
    // Which gauges' variables moved, all found before any gauge ticks: nothing
    // a gauge's routines or callbacks do moves a variable within the tick (the
    // aircraft answers key events at its next tick), so what a later gauge
    // reads stands as it stood when the tick began. Each variable's bits are
    // kept as they are read, those a gauge that moved ticks with. A gauge's
    // variables stand together: what moved in them is gathered as they are
    // read and written once each, so that no read waits on a write.
    std::uint64_t* const moved = moved_.data();
    std::uint64_t gathered = 0;
    std::uint32_t gauge_read = ~0u;
    for (RestWatch& w : rest_watches_) {
      const std::uint64_t now = RestWatch::bits_of(w.slot);
      gathered = (w.gauge == gauge_read ? gathered : 0) | (now ^ w.bits);
      w.bits = now;
      gauge_read = w.gauge;
      moved[w.gauge] = gathered;
    }
    // Held in registers across the routines' calls, which may write anywhere.
    Rest* const rests = rests_.data();
    const std::uint64_t failures_now = failures_changes_;
    for (std::size_t g = 0; g < count; ++g) {
      Rest& rest = rests[g];
      if (!(moved[g] | (rest.resting_at ^ failures_now))) {
        if (rest.update_routine) rest.update_routine();
        continue;
      }
      // Each gauge asks the cache for the record of the one after next while
      // it ticks: the one read that a panel larger than the caches cannot foresee.
      if (g + 2 < count) __builtin_prefetch(placed_[g + 2].get());
      rest.resting_at = placed_[g]->tick(inputs) ? failures_now : ~0ull;
    }
    ++ticks_;
  }
}

std::size_t Panel::gauges_at_rest() const {
  std::vector<bool> moved(rests_.size());
  for (const RestWatch& w : rest_watches_) moved[w.gauge] = moved[w.gauge] || RestWatch::bits_of(w.slot) != w.bits;
  std::size_t resting = 0;
  for (std::size_t g = 0; g < rests_.size(); ++g) resting += !moved[g] && rests_[g].resting_at == failures_changes_;
  return resting;
}

PlacedGauge& Panel::placed(const std::string& alias) const {
  for (const auto& p : placed_)
    if (p->display.alias == alias) return *p;
  throw PanelError(not_placed(alias));
}

ClickRecord Panel::click(const std::string& alias, int x, int y, FLAGS flags) {
  PlacedGauge& g = placed(alias);
  ClickRecord record{.x = x, .y = y, .flags = flags};
  const MOUSERECT* child = child_at(g.header.mouse_rect, x, y, flags);
  if (child && child->mouse_function) {
    Calling calling(this);
    PIXPOINT point{x, y};
    record.result = child->mouse_function(&point, flags);
    record.hit = true;
  }
  g.clicks.push_back(record);
  return record;
}

MouseAt Panel::mouse_at(const std::string& alias, int x, int y) const {
  const PlacedGauge& g = placed(alias);
  const MOUSERECT* parent = parent_of(g.header.mouse_rect);
  const MOUSERECT* child = child_at(g.header.mouse_rect, x, y, 0);
  return {.help_id = g.display.help_id,
          .cursor = child    ? child->cursor
                    : parent ? parent->cursor
                             : CURSOR_NONE,
          .clickable = child && child->mouse_function};
}

const DisplayGauge& Panel::display(const std::string& alias) const { return placed(alias).display; }

const DisplayGauge* Panel::find_display(const std::string& alias) const {
  for (const auto& p : placed_)
    if (p->display.alias == alias) return &p->display;
  return nullptr;
}

std::vector<const DisplayGauge*> Panel::displays() const {
  std::vector<const DisplayGauge*> all;
  for (const auto& p : placed_) all.push_back(&p->display);
  return all;
}

std::vector<ClickRecord> Panel::take_clicks(const std::string& alias) {
  PlacedGauge& g = placed(alias);
  std::vector<ClickRecord> taken = g.clicks;
  g.clicks.clear();
  return taken;
}

std::vector<KeyEventRecord> Panel::take_events() {
  std::vector<KeyEventRecord> taken = events_;
  events_.clear();
  return taken;
}

std::vector<ServiceCall> Panel::service_calls() const {
  const std::size_t kept = std::min(service_log_count_, service_log_size);
  std::vector<ServiceCall> calls;
  calls.reserve(kept);
  for (std::size_t i = service_log_count_ - kept; i < service_log_count_; ++i)
    calls.push_back(service_log_[i % service_log_size]);
  return calls;
}

void Panel::record_service(Service s, PELEMENT_HEADER e, UINT32 argument) {
  service_log_[service_log_count_ % service_log_size] = {e, s, argument};
  ++service_log_count_;
}

void Panel::record_key_event(KEY_EVENT event, UINT32 value) {
  events_.push_back({event, value});
  if (aircraft_) aircraft_->key_event(event, value);
}

}  // namespace zavran::panel
