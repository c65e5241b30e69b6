/*
 * Folds names for comparison, makes outside text fit for messages, vets file names and reads files
 * up to a limit.
 */
#include "panel/core/text.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace zavran::panel {

std::string folded(std::string_view name) {
  std::string out(name);
  // tolower is undefined for a negative char, hence the unsigned step.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string shown_text(std::string_view text) {
  constexpr std::size_t longest = 60;
  std::string out;
  for (const char c : text.substr(0, longest)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  if (text.size() > longest) out += "...";
  return out;
}

bool is_plain_file_name(std::string_view name) {
  // Two dots are refused anywhere in the name, so a..b fails too.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

FileRead read_file_within(const std::string& path, std::size_t limit, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileRead::unreadable;
  bytes.clear();
  char buffer[65536];
  // The last, short block makes read fail, so gcount keeps its bytes from being lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > limit) return FileRead::too_large;
  }
  return in.bad() ? FileRead::unreadable : FileRead::done;
}

}  // namespace zavran::panel
