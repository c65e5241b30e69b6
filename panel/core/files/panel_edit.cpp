#include "panel/core/files/panel_edit.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "panel/core/formats/text.h"
#include "panel/core/formats/whole_file.h"

namespace zavran::panel {
namespace {

namespace fs = std::filesystem;

std::string_view view(std::string_view text, Span span) { return text.substr(span.begin, span.size()); }

// A gaugeNN line of a window's section.
struct GaugeKeyLine {
  SectionLine split;
  int number = 0;
  Span digits;          // the key's digits, in the text
  GaugeLineParse read;  // its value as the reader reads it
};

// One window's section as the edits meet it.
struct Section {
  std::string name;                                 // "[Window00]"
  std::vector<GaugeKeyLine> gauges;                 // in the order of the text
  std::map<int, std::vector<std::size_t>> numbers;  // NN -> its lines, indexes into gauges
  TextLine anchor;  // what new lines follow: the last gauge line, else the last line of keys, else the header
  int digits = 2;   // the first gauge's key's digits: how the window writes its numbers
};

// The header line of a window's section, which ends where its body begins.
TextLine header_line(std::string_view text, const WindowListing& w) {
  TextLine header{.number = w.section_line, .bytes = {0, w.body_begin}, .next = w.body_begin};
  if (w.body_begin > 0 && text[w.body_begin - 1] == '\n')
    header.bytes.end -= w.body_begin > 1 && text[w.body_begin - 2] == '\r' ? 2 : 1;
  if (const std::size_t newline = text.rfind('\n', header.bytes.end == 0 ? 0 : header.bytes.end - 1);
      newline != std::string_view::npos && newline < header.bytes.end)
    header.bytes.begin = newline + 1;
  return header;
}

Section read_section(const PanelConfig& config, const WindowListing& w) {
  const std::string_view text = config.text;
  Section s{.name = "[" + numbered_key("Window", w.number) + "]", .anchor = header_line(text, w)};
  std::optional<TextLine> last_gauge, last_key;
  SectionLines lines(config, w);
  for (SectionLine line; lines.next(line);) {
    if (line.kind == SectionLine::Kind::nothing) continue;
    last_key = line.at;
    if (line.kind != SectionLine::Kind::key) continue;
    const auto number = gauge_number(view(text, line.key));
    if (!number) continue;
    last_gauge = line.at;
    std::size_t first_digit = line.key.end;
    while (first_digit > line.key.begin && text[first_digit - 1] >= '0' && text[first_digit - 1] <= '9') --first_digit;
    s.numbers[*number].push_back(s.gauges.size());
    s.gauges.push_back({.split = line,
                        .number = *number,
                        .digits = {first_digit, line.key.end},
                        .read = parse_gauge_line(view(text, line.value))});
  }
  if (last_gauge || last_key) s.anchor = last_gauge ? *last_gauge : *last_key;
  if (!s.numbers.empty()) s.digits = static_cast<int>(s.gauges[s.numbers.begin()->second.front()].digits.size());
  return s;
}

// The number as the window writes its keys' numbers: zeros before it to the
// window's width.
std::string key_digits(int number, int width) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

// What rewriting a line replaces: each (span in the text, new bytes), in no order.
using Replacements = std::vector<std::pair<Span, std::string>>;

// The line with the replacements made; a '//' comment after the value keeps
// its column where the blanks before it allow (at least one stays).
std::string rewritten(std::string_view text, const SectionLine& line, Replacements replacements) {
  const std::size_t base = line.at.bytes.begin;
  std::string out(view(text, line.at.bytes));
  std::sort(replacements.begin(), replacements.end(),
            [](const auto& a, const auto& b) { return a.first.begin > b.first.begin; });
  long grown = 0;
  for (const auto& [span, bytes] : replacements) {
    out.replace(span.begin - base, span.size(), bytes);
    grown += static_cast<long>(bytes.size()) - static_cast<long>(span.size());
  }
  const std::size_t comment = view(text, line.at.bytes).find("//");
  const std::size_t value_end = line.value.end - base;
  if (grown == 0 || comment == std::string::npos) return out;
  // Only a comment set off by spaces: one right after the value, or after tabs, stays as it is.
  const std::string_view blanks = view(text, line.at.bytes).substr(value_end, comment - value_end);
  if (blanks.empty() || blanks.find_first_not_of(' ') != std::string_view::npos) return out;
  const long kept = std::max<long>(static_cast<long>(blanks.size()) - grown, 1);
  out.replace(static_cast<std::size_t>(static_cast<long>(value_end) + grown), blanks.size(),
              static_cast<std::size_t>(kept), ' ');
  return out;
}

// How a window's gauge lines are written, from the line new lines follow.
struct LineStyle {
  std::string indent, prefix = "gauge", equals = "=", after_name = ", ", between = ", ";
};

LineStyle style_of(std::string_view text, const Section& s) {
  LineStyle style;
  if (s.gauges.empty()) return style;
  const GaugeKeyLine& g = s.gauges.back();
  const SectionLine& l = g.split;
  style.indent = text.substr(l.at.bytes.begin, l.key.begin - l.at.bytes.begin);
  style.prefix = text.substr(l.key.begin, g.digits.begin - l.key.begin);
  style.equals = text.substr(l.key.end, l.value.begin - l.key.end);
  if (const std::vector<Span>& f = g.read.fields; f.size() >= 3) {
    const std::string_view value = view(text, l.value);
    style.after_name = value.substr(f[0].end, f[1].begin - f[0].end);
    style.between = value.substr(f[1].end, f[2].begin - f[1].end);
  }
  return style;
}

// The numbers after x and y as a line writes them.
std::string sizes(const LineStyle& style, const Placement& at) {
  std::string out;
  if (at.width) out += style.between + std::to_string(*at.width);
  if (at.height) out += style.between + std::to_string(*at.height);
  return out;
}

// What a gauge line must read back as.
struct Expected {
  int number = 0;
  std::vector<std::string> folders;
  std::string module, gauge, parameters;
  Placement at;
};

// Why the line would not read back as expected, or empty.
std::string misread(const std::string& line, const Expected& want) {
  const SectionLine split = split_line_at(line, 0, 1);
  const std::string shown = "'" + shown_text(line) + "'";
  if (split.at.next != line.size() || split.kind != SectionLine::Kind::key ||
      gauge_number(view(line, split.key)) != want.number)
    return shown + " would not read back as one gauge line";
  const GaugeLineParse read = parse_gauge_line(view(line, split.value));
  if (!read.gauge) return read.error;
  const GaugeLine& g = *read.gauge;
  if (g.folders != want.folders || g.module != want.module || g.gauge != want.gauge)
    return shown +
           " would not read back as written: a module holds no '!', and no name starts or ends with a "
           "blank";
  if (g.x != want.at.x || g.y != want.at.y || g.width != want.at.width || g.height != want.at.height ||
      g.parameters != want.parameters)
    return shown + " would not read back as written";
  return "";
}

const char* kind_of(const GaugeEdit& e) {
  return std::holds_alternative<MoveGauge>(e.what)  ? "a move"
         : std::holds_alternative<AddGauge>(e.what) ? "an addition"
                                                    : "a removal";
}

// A change of an account: the edit's number and the change's among its changes.
using ChangeRef = std::pair<std::size_t, std::size_t>;

// One change to the old text: the bytes of span replaced; the changes whose
// lines stand in the new bytes, each at its offset there.
struct Patch {
  Span span;
  std::string bytes;
  std::vector<std::pair<std::size_t, ChangeRef>> lines;
};

// The end of line most of the file's lines have: a new line takes it.
std::string dominant_ending(std::string_view text) {
  std::size_t crlf = 0, lf = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    ++(at > 0 && text[at - 1] == '\r' ? crlf : lf);
  return crlf > lf ? "\r\n" : "\n";
}

class Editor {
 public:
  Editor(const PanelConfig& config, std::span<const GaugeEdit> edits)
      : config_(config),
        text_(config.text),
        edits_(edits),
        report_(config.source, false),
        ending_(dominant_ending(config.text)) {
    result_.accounts.resize(edits.size());
  }

