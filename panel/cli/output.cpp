#include "panel/cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "panel/core/formats/whole_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zavran::cli {
namespace {

// The system's reason for the fault, errno as the failing call left it; a
// write that failed earlier may have had its reason overwritten since.
std::string reason(int why) { return why ? std::strerror(why) : "a write to it failed"; }

}  // namespace

void buffer_standard_output() {
#ifdef _WIN32
  const bool terminal = _isatty(_fileno(stdout));
#else
  const bool terminal = isatty(STDOUT_FILENO);
#endif
  static char buffer[1 << 20];
  if (!terminal) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void check_standard_output() {
  int why = errno;
  errno = 0;
  std::cout.flush();  // in step with stdio: this flushes stdout as well
  if (errno) why = errno;
  if (std::cout.bad() || std::ferror(stdout)) throw panel::WriteError("cannot write standard output: " + reason(why));
}

std::optional<std::string> finish_standard_output() {
  errno = 0;
  std::cout.flush();
  int why = errno;
  if (std::fflush(stdout) != 0 && !why) why = errno;
  bool failed = std::cout.bad() || std::ferror(stdout);
  if (std::fclose(stdout) != 0) {
    failed = true;
    if (!why) why = errno;
  }
  if (!failed) return std::nullopt;
  return reason(why);
}

}  // namespace zavran::cli
