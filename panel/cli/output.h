// Standard output, checked: a command whose output did not reach its place
// (a full disk, a closed pipe's reader gone, a device that refuses it) fails
// with status 2 and one line naming standard output and the system's reason.
#pragma once

#include <optional>
#include <string>

namespace zavran::cli {

// Holds standard output in a buffer of a megabyte where it goes to a file or a
// pipe (a terminal keeps it by the line): a command's answer is then written
// as the command ends, where a fault is reported with its reason. What
// streams (a scenario's shows) is flushed as it is made and checked as it goes.
// Called before anything is written.
void buffer_standard_output();

// Flushes standard output and throws panel::WriteError ("cannot write standard
// output: No space left on device") when a write to it has failed. Called
// right after a command writes, while the system's reason is at hand: the
// caller clears errno before it writes.
void check_standard_output();

// Flushes and closes standard output as the program ends; the reason when a
// write to it, the flush or the close failed.
std::optional<std::string> finish_standard_output();

}  // namespace zavran::cli
