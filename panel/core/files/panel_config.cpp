/*
 * Reads a panel file's text in two stages. parse_panel_config scans the whole text once and
 * records which windows the titles name and where each section's body lies, as byte offsets into
 * config.text; read_window later parses the keys of one window from that range, so the text must
 * not change in between. window_index turns a window's number into the index read_window takes.
 * Faults go through PanelReport, which throws at a bad line when strict and keeps a limited list
 * of warnings when lenient, while a fatal fault throws in both modes.
 */
#include "panel/core/files/panel_config.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "panel/core/formats/numbers.h"

namespace zavran::panel {
namespace {

// A panel file is a few kilobytes; anything far larger is not one.
constexpr std::size_t file_size_limit = 16u << 20;

// The result is a view into the same buffer, even when it is empty. split_line and
// parse_gauge_line rely on this when they turn its data pointer back into an offset.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The number after prefix in a lower-case name ("gauge07" -> 7), or nothing
// when the rest is not one to four digits.
std::optional<int> numbered(std::string_view name, std::string_view prefix) {
  // The size test demands at least one character after the prefix, so a bare "gauge" has no
  // number.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  // The limit of four digits keeps n at 9999 or less, so the sum below cannot overflow.
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int n = 0;
  // Leading zeros do not count: "gauge7" and "gauge07" are the same number and therefore the same
  // key.
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

// A number of panel units from low to coordinate_limit: a whole number, or a
// decimal taken by its whole part, as the simulator places it.
std::optional<int> units(std::string_view text, int low) {
  const RealRead read = parse_real(trim(text));
  if (!read.value) return std::nullopt;
  // The fraction is dropped toward zero before the range is checked: with a low of 0, "-0.5"
  // passes as 0, and with a low of 1, "0.9" is refused.
  const double whole = std::trunc(*read.value);
  // The check comes before the cast because converting a double that does not fit an int is
  // undefined.
  if (whole < low || whole > coordinate_limit) return std::nullopt;
  return static_cast<int>(whole);
}

std::string units_rule(int low) {
  return "a number from " + std::to_string(low) + " to " + std::to_string(coordinate_limit);
}

std::string quoted(std::string_view s) { return "'" + shown_text(s) + "'"; }

// The line of text that starts at at.
TextLine line_at(std::string_view text, std::size_t at, int number) {
  // These defaults serve a last line without a newline: its bytes and the next position both run
  // to the end of the text.
  TextLine line{.number = number, .bytes = {at, text.size()}, .next = text.size()};
  if (const std::size_t newline = text.find('\n', at); newline != std::string_view::npos) {
    line.next = newline + 1;
    // On an empty line newline equals at, and the byte before it belongs to the previous line, so
    // it must not be tested for '\r'.
    line.bytes.end = newline > at && text[newline - 1] == '\r' ? newline - 1 : newline;
  }
  return line;
}

std::string_view view(std::string_view text, Span span) { return text.substr(span.begin, span.size()); }

// A line as the reader meets it: a '//' comment and the blanks around taken
// off, a line starting with ';' a comment.
SectionLine split_line(std::string_view text, const TextLine& at) {
  SectionLine split{.at = at};
  std::string_view line = view(text, at.bytes);
  // The comment is cut before the line is classified, so "//" ends a value too: "title=a//b" has
  // the value "a".
  if (const std::size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
  line = trim(line);
  if (line.empty() || line.front() == ';') return split;
  // Works only on views into text, since the offset is a difference of pointers. A part copied
  // into a string of its own would give a meaningless span.
  const auto span = [&](std::string_view part) {
    const auto begin = static_cast<std::size_t>(part.data() - text.data());
    return Span{begin, begin + part.size()};
  };
  split.meaning = span(line);
  const std::size_t equals = line.find('=');
  // The bracket is tested before '=', so "[a=b]" is a header and not a key. For a key the first
  // '=' splits the line, and later ones stay in the value.
  if (line.front() == '[') {
    split.kind = line.back() == ']' && line.size() >= 2 ? SectionLine::Kind::header : SectionLine::Kind::unclosed_header;
  } else if (equals == std::string_view::npos) {
    split.kind = SectionLine::Kind::other;
  } else {
    split.kind = SectionLine::Kind::key;
    split.key = span(trim(line.substr(0, equals)));
    split.value = span(trim(line.substr(equals + 1)));
  }
  return split;
}

// Calls each(line) for every line of text[begin, end), split, numbered from first.
template <typename Each>
void for_each_line(std::string_view text, std::size_t begin, std::size_t end, int first, Each each) {
  // line_at searches to the end of the text and not to end, so end has to fall on a line boundary.
  // The section ranges do, as they stop where a header line starts or at the end of the text.
  for (int number = first; begin < end; ++number) {
    const TextLine line = line_at(text, begin, number);
    each(split_line(text, line));
    begin = line.next;
  }
}

// A header "[name]" as its folded name, or nothing for any other line.
std::optional<std::string> section_name(std::string_view text, const SectionLine& line) {
  if (line.kind != SectionLine::Kind::header) return std::nullopt;
  const std::string_view header = view(text, line.meaning);
  // The header kind guarantees both brackets, so the subtraction cannot wrap. "[]" gives an empty
  // name, which matches no section.
  return folded(trim(header.substr(1, header.size() - 2)));
}

// Limits the lists that a badly formed file could make very long. Lines past warning_limit are
// dropped here without being counted, unlike in PanelReport::note.
template <typename Line>
void keep_few(std::vector<Line>& lines, Line line) {
  if (lines.size() < warning_limit) lines.push_back(line);
}

constexpr const char* below_rule =
    "names a file beside the panel file or in a folder below it (no drive, '..' or leading separator)";

// ---------------------------------------------------------------------------
// Indexing: one pass over the text finds the sections this reading uses.

struct SectionSpan {
  // 0 means the section has not been met, since lines are numbered from 1.
  int line = 0;  // the header's
  // The body in bytes: from just after the header's line to the start of the next header, or to
  // the end of the text.
  std::size_t begin = 0, end = 0;
  std::vector<int> repeats;
};

struct Index {
  SectionSpan titles;
  std::map<int, SectionSpan> windows;  // by number
  int first_window = 0;                // the first [WindowNN] header's line
  int virtual_cockpits = 0;
};

// A section's end is known only when the next header appears, so open remembers which span still
// waits for it.
Index index_sections(std::string_view text) {
  Index index;
  SectionSpan* open = nullptr;  // the section whose lines are being passed, when one is read
  for_each_line(text, 0, text.size(), 1, [&](const SectionLine& line) {
    const int number = line.at.number;
    if (const std::optional<std::string> name = section_name(text, line)) {
      // Any closed header ends the section before it, including one whose name is not read here. A
      // header without ']' does not, so it stays in the body and is reported by read_window_line.
      if (open) open->end = line.at.bytes.begin;
      open = nullptr;
      const std::size_t body = line.at.next;
      const auto start = [&](SectionSpan& span) {
        // A repeated section only has its line noted. As open stays null, its lines belong to no
        // span and the first section's range is untouched.
        if (span.line) {
          keep_few(span.repeats, number);
          return;
        }
        span = {.line = number, .begin = body, .end = text.size()};
        // The pointer outlives later insertions into index.windows because a std::map does not
        // move its elements.
        open = &span;
      };
      if (*name == "window titles") {
        start(index.titles);
      } else if (const auto n = numbered(*name, "window"); n && *n <= last_window) {
        if (!index.first_window) index.first_window = number;
        // The number is the key, so [Window1] and [Window01] count as the same section. A number
        // above last_window is passed over.
        start(index.windows[*n]);
      } else if (numbered(*name, "vcockpit")) {
        ++index.virtual_cockpits;
      }
    }
  });
  if (open) open->end = text.size();
  return index;
}

// ---------------------------------------------------------------------------
// A window's section: one table of the keys read, each with its reader.

struct KeyLine {
  // Views a folded copy local to read_window_line, so a reader that wants to keep the key must
  // copy it.
  std::string_view key;  // lower case, as written
  std::string_view value;
  int line;
  int number;  // NN of a numbered key
};

// Reads one key into the window, or returns what is wrong with it.
using KeyReader = std::optional<std::string> (*)(const KeyLine&, PanelWindow&);

// "300" and "300,0" both give a width of 300 and no height, while "0,200" gives a width of 0 and
// drops the height. A refused value leaves the window as it was.
std::optional<std::string> read_size(const KeyLine& e, PanelWindow& w) {
  const std::string_view v = e.value;
  const std::size_t comma = v.find(',');
  const auto width = units(v.substr(0, comma), 0);
  std::optional<int> height;
  if (comma != std::string_view::npos) height = units(v.substr(comma + 1), 0);
  if (!width || (comma != std::string_view::npos && !height))
    return "size_mm takes WIDTH[,HEIGHT], each " + units_rule(0) + ", not " + quoted(v);
  // A width of 0 leaves the size to the background, as the simulator does.
  w.width = *width;
  w.height = *width && height && *height ? height : std::nullopt;
  // Set only when the value is taken. check_size compares it with the header's line to tell
  // whether a size_mm was given.
  w.size_line = e.line;
  return std::nullopt;
}

std::optional<std::string> read_background(const KeyLine& e, PanelWindow& w) {
  auto parts = path_below(e.value);
  if (!parts) return "file=" + quoted(e.value) + ": a background " + below_rule;
  w.background = std::string(e.value);
  // The last part is the file's name and the parts before it are its folders: "art\main.bmp" gives
  // the name "main.bmp" and the folder "art". path_below returns at least one part on success, so
  // back() is valid.
  w.background_name = std::move(parts->back());
  parts->pop_back();
  w.background_folders = std::move(*parts);
  w.background_line = e.line;
  return std::nullopt;
}

// R,G,B, each 0 to 255, as 0x00RRGGBB.
std::optional<std::string> read_background_color(const KeyLine& e, PanelWindow& w) {
  std::uint32_t colour = 0;
  std::string_view rest = e.value;
  for (int part = 0; part < 3; ++part) {
    // The first two parts must end at a comma. The third takes all that is left, so a fourth
    // number ends up in its text and fails the integer check.
    const std::size_t comma = part < 2 ? rest.find(',') : std::string_view::npos;
    const auto v = parse_integer(trim(rest.substr(0, comma)), 0, 255);
    if (!v || (part < 2 && comma == std::string_view::npos))
      return "Background_color takes R,G,B, each a whole number from 0 to 255, not " + quoted(e.value);
    // Each part pushes the earlier ones up by a byte: 255,128,0 goes through 0xFF and 0xFF80 to
    // 0xFF8000.
    colour = colour << 8 | static_cast<std::uint32_t>(*v);
    if (comma != std::string_view::npos) rest = rest.substr(comma + 1);
  }
  w.background_color = colour;
  return std::nullopt;
}

std::optional<std::string> read_visible(const KeyLine& e, PanelWindow& w) {
  const auto v = parse_integer(e.value, 0, 1);
  if (!v) return "visible takes 0 or 1, not " + quoted(e.value);
  w.visible = *v != 0;
  return std::nullopt;
}

std::optional<std::string> read_ident(const KeyLine& e, PanelWindow& w) {
  w.ident = std::string(e.value);
  return std::nullopt;
}

std::optional<std::string> read_gauge(const KeyLine& e, PanelWindow& w) {
  GaugeLineParse parsed = parse_gauge_line(e.value);
  if (!parsed.gauge) return std::string(e.key) + ": " + parsed.error;
  // parse_gauge_line sees only the value, so the line and the NN of the key are filled in here.
  // Gauges are added in file order, and read_window sorts them by number afterwards.
  parsed.gauge->line = e.line;
  parsed.gauge->number = e.number;
  w.gauges.push_back(std::move(*parsed.gauge));
  return std::nullopt;
}

// One row of the key table. A row without a refusal member has its faults reported but not
// remembered in the window.
struct WindowKey {
  std::string_view name;  // lower case; the prefix of a numbered key
  bool numbered;          // gaugeNN: one key per number
  KeyReader read;
  // Where a refusal is kept when the window needs the key to be sized.
  std::optional<Refusal> PanelWindow::*refusal = nullptr;
};

// Names must be in lower case, because keys are folded before they are looked up.
constexpr WindowKey window_keys[] = {
    {"size_mm", false, read_size, &PanelWindow::size_refused},
    {"file", false, read_background, &PanelWindow::background_refused},
    {"background_color", false, read_background_color},
    {"visible", false, read_visible},
    {"ident", false, read_ident},
    {"gauge", true, read_gauge},
};

// The table's entry for a key and the key's number, or nothing for a key not read.
std::optional<std::pair<const WindowKey*, int>> find_key(std::string_view key) {
  for (const WindowKey& k : window_keys) {
    // A key without a number gets 0, so the pair of row and number identifies any key when repeats
    // are looked for.
    if (!k.numbered && key == k.name) return std::pair{&k, 0};
    if (k.numbered)
      if (const auto n = numbered(key, k.name)) return std::pair{&k, *n};
  }
  return std::nullopt;
}

// What the window's lines hold besides their keys: the gauge numbers there
// are, for the gap the simulator stops at.
struct WindowLines {
  // Holds only lines that were accepted. A refused line is taken out again, so it does not block a
  // later one.
  std::map<std::pair<const WindowKey*, int>, int> seen;  // key and number -> first line
  std::map<int, int> gauge_numbers;                      // NN -> its first line, read or not
};

// Handles one line of the window's body: lines that are no key are reported or passed over,
// repeats are refused, and the rest go to the reader of their table row. With a strict report the
// first complaint throws, so what follows a complaint matters only to a lenient reading.
void read_window_line(std::string_view text, const SectionLine& split, PanelWindow& w, WindowLines& lines,
                      PanelReport& report) {
  const int number = split.at.number;
  const std::string_view line = view(text, split.meaning);
  switch (split.kind) {
    case SectionLine::Kind::nothing: return;
    case SectionLine::Kind::header:  // a section's lines end before any header
    case SectionLine::Kind::unclosed_header:
      report.complain_with(number, [&] { return "section header " + quoted(line) + " has no closing ']'"; });
      return;
    case SectionLine::Kind::other:
      report.complain_with(number, [&] { return quoted(line) + " is neither a [section] nor KEY=VALUE"; });
      return;
    case SectionLine::Kind::key: break;
  }
  const std::string key = folded(view(text, split.key));
  const auto found = find_key(key);
  if (!found) return;  // a key the simulator reads and we do not
  // Recorded before the repeat check and the reader, so a gauge line that is refused still fills
  // its number and causes no false gap note.
  if (found->first->numbered) lines.gauge_numbers.try_emplace(found->second, number);
  auto& seen = lines.seen;
  // The first accepted line of a key wins, and a later one is reported and not read.
  if (const auto [first, fresh] = seen.try_emplace(*found, number); !fresh) {
    report.complain_with(number, [&, first = first] {
      return key + " is given twice (first at line " + std::to_string(first->second) + ")";
    });
    return;
  }
  // e.key views the local string key, so e is valid only during this call.
  const KeyLine e{.key = key, .value = view(text, split.value), .line = number, .number = found->second};
  const WindowKey& k = *found->first;
  auto fault = k.read(e, w);
  // An accepted line also clears the refusal left by an earlier bad line of the same key, so
  // check_size does not blame a fault that has been made good.
  if (k.refusal) w.*k.refusal = fault ? std::optional<Refusal>(Refusal{number, *fault}) : std::nullopt;
  if (fault) {
    seen.erase(*found);  // a later good line of the same key may stand
    report.complain(number, *fault);
  }
}

// The windows [Window Titles] names, Window00 up to the first gap, and the
// titles past it.
std::vector<WindowListing> list_windows(std::string_view text, const Index& index, std::vector<UnreadTitle>& past_gap) {
  // Ordered by number, so the titles may stand in any order in the file.
  std::map<int, WindowListing> named;
  if (index.titles.line)
    for_each_line(text, index.titles.begin, index.titles.end, index.titles.line + 1, [&](const SectionLine& line) {
      if (line.kind != SectionLine::Kind::key) return;
      const auto n = numbered(folded(view(text, line.key)), "window");
      if (!n || *n > last_window) return;
      // The first title for a number is kept, and later ones leave only their line numbers.
      auto [it, fresh] = named.try_emplace(*n);
      if (!fresh) {
        keep_few(it->second.repeated_titles, line.at.number);
        return;
      }
      it->second.number = *n;
      it->second.title = std::string(view(text, line.value));
      it->second.title_line = line.at.number;
    });
  std::vector<WindowListing> windows;
  // Stops at the first missing number: titles for 00, 01 and 03 list two windows and leave 03 to
  // past_gap. A window's index in the list therefore equals its number.
  for (int n = 0; named.count(n); ++n) {
    WindowListing w = std::move(named[n]);
    // A title without a matching section is still listed, and read_window refuses it if that
    // window is asked for.
    if (const auto s = index.windows.find(n); s != index.windows.end()) {
      w.section_line = s->second.line;
      w.body_begin = s->second.begin;
      w.body_end = s->second.end;
      w.repeated_sections = s->second.repeats;
    }
    windows.push_back(std::move(w));
  }
  // windows.size() is the missing number itself, so upper_bound finds just the titles beyond the
  // gap. The entries moved from above all have lower numbers and are not visited.
  for (auto it = named.upper_bound(static_cast<int>(windows.size())); it != named.end(); ++it)
    keep_few(past_gap, UnreadTitle{.number = it->first, .line = it->second.title_line});
  return windows;
}

// The first gauge past a gap in the numbers, which the simulator does not
// read: noted, though drawn here.
void note_gauge_gap(const std::map<int, int>& numbers, PanelReport& report) {
  int expected = 0;
  // The map runs in ascending order, so the first mismatch is the first gap: 0, 1, 3 is noted at
  // the line of gauge03 with gauge02 missing. Later gaps are not noted.
  for (const auto& [number, line] : numbers) {
    if (number != expected) {
      report.note(line, gauge_gap_note(number, expected));
      return;
    }
    ++expected;
  }
}

std::string gap_note(const PanelConfig& config, const UnreadTitle& t) {
  return numbered_key("Window", t.number) + " follows a gap (no " +
         numbered_key("Window", static_cast<int>(config.windows.size())) +
         ") and is not read: windows are read from Window00 to the first gap";
}

}  // namespace

// ---------------------------------------------------------------------------

std::string PanelReport::where(int line) const {
  return line > 0 ? source_ + ":" + std::to_string(line) + ": " : source_ + ": ";
}

// The one place where strict and lenient readings part: strict throws at the first fault, lenient
// turns it into a note.
void PanelReport::complain(int line, const std::string& what) {
  if (!lenient_) throw PanelConfigError(where(line) + what);
  note(line, what);
}

void PanelReport::note(int line, const std::string& what) {
  if (kept_.size() < warning_limit) kept_.push_back(where(line) + what);
  // Counts the notes that were not kept too, so that warnings() can say how many more there were.
  ++count_;
}

void PanelReport::fatal(int line, const std::string& what) const { throw PanelConfigError(where(line) + what); }

std::vector<std::string> PanelReport::warnings() const {
  std::vector<std::string> shown = kept_;
  if (count_ > kept_.size()) shown.push_back(source_ + ": " + std::to_string(count_ - kept_.size()) + " more warnings");
  return shown;
}

// Pads to two digits and never cuts: 7 gives "07" and 123 gives "123".
std::string numbered_key(std::string_view prefix, int n) {
  return std::string(prefix) + (n < 10 ? "0" : "") + std::to_string(n);
}

std::string gauge_gap_note(int number, int missing) {
  return numbered_key("gauge", number) + " follows a gap (no " + numbered_key("gauge", missing) +
         "): the simulator reads a window's gauges from gauge00 to the first gap, so from here on they do not show "
         "there";
}

// Splits at both kinds of slash and tests each part by itself. A leading or doubled separator
// yields an empty part, which has to pass the same test. On success there is at least one part, so
// callers may take back() without checking.
std::optional<std::vector<std::string>> path_below(std::string_view path) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t separator = path.find_first_of("\\/");
    const std::string_view part = trim(path.substr(0, separator));
    if (!is_plain_file_name(part)) return std::nullopt;
    parts.emplace_back(part);
    if (separator == std::string_view::npos) return parts;
    path = path.substr(separator + 1);
  }
}

std::optional<int> gauge_number(std::string_view key) { return numbered(folded(trim(key)), "gauge"); }

// The body begins right after the header's line, hence the first number is one more than the
// header's.
SectionLines::SectionLines(const PanelConfig& config, const WindowListing& window)
    : text_(config.text), at_(window.body_begin), end_(window.body_end), number_(window.section_line + 1) {}

SectionLine split_line_at(std::string_view text, std::size_t at, int number) {
  return split_line(text, line_at(text, at, number));
}

// Returns false at the end of the body and leaves line unchanged. The position and the line number
// advance together, so the numbers match the file's.
bool SectionLines::next(SectionLine& line) {
  if (at_ >= end_) return false;
  line = split_line_at(text_, at_, number_++);
  at_ = line.at.next;
  return true;
}

GaugeLineParse parse_gauge_line(std::string_view value) {
  const auto fail = [](std::string what) { return GaugeLineParse{.error = std::move(what)}; };
  // The first '!' separates the module, so any later one belongs to the gauge's name or
  // parameters.
  const std::size_t bang = value.find('!');
  if (bang == std::string_view::npos)
    return fail(quoted(value) + " is not MODULE!Gauge Name, x, y[, w[, h[, parameters]]]");
  GaugeLine g;
  // SUB\MODULE: each part a plain name, so that the module stays below the panel file.
  const std::string_view path = trim(value.substr(0, bang));
  if (path.empty()) return fail("no module before '!'");
  auto parts = path_below(path);
  if (!parts) return fail("module " + quoted(path) + " " + below_rule);
  g.module = std::move(parts->back());
  parts->pop_back();
  g.folders = std::move(*parts);
  // Name, x, y, width, height, and the parameters: everything after the fifth comma.
  std::vector<std::string_view> fields;
  std::string_view rest = value.substr(bang + 1);
  // Takes off at most five fields, and the remainder becomes the last one with its commas intact:
  // "Alt, 10, 20, , 50, a,b" gives "Alt", "10", "20", an empty width, "50" and "a,b".
  while (fields.size() < 5) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(rest.substr(0, comma));
    rest = rest.substr(comma + 1);
  }
  fields.push_back(rest);
  std::vector<Span> spans;
  for (std::size_t i = 0; i < fields.size() && i < 5; ++i) {
    const std::string_view field = trim(fields[i]);
    // Offsets count from the start of value, not of the file, and cover the trimmed field. The
    // parameters get no span.
    const auto begin = static_cast<std::size_t>(field.data() - value.data());
    spans.push_back({begin, begin + field.size()});
  }
  g.gauge = std::string(trim(fields[0]));
  if (g.gauge.empty()) return fail("no gauge name after '" + shown_text(g.module) + "!'");
  if (fields.size() < 3) return fail("\"" + shown_text(g.gauge) + "\" needs x and y after its name");
  const auto x = units(fields[1], -coordinate_limit);
  const auto y = units(fields[2], -coordinate_limit);
  if (!x) return fail("x " + quoted(trim(fields[1])) + " is not " + units_rule(-coordinate_limit));
  if (!y) return fail("y " + quoted(trim(fields[2])) + " is not " + units_rule(-coordinate_limit));
  g.x = *x;
  g.y = *y;
  // Returns false only for text that is no valid size. A missing or blank field is accepted and
  // leaves the size unset, while 0 is refused because sizes start at 1.
  const auto size = [&](std::size_t i, std::optional<int>& out) {
    if (fields.size() <= i || trim(fields[i]).empty()) return true;
    out = units(fields[i], 1);
    return out.has_value();
  };
  if (!size(3, g.width)) return fail("width " + quoted(trim(fields[3])) + " is not " + units_rule(1));
  if (!size(4, g.height)) return fail("height " + quoted(trim(fields[4])) + " is not " + units_rule(1));
  if (fields.size() > 5) g.parameters = std::string(trim(fields[5]));
  return {.gauge = std::move(g), .fields = std::move(spans)};
}