  EditedPanel run() {
    std::map<std::size_t, std::vector<std::size_t>> by_window;  // window index -> edits, in order
    for (std::size_t i = 0; i < edits_.size(); ++i)
      by_window[window_index(config_, edits_[i].window, report_)].push_back(i);
    for (const auto& [index, edits] : by_window) edit_window(config_.windows[index], edits);
    assemble();
    return std::move(result_);
  }

 private:
  // What becomes of one gauge line.
  struct Fate {
    std::optional<std::size_t> edit;  // the edit naming it, or whose removal renumbers it
    bool named = false;               // by its own edit
    std::optional<Placement> to;
    bool removed = false;
    int number = 0;  // after renumbering
  };

  void edit_window(const WindowListing& w, const std::vector<std::size_t>& edits) {
    if (!w.section_line) {
      const std::string key = numbered_key("Window", w.number);
      report_.fatal(w.title_line, key + " has no [" + key + "] section");
    }
    const Section s = read_section(config_, w);
    std::vector<Fate> fates(s.gauges.size());
    for (std::size_t i = 0; i < s.gauges.size(); ++i) fates[i].number = s.gauges[i].number;
    std::vector<std::size_t> additions;
    for (const std::size_t e : edits) {
      const GaugeEdit& edit = edits_[e];
      if (std::holds_alternative<AddGauge>(edit.what)) {
        additions.push_back(e);
        continue;
      }
      const int number = std::holds_alternative<MoveGauge>(edit.what) ? std::get<MoveGauge>(edit.what).gauge
                                                                      : std::get<RemoveGauge>(edit.what).gauge;
      const std::size_t g = gauge_named(s, number);
      Fate& fate = fates[g];
      if (fate.edit)
        report_.fatal(s.gauges[g].split.at.number, gauge_key(s, g) + " is edited twice (" + kind_of(edits_[*fate.edit]) +
                                                       ", then " + kind_of(edit) + "): one edit a gauge");
      fate.edit = e;
      fate.named = true;
      result_.accounts[e].key = gauge_key(s, g);
      if (const auto* move = std::get_if<MoveGauge>(&edit.what)) {
        fate.to = move->to;
      } else {
        fate.removed = true;
      }
    }
    renumber(s, fates);
    // The lines edits name first, so that each account starts with its own line.
    for (const bool named : {true, false})
      for (std::size_t g = 0; g < s.gauges.size(); ++g)
        if (fates[g].named == named) change_line(s, g, fates[g]);
    add_lines(s, fates, additions);
  }

