// Text and file helpers shared by the panel, its variables, scenarios, panel
// files and the scene: how a name compares, how outside text is shown in a
// message, and how a whole file is read within a bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavran::panel {

// A name from a panel file as it compares, letter case aside: keys, section
// names, and the files it names, as on the simulator's file system.
std::string folded(std::string_view name);

// How reading a whole file went.
enum class FileRead { done, unreadable, too_large };

// What keeps a file that is to be read from being one, in the one wording every
// reader gives: "no such file", "is a folder, not a WHAT", "is not a regular
// file, not a WHAT" (what: "gauge module", "scenario file"); nothing when it is one.
std::optional<std::string> input_file_fault(const std::string& path, const std::string& what);

// Reads the whole file at path into bytes, giving up once it holds more than
// limit: neither a panel file nor a picture it names comes near its limit, and
// whatever else a name leads to is not read to its end.
FileRead read_file_within(const std::string& path, std::size_t limit, std::string& bytes);

// Outside text (a module's names, a file's words, the command line's arguments) as a
// message shows it on one line: control characters escaped as \n, \t, \r or \xNN
// (DEL and the C1 controls too), and bytes that are no UTF-8 as \xNN, so that
// nothing reaches a terminal as a command. Valid UTF-8 text passes as it is.
std::string escaped(std::string_view text);

// escaped, and cut to "..." beyond 60 bytes of the text, so that an error stays
// one short line.
std::string shown_text(std::string_view text);

// The length of the valid UTF-8 sequence at the start of text (1 to 4), or 0
// when it starts with a byte that begins none (overlong forms and surrogates
// are invalid too).
std::size_t utf8_sequence_length(std::string_view text);

// The nearest of candidates to word by edit distance, letter case aside, if it
// is near enough to be what was meant (a third of the word's letters, at least
// two) and is not the word itself; empty otherwise.
std::string nearest_name(std::string_view word, const std::vector<std::string>& candidates);

// Whether a name from the file may name a file beside it: not empty, no path
// separator, no drive colon, no "..", no control character.
bool is_plain_file_name(std::string_view name);

}  // namespace zavran::panel
