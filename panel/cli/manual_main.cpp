// gaugepanel_manual PAGE COMPLETION: writes gaugepanel's manual page and its bash
// completion, made from the command table, for the build to install.
#include <cstdio>
#include <exception>

#include "panel/cli/commands.h"
#include "panel/cli/manual.h"
#include "panel/core/formats/whole_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: gaugepanel_manual PAGE COMPLETION\n", stderr);
    return 2;
  }
  try {
    const auto line = zavran::cli::make_command_line();
    zavran::panel::write_file_whole(argv[1], zavran::cli::manual_page(*line));
    zavran::panel::write_file_whole(argv[2], zavran::cli::bash_completion(*line));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugepanel_manual: %s\n", e.what());
    return 2;
  }
  return 0;
}