// Looks at section headers and window titles only. The keys of a window are not checked until
// read_window reads it.
PanelConfig parse_panel_config(std::string text, const std::string& source) {
  PanelConfig config;
  config.source = source;
  const PanelReport report(source, false);
  // The newlines before the NUL byte, plus one, give the line to report.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
    report.fatal(1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n')),
                 "binary data: not a panel configuration");
  config.byte_order_mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  // The mark is overwritten with spaces, not removed, so that offsets still match the file's
  // bytes. trim takes the spaces off, and a header on the first line is still recognised.
  if (config.byte_order_mark) text.replace(0, 3, 3, ' ');
  // The text is moved into its final place before it is indexed, because the offsets are later
  // applied to config.text.
  config.text = std::move(text);
  const Index index = index_sections(config.text);
  config.windows = list_windows(config.text, index, config.past_gap);
  config.virtual_cockpits = index.virtual_cockpits;
  config.titles_line = index.titles.line;
  config.first_window_section = index.first_window;
  config.repeated_titles_sections = index.titles.repeats;
  return config;
}

PanelConfig read_panel_config(const std::string& path) {
  // Checked before opening: opening a FIFO would wait for a writer.
  if (auto fault = input_file_fault(path, "panel file")) throw PanelConfigError(path + ": " + *fault);
  std::string text;
  switch (read_file_within(path, file_size_limit, text)) {
    case FileRead::done: return parse_panel_config(std::move(text), path);
    case FileRead::too_large:
      // Shifting by 20 turns bytes into megabytes, so the message says 16.
      throw PanelConfigError(path + ": larger than " + std::to_string(file_size_limit >> 20) +
                             " MB, not a panel configuration");
    case FileRead::unreadable: break;
  }
  throw PanelConfigError(path + ": cannot be read");
}

