// A clock that never runs on its own, for driving serve's session and
// publisher without a network: the test ticks the session itself.
#pragma once

#include "panel/web/clock.h"

namespace zavran::web {

class StoppedClock : public Clock {
 public:
  bool paused() const override { return true; }
  void pause() override {}
  void run() override {}
  double speed() const override { return 1; }
  void set_speed(double) override {}
};

}  // namespace zavran::web
