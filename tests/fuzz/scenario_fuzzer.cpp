// Scenarios on the real module: every line of the input is run on a fresh
// panel of the built module, the lines after a refused one too. A line is run
// or refused with one line naming it; a show prints one JSON line. Tick lines
// asking for more than a few hundred updates are left out, as they only take
// time (the count's bound has its own test).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/text.h"
#include "tests/support/fuzz_support.h"

using namespace zavran;

namespace {

constexpr double tick_bound = 300;

bool asks_for_long_ticks(const std::string& line) {
  std::vector<std::string> words;
  if (panel::split_words(line, words) || words.size() < 2) return false;
  std::string command = panel::folded(words[0]);
  if (command.rfind("\xEF\xBB\xBF", 0) == 0) command.erase(0, 3);  // a byte-order mark
  if (command != "tick") return false;
  char* end = nullptr;
  const double count = std::strtod(words[1].c_str(), &end);
  return !(count <= tick_bound);  // not a number, or more than the bound: left out too
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::BuiltModule::get().restore();
  panel::Panel panel(fuzzing::module_path());
  std::ostringstream out;
  panel::Scenario scenario(panel, out);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (asks_for_long_ticks(line)) continue;
    try {
      scenario.run_line(line, "<fuzz>", number);
    } catch (const panel::ScenarioError& e) {
      fuzzing::check_message(e.what(), "scenario");
    }
  }
  const std::string shown = out.str();
  fuzzing::require(shown.empty() || shown.back() == '\n', "each show ends its line");
  for (std::size_t from = 0; from < shown.size();) {
    const std::size_t end = shown.find('\n', from);
    fuzzing::require(shown[from] == '{' && shown[end - 1] == '}', "a show is one JSON object on its line");
    from = end + 1;
  }
  return 0;
}
