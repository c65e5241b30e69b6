/*
 * Holds a fixed compile-time table of simulator variables and a store with one slot for each
 * entry, in the same order. A token goes through an index array to its place in the table, and
 * that place also picks the slot, so no lookup searches. Text enters through set(), which checks
 * it against the table's type before set_real or set_whole stores the number. Readers call value()
 * or keep a pointer to a slot.
 */
#include "panel/core/run/variables.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"

namespace zavran::panel {
namespace {

// Engine numbers start at 1: engine 3's speed is 390 + 39 x 2 = 468.
constexpr VariableInfo engine_variable(UINT32 engine_1_token, UINT32 engine, const char* name, const char* unit,
                                       DialUnit dial) {
  return {engine_1_token + 39 * (engine - 1), VariableType::real, name, unit, dial};
}

// The dials' own units: degrees Celsius (491.67 degrees Rankine is 0, and a
// degree Celsius is 1.8 Rankine), mm Hg, the pressure dials' units, km/h,
// metres, g.
constexpr DialUnit celsius = {"degrees C", 1.8, 491.67};
constexpr DialUnit dial_units(double per) { return {"dial units", per}; }

// Engine N's tokens are engine 1's plus 39 x (N - 1); the names carry the number.
#define ZAVRAN_ENGINE_VARIABLES(engine)                                                                          \
  engine_variable(390, engine, "engine " #engine " speed", "rpm", {}),                                           \
      engine_variable(391, engine, "engine " #engine " manifold pressure", "host units, 2.755 per mm Hg",        \
                      {"mm Hg", 2.755}),                                                                         \
      engine_variable(416, engine, "engine " #engine " temperature", "degrees Rankine", celsius),                \
      engine_variable(417, engine, "engine " #engine " coolant temperature", "degrees Rankine", celsius),        \
      engine_variable(418, engine, "engine " #engine " pressure, right scale", "host units, 3380 per dial unit", \
                      dial_units(3380)),                                                                         \
      engine_variable(425, engine, "engine " #engine " pressure, left scale", "host units, 2097 per dial unit",  \
                      dial_units(2097))

// Each with the host's unit: the gauges' calibration tables convert to the dials' metric units.
constexpr std::array variables = {
    ZAVRAN_ENGINE_VARIABLES(1),
    ZAVRAN_ENGINE_VARIABLES(2),
    ZAVRAN_ENGINE_VARIABLES(3),
    ZAVRAN_ENGINE_VARIABLES(4),
    VariableInfo{61, VariableType::real, "airspeed", "knots", {"km/h", 1 / 1.852}},
    VariableInfo{74, VariableType::real, "altitude", "feet", {"metres", 1 / 0.3048}},
    VariableInfo{
        65, VariableType::real, "vertical speed", "metres per second x 256, positive climbing", {"metres per second", 256}},
    VariableInfo{351, VariableType::real, "load factor", "641 per g", {"g", 641}},
    VariableInfo{389, VariableType::real, "fuel quantity", "fraction of full"},
    VariableInfo{752, VariableType::real, "electrical voltage", "volts"},
    VariableInfo{352, VariableType::real, "electrical current", "host units, 12288 per division", {"divisions", 12288}},
    VariableInfo{331, VariableType::real, "landing-gear position", "0 retracted to 1 extended"},
    VariableInfo{307, VariableType::whole, "fuel tank selector", "0 bottom, 1 top, 2 left, 3 right"},
};

#undef ZAVRAN_ENGINE_VARIABLES

// Each token's place in the list, by token: every known token is below
// indexed_tokens.
constexpr UINT32 indexed_tokens = 1024;
constexpr std::uint8_t not_known = 0xFF;
// Places are kept in one byte and 0xFF marks a token without one, so the table has to stay shorter
// than 255 entries.
static_assert(variables.size() < not_known);
// Built while compiling, where at() on a token of 1024 or more stops the build instead of writing
// past the array. Two entries with one token would leave only the later one reachable.
constexpr auto token_index = [] {
  std::array<std::uint8_t, indexed_tokens> index{};
  index.fill(not_known);
  for (std::size_t i = 0; i < variables.size(); ++i) index.at(variables[i].token) = static_cast<std::uint8_t>(i);
  return index;
}();

}  // namespace

std::span<const VariableInfo> known_variables() { return variables; }

const VariableInfo* find_variable(UINT32 token) {
  // The range test comes first, as token_index has no element for a token of 1024 or more.
  if (token >= indexed_tokens || token_index[token] == not_known) return nullptr;
  return &variables[token_index[token]];
}

VariableStore::VariableStore() {
  slots_.reserve(variables.size());
  for (const VariableInfo& v : variables) {
    Slot slot{v.type, {}};
    // Clears all eight bytes, of which a whole number uses just half.
    slot.value.n = 0;
    slots_.push_back(slot);
  }
}

VariableStore::Slot* VariableStore::find(UINT32 token) {
  const VariableInfo* info = find_variable(token);
  // info points into the table, so its distance from the start is the slot's place: token 61
  // follows the 24 engine entries and gets slots_[24]. This relies on the constructor filling
  // slots_ in table order.
  return info ? &slots_[static_cast<std::size_t>(info - variables.data())] : nullptr;
}

const VariableStore::Slot* VariableStore::find(UINT32 token) const {
  return const_cast<VariableStore*>(this)->find(token);
}

std::optional<std::string> VariableStore::set(UINT32 token, const std::string& text) {
  const VariableInfo* info = find_variable(token);
  if (!info) return "unknown token " + std::to_string(token);
  const RealRead read = parse_real(text);
  const auto shown = [&] { return "'" + shown_text(text) + "'"; };
  if (!read.value) return "token " + std::to_string(token) + ": " + shown() + " is " + read.fault;
  const auto value = read.value;
  if (info->type == VariableType::real) {
    set_real(token, *value);
    return std::nullopt;
  }
  // This has to run before the cast, since converting a double outside UINT32's range is
  // undefined. 2.5 fails the floor test, -1 the second, 4294967296 the third; 3.0 passes as 3.
  if (*value != std::floor(*value) || *value < 0 || *value > 4294967295.0)
    return "token " + std::to_string(token) + " (" + info->name + ") takes a whole number from 0 to 0xFFFFFFFF, not " +
           shown();
  set_whole(token, static_cast<UINT32>(*value));
  return std::nullopt;
}

void VariableStore::set_real(UINT32 token, double value) {
  // Without the type test a double's bits would land in a whole slot, and value() would read half
  // of them as an integer.
  if (Slot* slot = find(token); slot && slot->type == VariableType::real) slot->value.n = value;
}

void VariableStore::set_whole(UINT32 token, UINT32 value) {
  if (Slot* slot = find(token); slot && slot->type == VariableType::whole) {
    // Has to come before d is written, as the two share storage.
    slot->value.n = 0;  // the upper half stays zero
    slot->value.d = value;
  }
}

double VariableStore::value(UINT32 token) const {
  const Slot* slot = find(token);
  if (!slot) return 0;
  return slot->type == VariableType::real ? slot->value.n : slot->value.d;
}

const UNIVERSAL_VAR* VariableStore::slot(UINT32 token) const {
  const Slot* slot = find(token);
  return slot ? &slot->value : nullptr;
}

double* VariableStore::real_slot(UINT32 token) {
  Slot* slot = find(token);
  // A write through this pointer skips set_real's type test, hence null for a whole token; value()
  // and holders of slot() see the write at once.
  return slot && slot->type == VariableType::real ? &slot->value.n : nullptr;
}

}  // namespace zavran::panel
