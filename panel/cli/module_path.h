// Where gaugepanel finds its module when --module names none: ZAVRAN.gau beside
// the program, as a build or an unpacked release has it; else the one an
// install put beside it (PREFIX/lib/zavran/ZAVRAN.gau for PREFIX/bin/gaugepanel),
// found from where the program is, so that an install under any prefix or
// DESTDIR finds its own.
#pragma once

#include <string>

namespace zavran::cli {

// The first of the two that is there; beside the program when neither is, so
// that the error names the usual place.
std::string default_module_path();

// The two places, as the help and the manual page give them.
std::string default_module_text();

}  // namespace zavran::cli
