/*
 * Draws one status line over itself with carriage returns and blanks it when the object goes out
 * of scope. The constructor settles whether to draw at all, how long to hold back and whether to
 * estimate the time left. Each later show checks those choices, then the time since the last
 * drawing. The widest line drawn so far is what both redrawing and clearing rely on.
 */
#include "panel/cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "panel/core/formats/numbers.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zavran::cli {
namespace {

bool standard_error_is_a_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr));
#else
  return isatty(STDERR_FILENO);
#endif
}

// How long work that may end quickly runs before its progress shows.
std::chrono::steady_clock::duration wait_before_showing() {
  const char* setting = std::getenv("GAUGEPANEL_PROGRESS_AFTER");
  const auto seconds = setting ? panel::parse_real(setting).value : std::nullopt;
  // An unset, unreadable or out-of-range setting falls back to one second; the upper bound also
  // keeps the conversion below within the clock's range.
  if (!seconds || *seconds < 0 || *seconds > 3600) return std::chrono::seconds(1);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*seconds));
}

}  // namespace

// 65 seconds give 1:05, 3599 give 59:59 and 3725 give 1:02:05.
std::string clock_text(std::chrono::seconds duration) {
  const long long s = duration.count();
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

Progress::Progress(std::string unit, std::int64_t total, bool quiet, Start start)
    : unit_(std::move(unit)),
      total_(total),
      on_(!quiet && standard_error_is_a_terminal()),
      estimate_(start == Start::at_once),
      started_(Clock::now()),
      wait_(start == Start::at_once ? Clock::duration::zero() : wait_before_showing()) {}

Progress::~Progress() {
  // The line cleared, so that what follows starts on a clean one.
  if (drawn_length_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_length_), "");
}

void Progress::show(std::int64_t done, const std::string& detail) {
  if (!on_) return;
  const Clock::time_point now = Clock::now();
  const Clock::duration elapsed = now - started_;
  if (elapsed < wait_) return;
  // The first drawing and the last unit pass this limit, but neither passes the wait above.
  if (drawn_length_ && done < total_ && now - drawn_at_ < std::chrono::milliseconds(100)) return;
  drawn_at_ = now;
  std::string line = unit_ + " " + std::to_string(done) + " of " + std::to_string(total_);
  if (!detail.empty()) line += ", " + detail;
  line += ", " + clock_text(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) + " elapsed";
  if (estimate_ && done > 0) {
    // Multiplied before dividing, since the clock's ticks are whole numbers: 12 of 217 after 3
    // seconds leaves 3 * 205 / 12, shown as 0:51.
    const auto left = elapsed * (total_ - done) / done;
    line += ", " + clock_text(std::chrono::duration_cast<std::chrono::seconds>(left)) + " left";
  }
  // Padded over what the line held before: no terminal control but the carriage return.
  const std::size_t length = line.size();
  if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  // Keeps the widest length, measured before padding, so the destructor blanks everything ever
  // drawn.
  drawn_length_ = std::max(drawn_length_, length);
}

}  // namespace zavran::cli
