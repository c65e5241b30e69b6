// The manual page (gaugepanel.1) and the bash completion of gaugepanel, made
// at build time from the command table by gaugepanel_manual (manual_main.cpp):
// the page from the same help pages --help prints, the completion from the
// same commands and options, so that neither can say what the program does not.
#pragma once

#include <string>

#include "panel/cli/commands.h"

namespace zavran::cli {

// The manual page in the man macros: every command's help, the module's
// places, the environment and the exit statuses.
std::string manual_page(const CommandLine& line);

// A bash script that completes gaugepanel's commands, their options, the
// files options take and the module's gauge names.
std::string bash_completion(const CommandLine& line);

}  // namespace zavran::cli
