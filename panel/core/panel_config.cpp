/*
 * Turns panel text into windows and their gauges in two passes. The first splits the text into
 * sections of key and value entries that remember their line numbers; the second builds each
 * window from its own section, so the order of sections in the file does not matter. A fault in
 * one line goes through complain, which throws or, with lenient reading, records a warning and
 * returns, so the code after it must still skip the line. A fault that leaves no usable window
 * goes through fatal, which throws in both modes.
 */
#include "panel/core/panel_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "panel/core/numbers.h"

namespace zavran::panel {
namespace {

// A panel file is a few kilobytes; anything far larger is not one.
constexpr std::size_t file_size_limit = 16u << 20;

// Far beyond any panel, small enough that sizes times a scale stay exact.
constexpr int coordinate_limit = 100000;

// The result is a view into the caller's characters, so it must not outlive them; text of blanks
// alone comes back empty.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The number after prefix in a lower-case name ("gauge07" -> 7), or nothing
// when the rest is not all digits.
std::optional<int> numbered(const std::string& name, std::string_view prefix) {
  // The rest must hold at least one character, so a bare "gauge" is not a numbered name.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Four digits at most keep this at 9999 or below, so stoi can neither overflow nor throw.
  return std::stoi(digits);
}

std::optional<int> whole(std::string_view text, int low) {
  const auto v = parse_integer(std::string(trim(text)), low, coordinate_limit);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

std::string quoted(std::string_view s) { return "'" + shown_text(s) + "'"; }

struct Entry {
  std::string key;  // lower case
  std::string value;
  int line;
};

// One section name's entries in file order; line is that of its first header.
struct Section {
  int line = 0;
  std::vector<Entry> entries;
};

// Good for one read only, since read moves the finished configuration out. The entries are copies,
// so nothing kept here points into the text.
class Reader {
 public:
  Reader(const std::string& source, bool lenient) : lenient_(lenient) { config_.source = source; }

  PanelConfig read(std::string_view text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
      fatal(1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n')),
            "binary data: not a panel configuration");
    collect(text);
    const Section* titles = find_section("window titles");
    // Keyed by number, not spelling, so Window1 and Window01 count as the same window. The
    // pointers stay good because collect has finished and no section grows any more.
    std::map<int, const Entry*> named;
    if (titles)
      for (const Entry& e : titles->entries)
        if (auto n = numbered(e.key, "window")) {
          if (named.count(*n))
            complain(e.line, numbered_key("Window", *n) + " is named twice (first at line " +
                                 std::to_string(named[*n]->line) + ")");
          else
            named[*n] = &e;
        }
    if (!named.count(0)) fatal(titles ? titles->line : 0, "no windows: [Window Titles] names no Window00");
    // Stops at the first missing number: with Window00, Window01 and Window03 named, two windows
    // are read and the third title is passed over without a warning.
    for (int n = 0; named.count(n); ++n) config_.windows.push_back(window(n, *named[n]));
    return std::move(config_);
  }

 private:
  // Lines count from 1, so 0 means the fault belongs to the file as a whole and the message
  // carries no line number.
  std::string where(int line) const {
    return line > 0 ? config_.source + ":" + std::to_string(line) + ": " : config_.source + ": ";
  }

  // A fault of one line: an error, or with lenient reading a warning and the
  // line skipped.
  void complain(int line, const std::string& what) {
    if (!lenient_) throw PanelConfigError(where(line) + what);
    config_.warnings.push_back(where(line) + what);
  }

  // A fault that leaves nothing to draw: an error either way.
  [[noreturn]] void fatal(int line, const std::string& what) { throw PanelConfigError(where(line) + what); }

  void collect(std::string_view text) {
    // Left in place, the mark would hide the '[' of a header on the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
    Section* current = nullptr;
    int number = 0;
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // Without a newline the view becomes empty and ends the loop, so a last line lacking its
      // newline is still read.
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      // The cut is made before the line is split, so "//" ends a value too, even in the middle of
      // it.
      if (const std::size_t comment = line.find("//"); comment != std::string_view::npos)
        line = line.substr(0, comment);
      line = trim(line);
      if (line.empty()) continue;
      if (line.front() == '[') {
        if (line.back() != ']') {
          complain(number, "section header " + quoted(line) + " has no closing ']'");
          // Keys under a broken header must not fall into the section before it; when lenient,
          // each of them is then skipped with its own warning.
          current = nullptr;
          continue;
        }
        const std::string name = folded(trim(line.substr(1, line.size() - 2)));
        // A repeated header reopens the same section and adds to it, keeping the first header's
        // line. Map elements do not move on insertion, so current stays valid as further sections
        // are added.
        auto [it, fresh] = sections_.try_emplace(name);
        if (fresh) it->second.line = number;
        current = &it->second;
        continue;
      }
      // The first '=' divides the line, so a value may contain more of them.
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) {
        complain(number, quoted(line) + " is neither a [section] nor KEY=VALUE");
        continue;
      }
      if (!current) {
        complain(number, quoted(line) + " stands before any [section]");
        continue;
      }
      current->entries.push_back(
          {folded(trim(line.substr(0, equals))), std::string(trim(line.substr(equals + 1))), number});
    }
  }

