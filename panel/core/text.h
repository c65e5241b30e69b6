// Text and file helpers shared by the panel, its variables, scenarios, panel
// files and the scene: how a name compares, how outside text is shown in a
// message, and how a whole file is read within a bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zavran::panel {

// A name from a panel file as it compares, letter case aside: keys, section
// names, and the files it names, as on the simulator's file system.
std::string folded(std::string_view name);

// How reading a whole file went.
enum class FileRead { done, unreadable, too_large };

// Reads the whole file at path into bytes, giving up once it holds more than
// limit: neither a panel file nor a picture it names comes near its limit, and
// whatever else a name leads to is not read to its end.
FileRead read_file_within(const std::string& path, std::size_t limit, std::string& bytes);

// Text from a file or the command line as a message shows it: control characters as '?', and
// anything beyond 60 bytes cut to "...", so that an error stays one short line.
std::string shown_text(std::string_view text);

// Whether a name from the file may name a file beside it: not empty, no path
// separator, no drive colon, no "..", no control character.
bool is_plain_file_name(std::string_view name);

}  // namespace zavran::panel
