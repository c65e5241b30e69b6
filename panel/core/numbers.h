// Whole numbers as scenarios and command lines write them: decimal or 0x hex,
// the whole text, within the range asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zavran::panel {

std::optional<std::int64_t> parse_integer(const std::string& text, std::int64_t low, std::int64_t high);

}  // namespace zavran::panel
