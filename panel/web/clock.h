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
  // Updates of the panel per tick of the clock, on average: 1 runs the panel
  // at updates_per_second, 0.5 at half that, 2 at twice.
  virtual double speed() const = 0;
  virtual void set_speed(double speed) = 0;
};

// The speeds the clock takes.
constexpr double slowest_speed = 1.0 / 16, fastest_speed = 16;

}  // namespace zavran::web
