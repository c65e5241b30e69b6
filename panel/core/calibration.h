// Calibration: how the host turns an element value into a needle angle through
// the needle's table. Pure functions, no state.
#pragma once

#include <cstddef>

#include "host/gauge_host.h"

namespace zavran::panel {

// The direction from centre to point: degrees clockwise from 12 o'clock, in
// [0, 360). A point on the centre itself points up (0).
double point_direction(PIXPOINT centre, PIXPOINT point);

// The unwrapped clockwise angle for value through the table about centre:
// - each entry stands at its point's direction;
// - between two neighbouring entries the angle is interpolated in proportion to
//   the value, sweeping clockwise from the earlier entry's direction to the
//   later one's (a sweep of [0, 360); entries on one point or on one ray from
//   the centre sweep nothing, which is what makes an end stop);
// - the first entry's angle is its direction and each segment adds its sweep,
//   so multi-turn needles keep their turns;
// - values may rise or fall along the table; beyond either end the angle goes on
//   at that end segment's rate (a zero-sweep end pair is an end stop).
// A table of one entry gives that entry's direction; an empty table gives 0.
// A segment whose two values are equal holds its first entry's angle.
double calibrated_angle(PIXPOINT centre, const NONLINEARITY* table, std::size_t count,
                        double value);

// A needle's shown direction for an unwrapped angle: the angle modulo 360, in
// [0, 360).
double shown_direction(double turned);

}  // namespace zavran::panel
