/*
 * Reads whole and real numbers, refusing text with anything left over. Both parsers take off the
 * sign, then look for a 0x prefix. Whole numbers and hex reals are built digit by digit, while a
 * decimal real is first held against the grammar and only then given to strtod.
 */
#include "panel/core/formats/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zavran::panel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sign taken off the front: whether it was '-'.
bool take_sign(std::string_view& text) {
  if (text.empty() || (text[0] != '-' && text[0] != '+')) return false;
  const bool negative = text[0] == '-';
  text.remove_prefix(1);
  return negative;
}

// HEXDIGITS after "0x", or nothing when text does not start so.
std::optional<std::string_view> hex_digits(std::string_view text) {
  // A bare "0x" gives nothing here, so both parsers go on to read it as decimal and refuse it at
  // the 'x'.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  return text.substr(2);
}

std::size_t count_digits(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && is_digit(text[at + n])) ++n;
  return n;
}

// Whether text (its sign taken off) is DIGITS[.DIGITS] or .DIGITS, then an exponent.
bool is_decimal(std::string_view text) {
  std::size_t at = count_digits(text, 0);
  std::size_t mantissa = at;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = count_digits(text, at + 1);
    mantissa += fraction;
    at += 1 + fraction;
  }
  // Digits on either side of the point count together: ".5" has one and passes, "." has none.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent = count_digits(text, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  return at == text.size();
}

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t low, std::int64_t high) {
  const bool negative = take_sign(text);
  int base = 10;
  if (const auto hex = hex_digits(text)) {
    base = 16;
    text = *hex;
  }
  // Without this, "" and a lone "-" would come out as 0.
  if (text.empty()) return std::nullopt;
  // The magnitude, up to one past the largest int64 so that its negative fits.
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int d = base == 16 ? hex_digit(c) : is_digit(c) ? c - '0' : -1;
    if (d < 0) return std::nullopt;
    // Tests magnitude * base + d <= limit, rearranged so that nothing can wrap. In decimal,
    // 922337203685477580 may still take an 8, which makes exactly 2^63, but not a 9.
    if (magnitude > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (!negative && magnitude == limit) return std::nullopt;
  // Negated while unsigned, where wrapping is defined: 2^63 maps to itself and converts to the
  // lowest int64.
  const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < low || value > high) return std::nullopt;
  return value;
}

RealRead parse_real(std::string_view text) {
  constexpr const char* not_a_number = "not a number";
  constexpr const char* not_finite = "not a finite number";
  std::string_view unsigned_text = text;
  const bool negative = take_sign(unsigned_text);
  double value = 0;
  if (const auto hex = hex_digits(unsigned_text)) {
    if (hex->empty()) return {.fault = not_a_number};
    for (const char c : *hex) {
      const int d = hex_digit(c);
      if (d < 0) return {.fault = not_a_number};
      // 0xff runs 0, 15, 255. A long enough run of digits reaches infinity, which the finite check
      // below refuses.
      value = value * 16 + d;
    }
    if (negative) value = -value;
  } else {
    // strtod would skip leading blanks, accept "inf" and stop quietly at trailing text, so the
    // whole text has to pass first.
    if (!is_decimal(unsigned_text)) return {.fault = not_a_number};
    const std::string copy(text);  // strtod reads up to a NUL
    errno = 0;
    // The copy still has its sign, so only the hex branch negates by hand.
    value = std::strtod(copy.c_str(), nullptr);
    // Underflow is read as the nearest double; only overflow is refused.
    if (errno == ERANGE && std::fabs(value) <= 1) errno = 0;
  }
  if (!std::isfinite(value) || errno == ERANGE) return {.fault = not_finite};
  return {.value = value};
}

}  // namespace zavran::panel
