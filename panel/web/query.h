// A request's query read into its names and values, for the routes that take
// one: NAME=VALUE pairs joined by '&', each value percent-decoded ('+' a
// blank), each name at most once and only among the names the route takes.
// Pure functions, so that a plain test reads them row by row.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zavran::web {

struct Query {
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> refused;  // the one-line reason, naming the route ("PATH takes ...")

  const std::string* find(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
  }
};

// The query of a request to path, which takes the names given.
Query read_query(std::string_view path, std::string_view query, std::initializer_list<std::string_view> names);

// A value percent-decoded, or nothing when a '%' is not followed by two hex digits.
std::optional<std::string> percent_decoded(std::string_view text);

// A scale asked of a picture (device pixels per panel unit), read from its text:
// a number above 0; or the one-line reason it is not one.
struct ScaleRead {
  std::optional<double> scale;
  std::string refused;
};
ScaleRead read_scale(std::string_view text);

}  // namespace zavran::web
