// The artwork kit: the parts every instrument picture is built from (dial,
// bezel, screws, graduations, figures, lettering, the three recurring needles,
// caps and discs), and the registry through which a family file declares its
// pictures.
//
// Coordinates are the picture's own pixels: (0,0) is the centre of the top left
// pixel, x to the right, y down, so the dial centre (126,126) is the centre of
// pixel 126,126 and a needle's pivot (38,8) the centre of that pixel. Directions
// are degrees clockwise from 12 o'clock, as on the dials.
//
// Colours: pure black is see-through and is never drawn. What the instruments
// call black (dial, hub, cap) is `inks::dial_black`, a near-black that shows.
// Anything left undrawn, or covered less than half by antialiasing, is
// see-through in the finished bitmap; every other pixel takes the nearest
// colour of the bitmap's palette, and the named inks below keep their exact
// colour whenever a picture uses them.
//
// Adding a family: write tools/artwork/families/<name>.cpp with its draw
// functions and one `Family` object at namespace scope listing its pictures:
//
//   const Family tachometer{
//       {.id = 0x1700, .size = full_size, .draw = face},
//       short_needle(0x1703),
//       long_needle(0x1706),
//   };
//
// Every function here draws into the cairo context it is given and leaves the
// context's state (source, line width, font, matrix) as it found it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::artwork {

// ---------------------------------------------------------------------------
// Inks

struct Ink {
  std::uint8_t r, g, b;
  friend bool operator==(Ink, Ink) = default;
};

namespace inks {
inline constexpr Ink dial_black{16, 16, 16};     // a black dial, hub or cap
inline constexpr Ink needle_black{28, 28, 28};   // needle tails, hubs, counterweights
inline constexpr Ink dark_grey{48, 48, 50};      // discs, bands, plates
inline constexpr Ink grey{110, 110, 112};        // dimmed graduations, parts in shadow
inline constexpr Ink light_grey{170, 170, 168};  // screw heads in the light
inline constexpr Ink white{238, 238, 230};       // graduations, figures, lettering
inline constexpr Ink cream{236, 226, 192};       // needle blades (luminous paint)
inline constexpr Ink dim_white{150, 150, 144};   // the dimmer marks at a scale's start
inline constexpr Ink pure_red{255, 0, 0};        // the turning-point pixel
inline constexpr Ink red{200, 30, 24};           // arcs and handles
inline constexpr Ink yellow{230, 196, 40};       // a second scale, its lettering and lever
inline constexpr Ink orange{231, 140, 57};       // a cap over a needle's hub
inline constexpr Ink brown_grey{110, 96, 80};    // dividing lines on a plate
}  // namespace inks

// The inks above: the palette keeps each exactly wherever a picture uses it.
std::span<const Ink> named_inks();

// Sets the context's source to the ink (opaque).
void set_ink(cairo_t* cr, Ink ink);

// ---------------------------------------------------------------------------
// Geometry

struct Point {
  double x, y;
};

// The point radius pixels from centre in direction (degrees clockwise from 12).
Point along(Point centre, double direction, double radius);

struct Box {
  double x0, y0, x1, y1;  // inclusive pixel bounds: x0..x1, y0..y1
};

// `count` directions from `first`, `step` degrees apart, each in [0, 360).
std::vector<double> evenly(double first, double step, int count);

// ---------------------------------------------------------------------------
// Pictures and families

struct Size {
  int width, height;
};

inline constexpr Size full_size{251, 251};  // faces, covers, backgrounds, full-size icons
inline constexpr Point dial_centre{126, 126};

using DrawFunction = void (*)(cairo_t*);

struct Picture {
  std::uint16_t id;  // the bitmap id, also the file's name (hex)
  Size size;
  DrawFunction draw;
};

// One per family file, at namespace scope: registers that family's pictures.
struct Family {
  Family(std::initializer_list<Picture> pictures);
};

// Every registered picture, in id order. Throws std::runtime_error naming the id
// when two pictures claim one id.
std::vector<Picture> registered_pictures();

// ---------------------------------------------------------------------------
// Shapes

// A filled circle, and a filled ring between two radii.
void disc(cairo_t* cr, Point centre, double radius, Ink ink);
void ring(cairo_t* cr, Point centre, double inner, double outer, Ink ink);

// A filled band between two radii from one direction clockwise to another.
void arc_band(cairo_t* cr, Point centre, double inner, double outer, double from, double to, Ink ink);

// A stroked circular arc of the given line width, clockwise from one direction
// to another, with butt ends.
void arc_line(cairo_t* cr, Point centre, double radius, double from, double to, double width, Ink ink);

// A straight line of the given width between two points, with butt ends.
void line(cairo_t* cr, Point from, Point to, double width, Ink ink);

// One whole pixel in the ink, unsmoothed: the turning-point mark.
void pixel(cairo_t* cr, int x, int y, Ink ink = inks::pure_red);

// The flat black dial of a face.
void dial(cairo_t* cr, Point centre, double radius, Ink ink = inks::dial_black);