  std::string gauge_key(const Section& s, std::size_t g) const {
    return std::string(view(text_, s.gauges[g].split.key));
  }

  // The one line of gaugeNN, or fatal.
  std::size_t gauge_named(const Section& s, int number) const {
    const std::string key = numbered_key("gauge", number);
    const auto found = s.numbers.find(number);
    if (found == s.numbers.end()) {
      if (s.numbers.empty()) report_.fatal(0, s.name + " has no " + key + ": it has no gauge lines");
      report_.fatal(0, s.name + " has no " + key + ": its gauges run from " +
                           numbered_key("gauge", s.numbers.begin()->first) + " to " +
                           numbered_key("gauge", s.numbers.rbegin()->first));
    }
    twice(s, number, key + " is given twice in " + s.name);
    return found->second.front();
  }

  // Fatal when number stands on more than one line: which is meant is not clear.
  void twice(const Section& s, int number, const std::string& what) const {
    const std::vector<std::size_t>& lines = s.numbers.at(number);
    if (lines.size() < 2) return;
    report_.fatal(s.gauges[lines[1]].split.at.number,
                  what + " (lines " + std::to_string(s.gauges[lines[0]].split.at.number) + " and " +
                      std::to_string(s.gauges[lines[1]].split.at.number) +
                      "): which line is meant is not clear; keep one by hand first");
  }

  // Each run of numbers without a gap closes up over its removed gauges.
  void renumber(const Section& s, std::vector<Fate>& fates) {
    int previous = -2, next = 0;
    std::optional<std::size_t> cause;  // the removal the run's later lines close up over
    for (const auto& [number, lines] : s.numbers) {
      if (number != previous + 1) next = number, cause.reset();
      previous = number;
      Fate& fate = fates[lines.front()];
      if (fate.removed) {  // gauge_named refused a number given twice
        cause = fate.edit;
        continue;
      }
      if (next != number) {
        twice(s, number,
              "removing " + result_.accounts[*cause].key + " would renumber " + numbered_key("gauge", number) +
                  ", which is given twice");
        fate.number = next;
        if (!fate.edit) fate.edit = cause;  // a moved line's change stays its move's
      }
      ++next;
    }
  }

  void change_line(const Section& s, std::size_t g, const Fate& fate) {
    const GaugeKeyLine& line = s.gauges[g];
    const bool renumbered = fate.number != line.number;
    if (!fate.removed && !fate.to && !renumbered) return;
    const ChangeRef ref = record(*fate.edit, {.line = line.split.at.number, .before = line_text(line.split)});
    if (fate.removed) {
      removals_.push_back({line.split.at, ref});
      return;
    }
    Replacements replacements;
    if (renumbered) replacements.emplace_back(line.digits, key_digits(fate.number, s.digits));
    if (fate.to) move(line, *fate.to, replacements);
    LineChange& change = changed(ref);
    change.after = rewritten(text_, line.split, replacements);
    if (fate.to) {
      const GaugeLine& was = *line.read.gauge;
      const Expected want{.number = fate.number,
                          .folders = was.folders,
                          .module = was.module,
                          .gauge = was.gauge,
                          .parameters = was.parameters,
                          .at = {.x = fate.to->x,
                                 .y = fate.to->y,
                                 .width = fate.to->width ? fate.to->width : was.width,
                                 .height = fate.to->height ? fate.to->height : was.height}};
      if (const std::string fault = misread(change.after, want); !fault.empty())
        report_.fatal(line.split.at.number, gauge_key(s, g) + ": " + fault);
    }
    patches_.push_back({.span = line.split.at.bytes, .bytes = change.after, .lines = {{0, ref}}});
  }

