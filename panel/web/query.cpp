/*
 * Splits a query at each '&' and a pair at its first '=', checks the name against the route's list
 * and then decodes the value. The first fault ends the reading, with a line that gives the path,
 * what it takes and why. No state is kept between calls.
 */
#include "panel/web/query.h"

#include <algorithm>

#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"

namespace zavran::web {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Puts " and " before the last of several names and a comma before those between, so three names
// read "a, b and c".
std::string names_text(std::initializer_list<std::string_view> names) {
  std::string out;
  std::size_t i = 0;
  for (std::string_view name : names) {
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(name);
    ++i;
  }
  return out;
}

}  // namespace

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      // A '%' too near the end gives -1, as a character that is no hex digit does, so "%4" is
      // refused. "%41" gives 4 and 1, so 65, 'A'.
      const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

Query read_query(std::string_view path, std::string_view query, std::initializer_list<std::string_view> names) {
  Query q;
  const auto refuse = [&](const std::string& why) {
    // Drops the pairs read before the fault, so that a refused query holds no values.
    q.values.clear();
    q.refused = std::string(path) + " takes " + (names.size() ? names_text(names) : "no query") + ": " + why;
    return q;
  };
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    // The last pair has no '&' after it, so end is the size and the bound keeps the cut within the
    // text.
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    if (std::find(names.begin(), names.end(), name) == names.end())
      return refuse("not '" + panel::shown_text(name) + "'");
    if (equals == std::string_view::npos) return refuse(std::string(name) + " has no value");
    const auto value = percent_decoded(pair.substr(equals + 1));
    if (!value) return refuse(std::string(name) + "'s value has a '%' without two hex digits after it");
    if (!q.values.emplace(std::string(name), *value).second) return refuse(std::string(name) + " given twice");
  }
  return q;
}

ScaleRead read_scale(std::string_view text) {
  const auto read = panel::parse_real(text);
  if (read.value && *read.value > 0) return {.scale = read.value};
  return {.refused = "a scale is a number of pixels a panel unit above 0, not '" + panel::shown_text(text) + "'"};
}

}  // namespace zavran::web