// A dark bevelled bezel ring: lit from the upper left, a bright lip on its outer
// edge and a shadowed step down to the dial on its inner edge.
struct Bezel {
  Point centre = dial_centre;
  double inner = 110;  // the window's radius
  double outer = 123;
};
void bezel(cairo_t* cr, const Bezel& bezel);

// A slotted screw head: a domed grey head with a dark rim and a slot across it
// at slot_direction.
void screw_head(cairo_t* cr, Point centre, double radius, double slot_direction);

// A screw head in each corner of a full-size picture, each slot turned its own
// way as a fitter would leave them.
struct CornerScrews {
  double inset = 15;  // from each edge to the screw's centre
  double radius = 10;
};
void corner_screws(cairo_t* cr, const CornerScrews& screws = {});

// A face's frame: the dial, the bezel around it and the four corner screws.
struct Face {
  Point centre = dial_centre;
  double dial_radius = 111;
  Bezel bezel = {};
  CornerScrews screws = {};
};
void face_frame(cairo_t* cr, const Face& face = {});

// A round cap over needle hubs: a slightly domed disc with a darker rim.
void cap(cairo_t* cr, Point centre, double diameter, Ink ink);

// ---------------------------------------------------------------------------
// Graduations

// Marks along the rays from centre in the given directions, each from radius
// inner to radius outer and width pixels wide, square-ended.
struct Graduations {
  Point centre = dial_centre;
  std::span<const double> directions;
  double inner = 0;
  double outer = 0;
  double width = 2;
  Ink ink = inks::white;
};
void graduations(cairo_t* cr, const Graduations& marks);

// ---------------------------------------------------------------------------
// Figures and lettering (UTF-8; Cyrillic welcome)

struct Font {
  double size = 20;  // the em size in pixels
  bool bold = true;
  bool condensed = false;  // the narrow face, for lettering across a dial
};

// The ink extents of text as it would be set: width and height in pixels.
struct Extent {
  double width, height;
};
Extent measure(cairo_t* cr, std::string_view text, const Font& font);

// Straight lettering whose ink is centred on `centre`.
void lettering(cairo_t* cr, std::string_view text, Point centre, const Font& font, Ink ink);

// The lettering a picture sets (words and figures alike), each with the pixels
// its ink covers at least half, in the picture's pixel space: what the tests
// of the pictures read to know where each word stands.
struct Word {
  std::string text;
  std::vector<std::pair<int, int>> pixels;  // (x, y)
};
std::vector<Word> words_of(const Picture& picture);

// Straight lettering scaled down where needed so that its ink fits the box,
// centred in it.
void lettering_in(cairo_t* cr, std::string_view text, Box box, const Font& font, Ink ink);

// A figure set upright with its ink centred radius pixels from centre in
// direction: the figures inside a dial's scale.
void figure(cairo_t* cr, std::string_view text, Point centre, double direction, double radius, const Font& font,
            Ink ink = inks::white);

// ---------------------------------------------------------------------------
// The recurring needles, each lying along +x from its pivot, tip at the right.

struct NeedleShape {
  Size size;
  Point pivot;
  Point tip;  // the last pixel of the tip
};

// Counterweight, bar, hub on (38,8), cream blade 5 high from x = 62, a 3-high
// white tip ending at (141,8): 103 pixels from the pivot.
inline constexpr NeedleShape long_needle_shape{{142, 17}, {38, 8}, {141, 8}};
// Hub 17 across on (25,9), a short tail to the left edge, a cream leaf-shaped
// blade from x = 39, widest (13) near x = 75, its point at (96,9): 71 pixels.
inline constexpr NeedleShape short_needle_shape{{97, 19}, {25, 9}, {96, 9}};
// A near-black bar 15 high from x = 2 with a counterweight disc near (14,12) and
// the hub disc on (51,12), both 24 across; a white blade shaded grey at its
// edges from x = 72 to 135, tapering to a 3-high tip ending at (149,12): 98 pixels.
inline constexpr NeedleShape broad_needle_shape{{150, 25}, {51, 12}, {149, 12}};

void draw_long_needle(cairo_t* cr);
void draw_short_needle(cairo_t* cr);
void draw_broad_needle(cairo_t* cr);

// The needle pictures under a family's id: each id holds its own copy.
Picture long_needle(std::uint16_t id);
Picture short_needle(std::uint16_t id);
Picture broad_needle(std::uint16_t id);

// ---------------------------------------------------------------------------
// Directions from a gauge's own records

// The shown direction (degrees clockwise from 12, [0, 360)) for value through a
// calibration table about centre, as the host turns a needle.
double table_direction(PIXPOINT centre, std::span<const NONLINEARITY> table, double value);

// The gauge of that name in the gauge table linked into this program. Throws
// std::runtime_error when there is none.
const GAUGEHDR& linked_gauge(const std::string& name);

// The shown direction (degrees clockwise from 12, [0, 360)) for value through
// the calibration table of the named gauge's needle (the first on its tree
// unless `needle` counts on), as linked into this program. Throws
// std::runtime_error when the gauge or that needle is not there.
double table_direction(const std::string& gauge_name, double value, int needle = 0);

}  // namespace zavran::artwork