  // The replacements that move and resize a line: x and y, and a width or a
  // height replaced where the line gives one, added after its last number
  // where it does not.
  void move(const GaugeKeyLine& line, const Placement& to, Replacements& replacements) const {
    if (!line.read.gauge)
      report_.fatal(line.split.at.number, std::string(view(text_, line.split.key)) +
                                              " cannot be moved: its line does not read: " + line.read.error);
    const std::size_t v = line.split.value.begin;
    const std::vector<Span>& f = line.read.fields;
    const auto at = [&](std::size_t i) { return Span{v + f[i].begin, v + f[i].end}; };
    replacements.emplace_back(at(1), std::to_string(to.x));
    replacements.emplace_back(at(2), std::to_string(to.y));
    LineStyle style;
    style.between = view(text_, {at(1).end, at(2).begin});
    const bool has_width = f.size() > 3, has_height = f.size() > 4;
    if (to.height && !to.width && !line.read.gauge->width)
      report_.fatal(line.split.at.number,
                    std::string(view(text_, line.split.key)) + ": a height needs a width, and the line gives none");
    if (to.width && has_width) replacements.emplace_back(at(3), std::to_string(*to.width));
    if (to.height && has_height) replacements.emplace_back(at(4), std::to_string(*to.height));
    // What the line lacks goes after its last number.
    std::string added;
    if (to.width && !has_width) added += style.between + std::to_string(*to.width);
    if (to.height && !has_height) added += style.between + std::to_string(*to.height);
    if (!added.empty()) replacements.emplace_back(Span{at(f.size() - 1).end, at(f.size() - 1).end}, added);
  }

  void add_lines(const Section& s, const std::vector<Fate>& fates, const std::vector<std::size_t>& additions) {
    if (additions.empty()) return;
    std::vector<int> numbers;  // the window's after the removals
    for (std::size_t g = 0; g < s.gauges.size(); ++g)
      if (!fates[g].removed) numbers.push_back(fates[g].number);
    std::sort(numbers.begin(), numbers.end());
    int missing = 0;  // the first number not given
    while (std::binary_search(numbers.begin(), numbers.end(), missing)) ++missing;
    int number = numbers.empty() ? 0 : numbers.back() + 1;
    const LineStyle style = style_of(text_, s);
    Patch block;
    const TextLine& anchor = s.anchor;
    const bool anchor_removed =
        std::any_of(removals_.begin(), removals_.end(), [&](const auto& r) { return r.first.number == anchor.number; });
    for (const std::size_t e : additions) {
      const AddGauge& add = std::get<AddGauge>(edits_[e].what);
      if (number > last_gauge)
        report_.fatal(0, s.name + " has " + numbered_key("gauge", last_gauge) + ": no number is left for a new gauge");
      std::string line = style.indent + style.prefix + key_digits(number, s.digits) + style.equals + add.module + "!" +
                         add.gauge + style.after_name + std::to_string(add.at.x) + style.between +
                         std::to_string(add.at.y) + sizes(style, add.at);
      check_addition(s, number, add, line);
      EditAccount& account = result_.accounts[e];
      account.key = line.substr(style.indent.size(), style.prefix.size() + key_digits(number, s.digits).size());
      if (number > missing) account.notes.push_back(config_.source + ": " + gauge_gap_note(number, missing));
      if (number == missing) ++missing;
      const ChangeRef ref = record(e, {.line = anchor.number, .after = line});
      // Between lines, before the first when the anchor ends the file without an end of line.
      if (!block.bytes.empty() || (anchor.ending() == 0 && !anchor_removed)) block.bytes += ending_;
      block.lines.emplace_back(block.bytes.size(), ref);
      block.bytes += line;
      ++number;
    }
    if (anchor_removed) {
      // In the removed line's place, before its end of line.
      block.span = {anchor.bytes.begin, anchor.bytes.end};
      std::erase_if(removals_, [&](const auto& r) { return r.first.number == anchor.number; });
    } else {
      if (anchor.ending() > 0) block.bytes += ending_;
      block.span = {anchor.next, anchor.next};
    }
    patches_.push_back(std::move(block));
  }