  const Section* find_section(const std::string& name) const {
    const auto it = sections_.find(name);
    return it == sections_.end() ? nullptr : &it->second;
  }

  // The section of window n, whatever the number of digits it is written with.
  const Section* window_section(int n) const {
    // Goes by number, so [Window1] serves Window01. If both spellings exist they are separate
    // sections, and the first in the map's order is used: "window01" before "window1".
    for (const auto& [name, section] : sections_)
      if (numbered(name, "window") == n) return &section;
    return nullptr;
  }

  PanelWindow window(int n, const Entry& title) {
    PanelWindow w{.number = n, .title = title.value};
    const Section* section = window_section(n);
    const std::string name = "[" + numbered_key("Window", n) + "]";
    if (!section) fatal(title.line, numbered_key("Window", n) + " has no " + name + " section");
    w.line = section->line;
    std::map<std::string, int> seen;  // key -> first line
    std::map<int, int> gauge_seen;    // gauge number -> first line
    int size_line = 0;
    for (const Entry& e : section->entries) {
      // Only these keys are checked for repeats here; gauges are checked by number below, and any
      // other key falls through all the branches unremarked.
      const bool known = e.key == "size_mm" || e.key == "file" || e.key == "visible" || e.key == "ident";
      if (known) {
        if (auto first = seen.find(e.key); first != seen.end()) {
          complain(e.line, e.key + " is given twice (first at line " + std::to_string(first->second) + ")");
          continue;
        }
        // Noted before the value is checked, so a second line counts as a repeat even if the first
        // one was rejected.
        seen[e.key] = e.line;
      }
      if (e.key == "size_mm") {
        if (read_size(e, w)) size_line = e.line;
      } else if (e.key == "file") {
        if (!is_plain_file_name(e.value)) {
          complain(e.line, "file=" + quoted(e.value) +
                               ": a background names a file beside the panel file (no path separator or '..')");
          continue;
        }
        w.background = e.value;
        w.background_line = e.line;
      } else if (e.key == "visible") {
        const auto v = parse_integer(e.value, 0, 1);
        if (!v) complain(e.line, "visible takes 0 or 1, not " + quoted(e.value));
        else w.visible = *v != 0;
      } else if (e.key == "ident") {
        w.ident = e.value;
      } else if (auto number = numbered(e.key, "gauge")) {
        // Compared by number, so gauge7 and gauge07 clash.
        if (auto first = gauge_seen.find(*number); first != gauge_seen.end()) {
          complain(e.line, e.key + " is given twice (first at line " + std::to_string(first->second) + ")");
          continue;
        }
        GaugeLineParse parsed = parse_gauge_line(e.value);
        if (!parsed.gauge) {
          complain(e.line, e.key + ": " + parsed.error);
          continue;
        }
        // Noted only once the line has parsed: when lenient, a rejected gauge07 leaves its number
        // free for a later line.
        gauge_seen[*number] = e.line;
        parsed.gauge->line = e.line;
        parsed.gauge->number = *number;
        w.gauges.push_back(std::move(*parsed.gauge));
      }
    }
    // Zero doubles as "no size line accepted", which works because real line numbers start at 1.
    if (!size_line) fatal(section->line, name + " has no size_mm=WIDTH[,HEIGHT]");
    w.size_line = size_line;
    // The numbers are unique by now, so the unstable sort still gives one definite order.
    std::sort(w.gauges.begin(), w.gauges.end(),
                     [](const GaugeLine& a, const GaugeLine& b) { return a.number < b.number; });
    return w;
  }

