// Numbers as scenarios, command lines and panel files write them, one grammar
// for every place that reads one:
//
//   whole number   [+|-] DIGITS | [+|-] 0x HEXDIGITS          (0x or 0X)
//   real number    a whole number, or [+|-] DIGITS[.DIGITS] or .DIGITS,
//                  then an exponent [e|E][+|-]DIGITS if wanted
//
// The whole text is the number: no blanks, no words (inf, nan), no hex
// fractions or exponents. A real number too small for a double is read as
// the nearest it holds (subnormals, or zero); one too large is not finite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavran::panel {

// A whole number within [low, high], or nothing when the text is not one or lies outside.
std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t low, std::int64_t high);

// A real number, or why the text is not one.
struct RealRead {
  std::optional<double> value;
  const char* fault = nullptr;  // "not a number" or "not a finite number"
};
RealRead parse_real(std::string_view text);

}  // namespace zavran::panel