// Reports what concerns the file and not one window. It uses note, so these do not throw even with
// a strict report.
void note_file(const PanelConfig& config, PanelReport& report) {
  for (const int line : config.repeated_titles_sections)
    report.note(line, "[Window Titles] appears again (first at line " + std::to_string(config.titles_line) +
                          "): the first is read, this one is not");
  for (const UnreadTitle& t : config.past_gap) report.note(t.line, gap_note(config, t));
}

// Explains why the list of windows is empty, and returns an empty string when it is not.
std::string no_windows(const PanelConfig& config) {
  if (!config.windows.empty()) return "";
  if (!config.titles_line)
    return config.first_window_section ? "the file has no [Window Titles] section to name its [WindowNN] sections "
                                         "(the first on line " +
                                             std::to_string(config.first_window_section) + ")"
                                       : "the file has no [Window Titles] section";
  return "[Window Titles] on line " + std::to_string(config.titles_line) + " names no " +
         (config.past_gap.empty() ? "window" : "Window00");
}

std::size_t window_index(const PanelConfig& config, int number, const PanelReport& report) {
  if (config.windows.empty()) {
    std::string why = "no window to draw: " + no_windows(config);
    if (config.virtual_cockpits == 1)
      why += ", and its virtual-cockpit section ([VcockpitNN]) holds a 3D panel, which is not drawn here";
    if (config.virtual_cockpits > 1)
      why += ", and its " + std::to_string(config.virtual_cockpits) +
             " virtual-cockpit sections ([VcockpitNN]) hold 3D panels, which are not drawn here";
    // fatal always throws, so the code below can count on at least one window when it calls
    // back().
    report.fatal(0, why);
  }
  const auto found = std::find_if(config.windows.begin(), config.windows.end(),
                                  [&](const WindowListing& w) { return w.number == number; });
  if (found != config.windows.end()) return static_cast<std::size_t>(found - config.windows.begin());
  const std::string there = "the file has Window00 to " + numbered_key("Window", config.windows.back().number);
  // A window that is titled but lies past the gap gets its own message, at the line of its title.
  for (const UnreadTitle& t : config.past_gap)
    if (t.number == number) report.fatal(t.line, gap_note(config, t) + " (" + there + ")");
  report.fatal(0, "no " + numbered_key("Window", number) + " (" + there + ")");
}

