// Runs the gaugepanel command as a user would, for the tests that check what it
// prints: its arguments as shell words, its standard input, and what it returns.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline Result gaugepanel(const std::string& arguments, const std::string& input = "") {
  // Files of this process's own: CTest runs the test programs side by side.
  static int calls = 0;
  const std::string stem = testing::TempDir() + "/gaugepanel_" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  const std::string in = stem + ".in", out = stem + ".out", err = stem + ".err";
  std::ofstream(in) << input;
  const std::string command =
      std::string("'") + ZAVRAN_GAUGEPANEL_PATH + "' " + arguments + " <" + in + " >" + out + " 2>" + err;
  const int raw = std::system(command.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  for (const std::string& f : {in, out, err}) std::remove(f.c_str());
  return result;
}

}  // namespace zavran::testing_support
