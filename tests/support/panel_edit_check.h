// The writer's promise, checked from outside: a file written back differs
// from the file read only in the lines its accounts name. Every other line,
// its end of line included, stands as it was and in its order; only a last
// line that had no end of line may gain one, when a line is added after it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "panel/core/files/panel_edit.h"

namespace zavran::testing_support {

// The lines of text, each with its end of line.
inline std::vector<std::string_view> lines_with_ends(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::size_t size = newline == std::string_view::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

// What differs outside the changed lines, or an empty text.
inline std::string untouched_outside(std::string_view before, std::string_view after,
                                     const std::vector<panel::EditAccount>& accounts) {
  std::set<int> old_changed, new_changed;
  for (const panel::EditAccount& a : accounts)
    for (const panel::LineChange& c : a.changes) {
      if (!c.before.empty()) old_changed.insert(c.line);  // not a line added
      if (c.new_line) new_changed.insert(c.new_line);
    }
  const auto kept = [](std::string_view text, const std::set<int>& changed) {
    std::vector<std::string_view> out;
    const std::vector<std::string_view> lines = lines_with_ends(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!changed.count(static_cast<int>(i) + 1)) out.push_back(lines[i]);
    return out;
  };
  const std::vector<std::string_view> was = kept(before, old_changed), is = kept(after, new_changed);
  if (was.size() != is.size())
    return std::to_string(was.size()) + " lines outside the changes became " + std::to_string(is.size());
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (was[i] == is[i]) continue;
    const bool gained_end = i + 1 == was.size() && was[i].back() != '\n' && is[i].substr(0, was[i].size()) == was[i] &&
                            (is[i].substr(was[i].size()) == "\n" || is[i].substr(was[i].size()) == "\r\n");
    if (!gained_end)
      return "an untouched line changed: '" + std::string(was[i]) + "' became '" + std::string(is[i]) + "'";
  }
  return "";
}

}  // namespace zavran::testing_support