// Passes when there is a background or both a width and a height. Otherwise it always throws,
// choosing the message by the likeliest cause. The branches for refused lines are reached only in
// a lenient reading, since a strict one has already thrown at the line itself.
void check_size(const PanelWindow& w, bool picture, const PanelReport& report) {
  if (picture || (w.width && w.height)) return;
  const std::string section = "[" + numbered_key("Window", w.number) + "]";
  // read_window sets size_line to the header's line when no size_mm was taken, and a key cannot
  // stand on that line, so a difference means that one was.
  const bool given = w.size_line != w.line;  // a size_mm was taken
  const std::string size_line = std::to_string(w.size_line);
  if (w.background_refused) {
    // The background was to size the window: it is the cause.
    const std::string lacking = w.size_refused
                                    ? "size_mm on line " + std::to_string(w.size_refused->line) + " was refused too"
                                : !given   ? "no size_mm"
                                : !w.width ? "size_mm=0,0 on line " + size_line + " leaves the size to the background"
                                           : "size_mm on line " + size_line + " gives only a width";
    report.fatal(w.background_refused->line,
                 w.background_refused->what + ": without it " + section + " cannot be sized (" + lacking + ")");
  }
  if (w.size_refused)
    report.fatal(w.size_refused->line,
                 w.size_refused->what + ": without it " + section + " cannot be sized (no background, file=)");
  if (!given)
    report.fatal(w.line, section + " has no size_mm=WIDTH[,HEIGHT] and no background (file=) to take one from");
  if (!w.width)
    report.fatal(w.size_line, "size_mm=0,0 leaves the size to a background, and " + section + " has none (file=)");
  // What remains is a width without a height, as "size_mm=300" gives.
  report.fatal(w.size_line, "size_mm gives no height and the window has no background (file=) to take it from");
}