  // For "960,300" the width is 960 and the height 300; for "960" there is no comma, substr takes
  // the whole value and the height stays empty. The window is written only after both parts pass,
  // so a rejected line leaves it unchanged.
  bool read_size(const Entry& e, PanelWindow& w) {
    const std::string_view v = e.value;
    const std::size_t comma = v.find(',');
    const auto width = whole(v.substr(0, comma), 1);
    std::optional<int> height;
    if (comma != std::string_view::npos) height = whole(v.substr(comma + 1), 1);
    if (!width || (comma != std::string_view::npos && !height)) {
      complain(e.line, "size_mm takes WIDTH[,HEIGHT], whole numbers from 1 to " +
                           std::to_string(coordinate_limit) + ", not " + quoted(v));
      return false;
    }
    w.width = *width;
    w.height = height;
    return true;
  }

  bool lenient_;
  PanelConfig config_;
  std::map<std::string, Section> sections_;
};

}  // namespace

std::string numbered_key(std::string_view prefix, int n) {
  return std::string(prefix) + (n < 10 ? "0" : "") + std::to_string(n);
}

// "ZAVRAN!Airspeed, 10, 12, 100" gives module ZAVRAN and four fields: the name, x 10, y 12 and
// width 100, with the height left empty. Exactly one of gauge and a filled error comes back.
GaugeLineParse parse_gauge_line(std::string_view value) {
  const auto fail = [](std::string what) { return GaugeLineParse{.error = std::move(what)}; };
  const std::size_t bang = value.find('!');
  if (bang == std::string_view::npos)
    return fail(quoted(value) + " is not MODULE!Gauge Name, x, y[, w[, h[, parameters]]]");
  GaugeLine g;
  g.module = std::string(trim(value.substr(0, bang)));
  if (g.module.empty()) return fail("no module before '!'");
  if (!is_plain_file_name(g.module))
    return fail("module " + quoted(g.module) +
                " names a file beside the panel file (no path separator or '..')");
  // Name, x, y, width, height, and the parameters: everything after the fifth comma.
  std::vector<std::string_view> fields;
  std::string_view rest = value.substr(bang + 1);
  // Stopping at five fields keeps the commas of the parameters: in "M!G, 1, 2, 3, 4, a, b" the
  // sixth field is " a, b", trimmed at its ends later.
  while (fields.size() < 5) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(rest.substr(0, comma));
    rest = rest.substr(comma + 1);
  }
  // The remainder is pushed even when empty, so fields[0] exists for any input.
  fields.push_back(rest);
  g.gauge = std::string(trim(fields[0]));
  if (g.gauge.empty()) return fail("no gauge name after '" + shown_text(g.module) + "!'");
  if (fields.size() < 3) return fail("\"" + shown_text(g.gauge) + "\" needs x and y after its name");
  const auto x = whole(fields[1], -coordinate_limit);
  const auto y = whole(fields[2], -coordinate_limit);
  if (!x) return fail("x " + quoted(trim(fields[1])) + " is not a whole number");
  if (!y) return fail("y " + quoted(trim(fields[2])) + " is not a whole number");
  g.x = *x;
  g.y = *y;
  // A missing or blank field succeeds and leaves out empty, so "M!G, 1, 2, , 50" sets a height
  // without a width. Only text that is present but not acceptable fails.
  const auto size = [&](std::size_t i, std::optional<int>& out) {
    if (fields.size() <= i || trim(fields[i]).empty()) return true;
    out = whole(fields[i], 1);
    return out.has_value();
  };
  if (!size(3, g.width))
    return fail("width " + quoted(trim(fields[3])) + " is not a whole number from 1 to " +
                std::to_string(coordinate_limit));
  if (!size(4, g.height))
    return fail("height " + quoted(trim(fields[4])) + " is not a whole number from 1 to " +
                std::to_string(coordinate_limit));
  if (fields.size() > 5) g.parameters = std::string(trim(fields[5]));
  return {.gauge = std::move(g)};
}

PanelConfig parse_panel_config(std::string_view text, const std::string& source, bool lenient) {
  return Reader(source, lenient).read(text);
}

PanelConfig read_panel_config(const std::string& path, bool lenient) {
  std::string text;
  switch (read_file_within(path, file_size_limit, text)) {
    case FileRead::done:
      // The path serves as the source name, so messages begin with it.
      return parse_panel_config(text, path, lenient);
    case FileRead::too_large:
      throw PanelConfigError(path + ": larger than " + std::to_string(file_size_limit >> 20) +
                             " MB, not a panel configuration");
    case FileRead::unreadable:
      break;
  }
  throw PanelConfigError(path + ": cannot be read");
}

}  // namespace zavran::panel
