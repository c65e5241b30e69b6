// The panel's clock as the routes and the publisher see it: it runs the panel
// at updates_per_second unless paused. The server keeps the time behind it.
#pragma once

namespace zavran::web {

// Updates a second of the panel's clock.
constexpr int updates_per_second = 18;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual bool paused() const = 0;
  virtual void pause() = 0;
  // Runs from now on: a clock paused for a while does not catch up.
  virtual void run() = 0;
};

}  // namespace zavran::web
