// The vertical speed indicator's pictures: zero at 9 o'clock, climb up and
// clockwise, descent down and anticlockwise, both ending at 30 m/s at 3 o'clock;
// and the long needle.
#include <cmath>

#include "tools/artwork/kit.h"

namespace zavran::artwork {
namespace {

// The rates the needle's table names, in m/s, with the table value that stands
// for each: 20 m/s is entered as 5118, and 30 m/s as 7679, the stop's first entry.
struct Named {
  int rate;
  double value;
};
constexpr Named named[] = {{0, 0}, {10, 2560}, {20, 5118}, {30, 7679}};

// The direction of a rate (m/s, positive climbing) on the dial: the named
// rates where the table points for them, the rates between spaced evenly, as
// the table turns the needle between its entries. The descent's 30 is its own
// stop, 0.6 degrees below the climb's.
double rate_direction(int rate) {
  const int sign = rate < 0 ? -1 : 1;
  const int size = std::abs(rate);
  auto at = [sign](const Named& n) { return table_direction("Vertical Speed Indicator", sign * n.value); };
  for (std::size_t i = 1; i < std::size(named); ++i) {
    if (size > named[i].rate) continue;
    const double from = at(named[i - 1]);
    double sweep = at(named[i]) - from;  // clockwise climbing, anticlockwise descending
    if (sign > 0 && sweep < 0) sweep += 360;
    if (sign < 0 && sweep > 0) sweep -= 360;
    const double share = double(size - named[i - 1].rate) / (named[i].rate - named[i - 1].rate);
    return std::fmod(from + sweep * share + 360, 360);
  }
  return at(named[std::size(named) - 1]);
}

// Graduations every 1 m/s to 10, every 2 m/s from 10 to 30.
bool graduated(int size) { return size <= 10 || size % 2 == 0; }
bool long_mark(int size) { return size == 0 || size == 5 || size == 10 || size == 20 || size == 30; }

void face(cairo_t* cr) {
  face_frame(cr);

  // The one long mark at 3 o'clock serves both halves: drawn across both
  // stops, so that the needle rests on it from either side.
  std::vector<double> short_marks, long_marks;
  for (int rate = -30; rate <= 30; ++rate) {
    if (!graduated(std::abs(rate))) continue;
    (long_mark(std::abs(rate)) ? long_marks : short_marks).push_back(rate_direction(rate));
  }
  graduations(cr, {.directions = short_marks, .inner = 96, .outer = 106, .width = 2});
  graduations(cr, {.directions = long_marks, .inner = 88, .outer = 106, .width = 3.5});

  const Font figures{.size = 20};
  figure(cr, "0", dial_centre, rate_direction(0), 74, figures);
  figure(cr, "30", dial_centre, rate_direction(30), 72, figures);
  for (int rate : {5, 10, 20}) {
    figure(cr, std::to_string(rate), dial_centre, rate_direction(rate), 72, figures);
    figure(cr, std::to_string(rate), dial_centre, rate_direction(-rate), 72, figures);
  }

  // Strokes from the "0" towards each "5", and the sense of each half beside them.
  line(cr, {58, 112}, {70, 92}, 2, inks::white);
  line(cr, {58, 140}, {70, 160}, 2, inks::white);
  const Font legend{.size = 12, .condensed = true};
  lettering(cr, "ПОДЬЕМ", {102, 104}, legend, inks::white);
  lettering(cr, "СПУСК", {98, 148}, legend, inks::white);
}

const Family vertical_speed{
    {.id = 0x1900, .size = full_size, .draw = face},
    long_needle(0x1903),
};

}  // namespace
}  // namespace zavran::artwork
