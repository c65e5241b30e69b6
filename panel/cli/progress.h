// A progress line on standard error while long work runs, redrawn in place
// ("frame 12 of 217, 0:03 elapsed, 0:45 left") and cleared when the work is
// done. Shown only where standard error is a terminal, never with --quiet.
// Work of many frames shows it at once; other work only once it has run a
// second (the environment's GAUGEPANEL_PROGRESS_AFTER=SECONDS sets another wait).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zavran::cli {

class Progress {
 public:
  enum class Start { at_once, after_a_while };

  // unit names what is counted ("frame", "line"); total how many there are.
  Progress(std::string unit, std::int64_t total, bool quiet, Start start);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // done units of the total; detail follows them ("update 1200 of 10000").
  // Drawn at most ten times a second, and always for the last unit. The time
  // left is shown where units take alike (frames), from the time they took.
  void show(std::int64_t done, const std::string& detail = "");

 private:
  using Clock = std::chrono::steady_clock;

  std::string unit_;
  std::int64_t total_;
  bool on_;
  bool estimate_;  // whether the time left is shown
  Clock::time_point started_, drawn_at_;
  Clock::duration wait_;
  std::size_t drawn_length_ = 0;  // 0: nothing drawn
};

// The "0:03" of a progress line: minutes and seconds, hours before them past an hour.
std::string clock_text(std::chrono::seconds duration);

}  // namespace zavran::cli