  void check_addition(const Section& s, int number, const AddGauge& add, const std::string& line) const {
    const std::string what = "adding " + shown_text(add.module + "!" + add.gauge) + " to " + s.name + ": ";
    if (add.at.height && !add.at.width) report_.fatal(0, what + "a height needs a width");
    for (const std::string_view name : {std::string_view(add.module), std::string_view(add.gauge)}) {
      const bool control = std::any_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
      if (control || name.find(',') != name.npos || name.find("//") != name.npos)
        report_.fatal(0, what + "a gauge line's names hold no ',', '//' or control character");
    }
    Expected want{.number = number, .gauge = add.gauge, .at = add.at};
    if (auto parts = path_below(add.module)) {  // else the line does not read, and misread says why
      want.module = std::move(parts->back());
      parts->pop_back();
      want.folders = std::move(*parts);
    }
    if (const std::string fault = misread(line, want); !fault.empty()) report_.fatal(0, what + fault);
  }

  std::string line_text(const SectionLine& line) const { return std::string(view(text_, line.at.bytes)); }

  ChangeRef record(std::size_t edit, LineChange change) {
    std::vector<LineChange>& changes = result_.accounts[edit].changes;
    changes.push_back(std::move(change));
    return {edit, changes.size() - 1};
  }

  LineChange& changed(ChangeRef ref) { return result_.accounts[ref.first].changes[ref.second]; }

  // The new bytes: the old with every patch made, in the order of the text;
  // then where each changed line stands in them.
  void assemble() {
    for (const auto& [line, change] : removals_) patches_.push_back({.span = {line.bytes.begin, line.next}});
    std::stable_sort(patches_.begin(), patches_.end(),
                     [](const Patch& a, const Patch& b) { return a.span.begin < b.span.begin; });
    std::string& out = result_.text;
    out.reserve(text_.size() + 64);
    std::vector<std::pair<std::size_t, ChangeRef>> placed;  // offset in out -> change
    std::size_t at = 0;
    for (const Patch& p : patches_) {
      out.append(text_.substr(at, p.span.begin - at));
      for (const auto& [offset, change] : p.lines) placed.emplace_back(out.size() + offset, change);
      out += p.bytes;
      at = p.span.end;
    }
    out.append(text_.substr(at));
    if (config_.byte_order_mark) out.replace(0, 3, "\xEF\xBB\xBF");
    std::sort(placed.begin(), placed.end());
    std::size_t counted = 0;
    int line = 1;
    for (const auto& [offset, change] : placed) {
      line += static_cast<int>(
          std::count(out.begin() + static_cast<long>(counted), out.begin() + static_cast<long>(offset), '\n'));
      counted = offset;
      changed(change).new_line = line;
    }
  }

  const PanelConfig& config_;
  std::string_view text_;
  std::span<const GaugeEdit> edits_;
  PanelReport report_;
  std::string ending_;
  EditedPanel result_;
  std::vector<Patch> patches_;
  std::vector<std::pair<TextLine, ChangeRef>> removals_;
};

}  // namespace

EditedPanel edit_panel(const PanelConfig& config, std::span<const GaugeEdit> edits) {
  return Editor(config, edits).run();
}

std::string file_bytes(const PanelConfig& config) {
  std::string bytes = config.text;
  if (config.byte_order_mark) bytes.replace(0, 3, "\xEF\xBB\xBF");
  return bytes;
}

void PanelSaver::save(const std::string& path, std::string_view before, std::string_view after) {
  std::error_code link, followed;
  std::string target = path;
  if (fs::is_symlink(path, link)) target = fs::canonical(path, followed).string();
  if (followed) throw PanelConfigError(path + ": its link cannot be followed: " + followed.message());
  std::string now;
  if (read_file_within(target, before.size() + 1, now) != FileRead::done || now != before)
    throw PanelChangedError(path + ": changed since it was read; nothing written (read it again)");
  if (before == after) return;
  if (!backed_up_.count(target)) {
    try {
      write_file_whole(target + ".bak", before);
    } catch (const WriteError& e) {
      throw WriteError(std::string(e.what()) + "; nothing written");
    }
    // The backup as private as the file it keeps.
    std::error_code ignored;
    fs::permissions(target + ".bak", fs::status(target, ignored).permissions(), ignored);
    backed_up_.insert(target);
  }
  write_file_whole(target, after);
}

}  // namespace zavran::panel
