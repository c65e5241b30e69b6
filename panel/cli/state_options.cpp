#include "panel/cli/state_options.h"

#include "panel/cli/commands.h"
#include "panel/core/numbers.h"
#include "panel/core/scenario.h"

namespace zavran::cli {

using panel::parse_integer;

const std::string& option_value(const std::vector<std::string>& words, std::size_t& i) {
  if (i + 1 >= words.size()) throw UsageError(words[i] + " needs a value");
  ++i;
  return words[i];
}

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

bool take_state_option(const std::vector<std::string>& words, std::size_t& i, StateOptions& options) {
  const std::string& option = words[i];
  std::size_t at = i;
  if (option == "--set") {
    const std::string& value = option_value(words, at);
    const auto equals = value.find('=');
    const auto token = equals == std::string::npos
                           ? std::nullopt
                           : parse_integer(value.substr(0, equals), 0, 0xFFFFFFFF);
    if (!token) throw UsageError("--set takes TOKEN=VALUE, not '" + value + "'");
    options.sets.emplace_back(static_cast<UINT32>(*token), value.substr(equals + 1));
  } else if (option == "--fail") {
    const std::string& value = option_value(words, at);
    const auto key = parse_integer(value, 1, 0xFFFFFFFF);
    if (!key) throw UsageError("--fail takes a failure key (a whole number), not '" + value + "'");
    options.fails.push_back(static_cast<FAILURE_KEY>(*key));
  } else if (option == "--ticks") {
    const std::string& value = option_value(words, at);
    const auto n = parse_integer(value, 0, panel::tick_limit);
    if (!n)
      throw UsageError("--ticks takes a whole number from 0 to " + std::to_string(panel::tick_limit) +
                       ", not '" + value + "'");
    options.ticks = static_cast<int>(*n);
  } else if (option == "--click") {
    const std::string& value = option_value(words, at);
    const auto parts = split(value, ',');
    std::optional<std::int64_t> x, y, flags = MOUSE_LEFTSINGLE;
    if (parts.size() == 2 || parts.size() == 3) {
      x = parse_integer(parts[0], -100000, 100000);
      y = parse_integer(parts[1], -100000, 100000);
      if (parts.size() == 3) flags = parse_integer(parts[2], 0, 0xFFFFFFFF);
    }
    if (!x || !y || !flags) throw UsageError("--click takes X,Y[,FLAGS], not '" + value + "'");
    options.clicks.push_back({static_cast<int>(*x), static_cast<int>(*y), static_cast<FLAGS>(*flags)});
  } else {
    return false;
  }
  i = at + 1;
  return true;
}

void apply_state(panel::Panel& panel, const std::string& alias, const StateOptions& options) {
  for (const auto& [token, value] : options.sets)
    if (auto fault = panel.variables().set(token, value)) throw UsageError("--set: " + *fault);
  for (FAILURE_KEY key : options.fails) panel.fail(key);
  panel.tick(options.ticks);
  for (const ClickOption& c : options.clicks) {
    panel.click(alias, c.x, c.y, c.flags);
    panel.tick();
  }
}

}  // namespace zavran::cli