PanelWindow read_window(const PanelConfig& config, std::size_t index, PanelReport& report) {
  // at() throws std::out_of_range for an index outside the list; window_index returns one that
  // fits.
  const WindowListing& listing = config.windows.at(index);
  const std::string key = numbered_key("Window", listing.number);
  const std::string section = "[" + key + "]";
  for (const int line : listing.repeated_titles)
    report.note(line, key + " is named again (first at line " + std::to_string(listing.title_line) +
                          "): the first title is kept");
  // A title without its section leaves nothing to read, so this throws in a lenient reading as
  // well.
  if (!listing.section_line) report.fatal(listing.title_line, key + " has no " + section + " section");
  for (const int line : listing.repeated_sections)
    report.note(line, section + " appears again (first at line " + std::to_string(listing.section_line) +
                          "): the first is read, this one is not");

  PanelWindow w{.number = listing.number, .title = listing.title, .line = listing.section_line};
  WindowLines lines;
  SectionLines section_lines(config, listing);
  for (SectionLine line; section_lines.next(line);) read_window_line(config.text, line, w, lines, report);
  note_gauge_gap(lines.gauge_numbers, report);
  // Has to come after the last line is read and before check_size, which takes equal lines to mean
  // that no size_mm was given.
  if (!w.size_line) w.size_line = w.line;
  check_size(w, !w.background.empty(), report);
  // Puts the gauges in order of their numbers, whatever their order in the file. Numbers do not
  // repeat here, as a second accepted line for one is refused earlier.
  std::stable_sort(w.gauges.begin(), w.gauges.end(),
                   [](const GaugeLine& a, const GaugeLine& b) { return a.number < b.number; });
  return w;
}

}  // namespace zavran::panel
