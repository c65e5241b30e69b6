/*
 * Compares and suggests names, makes outside text fit for messages, and checks and reads files.
 * One escaping loop serves both message forms, moving through the text by the length the UTF-8
 * check gives each sequence; the forms differ in their byte limit and in marking a cut.
 */
#include "panel/core/formats/text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace zavran::panel {

std::string folded(std::string_view name) {
  std::string out(name);
  // tolower is undefined for negative values, which bytes from 0x80 up are where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  // Narrowed below for four lead bytes: E0 9F BF would spell U+07FF, which fits in two bytes, so
  // after E0 the range starts at A0.
  unsigned low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 are left out because they could only spell ASCII in two bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text gives 0 and is not read
  // past.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

namespace {

void append_byte_escape(std::string& out, unsigned char byte) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

// Escapes text into out, stopping before the sequence that would pass limit
// bytes of the text; returns how many bytes of the text were taken.
std::size_t append_escaped(std::string& out, std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text.substr(i));
    // The limit counts bytes of the text, not of the output, and no sequence is split: with a
    // limit of 60, three bytes starting at 58 are left out and 58 is returned.
    if (i + std::max<std::size_t>(length, 1) > limit) break;
    const auto lead = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F. They are valid UTF-8, so they must be caught
    // before the branch that copies sequences unchanged.
    const bool c1_control = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 1 && lead >= 0x20 && lead != 0x7F) {
      out += text[i];
    } else if (length == 1 && (lead == '\n' || lead == '\t' || lead == '\r')) {
      out += lead == '\n' ? "\\n" : lead == '\t' ? "\\t" : "\\r";
    } else if (length == 1 || length == 0) {
      append_byte_escape(out, lead);
    } else if (c1_control) {
      append_byte_escape(out, lead);
      append_byte_escape(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, length));
    }
    // An invalid byte has length 0 but still moves on by one, or the loop would not end.
    i += std::max<std::size_t>(length, 1);
  }
  return i;
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text, text.size());
  return out;
}

std::string shown_text(std::string_view text) {
  constexpr std::size_t longest = 60;
  std::string out;
  // Fewer bytes taken than given means a cut, so a text of exactly 60 bytes gets no dots.
  if (append_escaped(out, text, longest) < text.size()) out += "...";
  return out;
}

std::string nearest_name(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string w = folded(word);
  const auto distance = [&w](const std::string& candidate) {
    const std::string c = folded(candidate);
    // One row of the edit distance table, overwritten for each letter of w: row[j] is the cost of
    // turning the letters so far into the first j of c.
    std::vector<std::size_t> row(c.size() + 1);
    for (std::size_t j = 0; j <= c.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= w.size(); ++i) {
      // Keeps the upper left cell, which the row loses as it is overwritten.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= c.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (w[i - 1] != c[j - 1])});
        diagonal = above;
      }
    }
    return row[c.size()];
  };
  // A word of 5 letters allows 2 edits, one of 12 allows 4.
  const std::size_t near_enough = std::max<std::size_t>(2, w.size() / 3);
  std::string best;
  std::size_t best_distance = near_enough + 1;
  for (const std::string& candidate : candidates) {
    if (candidate == word) continue;  // a suggestion is never the word given
    const std::size_t d = distance(candidate);
    // A distance equal to the word's length could mean that every letter was replaced, so "ab"
    // does not suggest "xy". On a tie the earlier candidate stays.
    if (d < best_distance && d < w.size()) best = candidate, best_distance = d;
  }
  return best;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // The cast keeps UTF-8 bytes, negative where char is signed, from passing as control characters.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20; });
}

std::optional<std::string> input_file_fault(const std::string& path, const std::string& what) {
  std::error_code error;
  // Links are followed, so a link to a regular file passes.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_regular_file(status)) return std::nullopt;
  if (!std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "is a folder, not a " + what;
  return "is not a regular file, not a " + what;
}

FileRead read_file_within(const std::string& path, std::size_t limit, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileRead::unreadable;
  bytes.clear();
  char buffer[65536];
  // The last, short block makes read fail yet still delivers bytes, which gcount reports.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    // By now bytes may exceed limit by up to one buffer, and it keeps what was read.
    if (bytes.size() > limit) return FileRead::too_large;
  }
  // Reaching the end also sets the fail state, so only bad() tells a read error from a finished
  // file.
  return in.bad() ? FileRead::unreadable : FileRead::done;
}

}  // namespace zavran::panel
