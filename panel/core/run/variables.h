// The variable store: the simulator variables the panel drives, by token. Each
// known token is a real number or a 32-bit whole number, with a unit; an element's
// MODULE_VAR is written by that type. An unknown token reads as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel {

enum class VariableType { real, whole };

// The unit a dial shows a variable in, where it is not the host's: the host's
// value is zero + per x the dial's.
struct DialUnit {
  const char* unit = nullptr;  // "degrees C", "km/h"; null where the dial reads the host's unit
  double per = 1;
  double zero = 0;
};

struct VariableInfo {
  UINT32 token;
  VariableType type;
  const char* name;  // what the variable is, with its engine's number: "engine 1 speed"
  const char* unit;  // the host's unit, as the value is set: "rpm", "knots"
  DialUnit dial = {};
};

// Every token the module's gauges read.
std::span<const VariableInfo> known_variables();
const VariableInfo* find_variable(UINT32 token);

class VariableStore {
 public:
  // Every known variable starts at 0, so that setting one never allocates.
  VariableStore();

  // Sets a variable from its text: decimal, 0x hex or a real number. A whole
  // number takes 0 to 0xFFFFFFFF. Returns an error text naming what is wrong.
  std::optional<std::string> set(UINT32 token, const std::string& text);

  // A token of the other type, or an unknown one, is left alone.
  void set_real(UINT32 token, double value);   // the token must be a real one
  void set_whole(UINT32 token, UINT32 value);  // the token must be a whole one

  // The value as a number (a whole number converted), 0 when never set or unknown.
  double value(UINT32 token) const;

  // Writes the token's current value into var by its type.
  void refresh(MODULE_VAR& var) const { refresh(var, slot(var.id)); }

  // The place a token's value is kept, for as long as the store lives (null for
  // an unknown token): found once, it lets an update refresh an element's
  // variable without looking the token up again.
  const UNIVERSAL_VAR* slot(UINT32 token) const;
  static void refresh(MODULE_VAR& var, const UNIVERSAL_VAR* slot) {
    if (!slot) {
      var.var_value.n = 0;
      return;
    }
    var.var_old = var.var_value;
    var.var_value = *slot;
  }
  // The same place of a known real token, to write its value in place as a
  // simulator writes its own (null for any other token).
  double* real_slot(UINT32 token);

 private:
  // One slot each known variable, in the order of known_variables(): a fixed
  // array, so a slot stays where it is for as long as the store lives.
  struct Slot {
    VariableType type;
    UNIVERSAL_VAR value;
  };
  Slot* find(UINT32 token);
  const Slot* find(UINT32 token) const;
  std::vector<Slot> slots_;
};

}  // namespace zavran::panel
