// Runs the gaugepanel command as a user would, for the tests that check what it
// prints: its arguments as shell words, its standard input, and what it returns;
// or on a terminal of its own, as a person at a terminal runs it.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace zavran::testing_support {

struct Result {
  int status;
  std::string out, err;
};

// The command line that runs gaugepanel with the arguments (shell words).
inline std::string gaugepanel_command(const std::string& arguments) {
  return std::string("'") + ZAVRAN_GAUGEPANEL_PATH + "' " + arguments;
}

// Runs it with the input on standard input; standard output goes to a file
// read back into out, or to output_to (such as /dev/full) when one is given.
inline Result gaugepanel(const std::string& arguments, const std::string& input = "", const std::string& output_to = "") {
  // Files of this process's own: CTest runs the test programs side by side.
  static int calls = 0;
  const std::string stem = testing::TempDir() + "/gaugepanel_" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  const std::string in = stem + ".in", out = stem + ".out", err = stem + ".err";
  std::ofstream(in) << input;
  const std::string command =
      gaugepanel_command(arguments) + " <" + in + " >" + (output_to.empty() ? out : output_to) + " 2>" + err;
  const int raw = std::system(command.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  for (const std::string& f : {in, out, err}) std::remove(f.c_str());
  return result;
}

// Runs the shell command line with a terminal of its own for standard input,
// output and error (redirections in the line send some elsewhere); returns its
// status and, in out, everything written to the terminal. The terminal turns
// "\n" into "\r\n".
inline Result on_a_terminal(const std::string& command_line) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command_line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Result result{-1, "", ""};
  if (child < 0) return result;
  // Read until every holder of the terminal has closed it (the read then fails).
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  close(terminal);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace zavran::testing_support
