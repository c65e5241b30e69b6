/*
 * Keeps a table of known variables and a map of slots by token. find_variable walks the table to
 * learn a token's type and unit; the values live in the map, which the constructor fills with a
 * zero for every table entry. set() turns text into a number, checks it against the table's type
 * and passes it to set_real or set_whole, which overwrite the slot. Pointers from slot() and
 * real_slot() see such writes, because the map's element is assigned in place.
 */
#include "panel/core/variables.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "panel/core/numbers.h"
#include "panel/core/text.h"

namespace zavran::panel {
namespace {

constexpr VariableInfo engine_variable(UINT32 engine_1_token, UINT32 engine, const char* name, const char* unit) {
  // Engine 1 adds nothing and engine 4 adds 117, so its speed is token 507.
  return {engine_1_token + 39 * (engine - 1), VariableType::real, name, unit};
}

// Engine N's tokens are engine 1's plus 39 x (N - 1); the names carry the number.
#define ZAVRAN_ENGINE_VARIABLES(engine)                                                                           \
  engine_variable(390, engine, "engine " #engine " speed", "rpm"),                                                \
      engine_variable(391, engine, "engine " #engine " manifold pressure", "host units, 2.755 per dial unit"),    \
      engine_variable(416, engine, "engine " #engine " temperature", "degrees Rankine"),                          \
      engine_variable(417, engine, "engine " #engine " coolant temperature", "degrees Rankine"),                  \
      engine_variable(418, engine, "engine " #engine " pressure, right scale", "host units, 3380 per dial unit"), \
      engine_variable(425, engine, "engine " #engine " pressure, left scale", "host units, 2097 per dial unit")

// Each with the host's unit: the gauges' calibration tables convert to the dials' metric units.
const std::array variables = {
    ZAVRAN_ENGINE_VARIABLES(1),
    ZAVRAN_ENGINE_VARIABLES(2),
    ZAVRAN_ENGINE_VARIABLES(3),
    ZAVRAN_ENGINE_VARIABLES(4),
    VariableInfo{61, VariableType::real, "airspeed", "knots"},
    VariableInfo{74, VariableType::real, "altitude", "feet"},
    VariableInfo{65, VariableType::real, "vertical speed", "metres per second x 256, positive climbing"},
    VariableInfo{351, VariableType::real, "load factor", "641 per g"},
    VariableInfo{389, VariableType::real, "fuel quantity", "fraction of full"},
    VariableInfo{752, VariableType::real, "electrical voltage", "volts"},
    VariableInfo{352, VariableType::real, "electrical current", "host units, 12288 per division"},
    VariableInfo{331, VariableType::real, "landing-gear position", "0 retracted to 1 extended"},
    VariableInfo{307, VariableType::whole, "fuel tank selector", "0 bottom, 1 top, 2 left, 3 right"},
};

#undef ZAVRAN_ENGINE_VARIABLES

}  // namespace

std::span<const VariableInfo> known_variables() { return variables; }

const VariableInfo* find_variable(UINT32 token) {
  // A miss costs a pass over the whole table; a caller that reads often can keep the pointer from
  // slot() instead.
  for (const VariableInfo& v : variables)
    if (v.token == token) return &v;
  return nullptr;
}

VariableStore::VariableStore() {
  for (const VariableInfo& v : variables) {
    Slot slot{v.type, {}};
    // Zeroes the full width, so a whole slot has no stray bits beside its d.
    slot.value.n = 0;
    slots_.emplace(v.token, slot);
  }
}

std::optional<std::string> VariableStore::set(UINT32 token, const std::string& text) {
  const VariableInfo* info = find_variable(token);
  // Unknown tokens stop here, before the setters, which would add a slot for them.
  if (!info) return "unknown token " + std::to_string(token);
  const RealRead read = parse_real(text);
  const auto shown = [&] { return "'" + shown_text(text) + "'"; };
  if (!read.value) return "token " + std::to_string(token) + ": " + shown() + " is " + read.fault;
  const auto value = read.value;
  if (info->type == VariableType::real) {
    set_real(token, *value);
    return std::nullopt;
  }
  // Tested before the cast, as converting a double outside UINT32's range is undefined. 1.5 fails
  // on floor, -2 on the sign, 4294967296 on the upper limit.
  if (*value != std::floor(*value) || *value < 0 || *value > 4294967295.0)
    return "token " + std::to_string(token) + " (" + info->name + ") takes a whole number from 0 to 0xFFFFFFFF, not " +
           shown();
  set_whole(token, static_cast<UINT32>(*value));
  return std::nullopt;
}

void VariableStore::set_real(UINT32 token, double value) {
  Slot slot{VariableType::real, {}};
  slot.value.n = value;
  // Replaces type and value together, so the token has to be a real one. An existing element keeps
  // its address.
  slots_[token] = slot;
}

void VariableStore::set_whole(UINT32 token, UINT32 value) {
  Slot slot{VariableType::whole, {}};
  // d covers part of n's bytes, so n is cleared first; the other order would wipe the value.
  slot.value.n = 0;  // the upper half stays zero
  slot.value.d = value;
  slots_[token] = slot;
}

double VariableStore::value(UINT32 token) const {
  const auto it = slots_.find(token);
  if (it == slots_.end()) return 0;
  return it->second.type == VariableType::real ? it->second.value.n : it->second.value.d;
}

// The map's elements stay where they are while the map grows, and no slot is
// ever erased.
const UNIVERSAL_VAR* VariableStore::slot(UINT32 token) const {
  const auto it = slots_.find(token);
  return it == slots_.end() ? nullptr : &it->second.value;
}

double* VariableStore::real_slot(UINT32 token) {
  const auto it = slots_.find(token);
  // A whole slot gives null too, since a double written there would be read back through d as an
  // unrelated integer.
  if (it == slots_.end() || it->second.type != VariableType::real) return nullptr;
  return &it->second.value.n;
}

}  // namespace zavran::panel
