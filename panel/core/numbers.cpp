/*
 * Takes the sign and 0x prefix off by hand, has strtoull read the magnitude, then restores the
 * sign and tests the range.
 */
#include "panel/core/numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace zavran::panel {

std::optional<std::int64_t> parse_integer(const std::string& text, std::int64_t low, std::int64_t high) {
  std::size_t start = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) start = 1;
  int base = 10;
  if (text.size() > start + 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
    base = 16;
    start += 2;
  }
  // strtoull itself would skip leading blanks and accept a second sign, so a digit must come
  // first.
  if (start >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[start]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long magnitude = std::strtoull(text.c_str() + start, &end, base);
  // The cap keeps the cast and negation from overflowing; it also refuses the lowest 64-bit value.
  if (errno == ERANGE || *end != '\0' || magnitude > 0x7fffffffffffffffULL) return std::nullopt;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace zavran::panel
