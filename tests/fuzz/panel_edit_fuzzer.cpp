// The panel file writer: the input's first line chooses the edits, six bytes
// an edit, and the rest is the panel file. The file is indexed, the edits made
// together on its windows, and what is written checked against the writer's
// promise: every byte outside the changed lines as it was, each changed line
// where its account says, a moved or added gauge reading back as asked, and
// the new file read again. A refusal is one clean line.
//
// An edit's bytes: kind and window (a move, an addition or a removal, on one
// of the windows read or on one the file lacks), the gauge (its number, or for
// an addition one of a few names, some that no line can hold), x and y (tens
// of units either way), a width and a height (0 for none).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "panel/core/files/panel_edit.h"
#include "tests/support/fuzz_support.h"
#include "tests/support/panel_edit_check.h"

using namespace zavran;

namespace {

struct Name {
  const char* module;
  const char* gauge;
};

constexpr Name names[] = {
    {"ZAVRAN", "Airspeed"},   {"Sub\\Other", "Clock"}, {"ZAVRAN", "Air,speed"},
    {"ZAVRAN", "Air//speed"}, {"..\\up", "Clock"},     {"A!B", "C"},
    {"ZAVRAN", "Tab\tName"},  {"ZAVRAN", " Padded "},
};

std::vector<panel::GaugeEdit> edits_from(std::string_view choices, const panel::PanelConfig& config) {
  std::vector<panel::GaugeEdit> edits;
  for (; choices.size() >= 6; choices.remove_prefix(6)) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(choices[i]); };
    const std::size_t window = byte(0) / 3 % (config.windows.size() + 1);
    const int number = window < config.windows.size() ? config.windows[window].number : panel::last_window;
    const panel::Placement at{.x = static_cast<std::int8_t>(byte(2)) * 10,
                              .y = static_cast<std::int8_t>(byte(3)) * 10,
                              .width = byte(4) ? std::optional<int>(byte(4)) : std::nullopt,
                              .height = byte(5) ? std::optional<int>(byte(5)) : std::nullopt};
    switch (byte(0) % 3) {
      case 0: edits.push_back({.window = number, .what = panel::MoveGauge{.gauge = byte(1) % 24, .to = at}}); break;
      case 1: {
        const Name& n = names[byte(1) % std::size(names)];
        edits.push_back({.window = number, .what = panel::AddGauge{.module = n.module, .gauge = n.gauge, .at = at}});
        break;
      }
      default: edits.push_back({.window = number, .what = panel::RemoveGauge{.gauge = byte(1) % 24}});
    }
  }
  return edits;
}

// The gauge a changed line holds, or a stop when it holds none.
panel::GaugeLine read_back(const std::string& line) {
  const panel::SectionLine split = panel::split_line_at(line, 0, 1);
  const auto value = std::string_view(line).substr(split.value.begin, split.value.size());
  const panel::GaugeLineParse read = panel::parse_gauge_line(value);
  fuzzing::require(split.kind == panel::SectionLine::Kind::key && read.gauge.has_value(),
                   "a changed line reads as a gauge line");
  return *read.gauge;
}

void check(const panel::PanelConfig& config, const std::vector<panel::GaugeEdit>& edits,
           const panel::EditedPanel& edited) {
  const std::string before = panel::file_bytes(config);
  fuzzing::require(testing_support::untouched_outside(before, edited.text, edited.accounts).empty(),
                   "bytes outside the changed lines untouched");
  const std::vector<std::string_view> lines = testing_support::lines_with_ends(edited.text);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    for (const panel::LineChange& c : edited.accounts[i].changes) {
      if (c.after.empty()) continue;
      fuzzing::require(c.new_line >= 1 && static_cast<std::size_t>(c.new_line) <= lines.size() &&
                           lines[static_cast<std::size_t>(c.new_line - 1)].substr(0, c.after.size()) == c.after,
                       "a changed line stands where its account says");
    }
    const panel::EditAccount& account = edited.accounts[i];
    fuzzing::require(!account.changes.empty(), "every edit changes a line");
    if (const auto* move = std::get_if<panel::MoveGauge>(&edits[i].what)) {
      const panel::GaugeLine g = read_back(account.changes.front().after);
      fuzzing::require(g.x == move->to.x && g.y == move->to.y && (!move->to.width || g.width == move->to.width) &&
                           (!move->to.height || g.height == move->to.height),
                       "a moved gauge reads back where it was moved");
    }
    if (const auto* add = std::get_if<panel::AddGauge>(&edits[i].what)) {
      const panel::GaugeLine g = read_back(account.changes.front().after);
      fuzzing::require(g.gauge == add->gauge && g.x == add->at.x && g.y == add->at.y && g.width == add->at.width,
                       "an added gauge reads back as given");
    }
  }
  for (const std::string& note : [&] {
         std::vector<std::string> all;
         for (const panel::EditAccount& a : edited.accounts) all.insert(all.end(), a.notes.begin(), a.notes.end());
         return all;
       }())
    fuzzing::check_message(note, "note");
  try {
    const panel::PanelConfig again = panel::parse_panel_config(edited.text, config.source);
    fuzzing::require(again.windows.size() == config.windows.size(), "the windows read again as before");
  } catch (const panel::PanelConfigError&) {
    fuzzing::require(false, "the file written reads again");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  panel::PanelConfig config;
  try {
    config = panel::parse_panel_config(std::string(input.substr(newline + 1)), "panel.cfg");
  } catch (const panel::PanelConfigError& e) {
    fuzzing::check_message(e.what(), "panel file");
    return 0;
  }
  const std::vector<panel::GaugeEdit> edits = edits_from(input.substr(0, newline), config);
  if (edits.empty()) return 0;
  try {
    check(config, edits, panel::edit_panel(config, edits));
  } catch (const panel::PanelConfigError& e) {
    fuzzing::check_message(e.what(), "refusal");
  }
  return 0;
}
