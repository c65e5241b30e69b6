// The pictures in res/, measured from their pixels: the file format and palette
// rules, that the generator reproduces them byte for byte, the needles' hubs,
// tips and parts, every face's graduations, the altimeter disc's arrow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <set>

#include "panel/core/formats/bmp.h"
#include "panel/core/run/calibration.h"
#include "tests/support/artwork_pixels.h"
#include "tools/artwork/generator.h"
#include "tools/artwork/kit.h"
#include "tools/artwork/render.h"

namespace zavran::artwork {
namespace {

using namespace pixels;

// Reads four bytes with the lowest first, as a BMP file stores its numbers. The top byte is
// widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The caller makes sure that at + 3 is inside the file.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// ---------------------------------------------------------------------------
// Files and format

TEST(Artwork, GeneratorReproducesResByteForByte) {
  // One drawing serves both halves of the test: its bytes are held against the bitmaps, and the
  // same list goes to resource_script, so script and pictures must agree with one another.
  const std::vector<Output> drawn = draw_all();
  std::set<std::string> expected;
  for (const Output& o : drawn) {
    expected.insert(o.file_name);
    EXPECT_TRUE(file_bytes(res / o.file_name) == o.bytes) << o.file_name << " differs from a fresh drawing";
  }
  std::set<std::string> present;
  // Comparing the two sets of names catches what the byte comparison cannot: a bitmap left in res/
  // that the generator no longer draws. Other files, such as the resource script, are passed over.
  for (const auto& entry : std::filesystem::directory_iterator(res))
    if (entry.path().extension() == ".bmp") present.insert(entry.path().filename().string());
  EXPECT_EQ(present, expected);

  const Bytes rc = file_bytes(res / "zavran.rc");
  EXPECT_EQ(std::string(rc.begin(), rc.end()), resource_script(drawn));
}

TEST(Artwork, ResourceScriptNamesEveryBitmapAndTheVersionRecord) {
  const Bytes bytes = file_bytes(res / "zavran.rc");
  const std::string rc(bytes.begin(), bytes.end());
  EXPECT_NE(rc.find("LANGUAGE 0x09, 0x01\n"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(res)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".bmp") continue;
    EXPECT_NE(rc.find("0x" + name.substr(0, 4) + " BITMAP \"" + name + "\"\n"), std::string::npos) << name;
  }
  // The @...@ marks are looked for literally: the script in res/ is a template whose version
  // numbers are still to be filled in, so it must not hold finished numbers here.
  for (const char* line :
       {"1 VERSIONINFO\n", "FILEVERSION @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0\n",
        "PRODUCTVERSION @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0\n", "FILETYPE 0x2\n",
        "BLOCK \"040904b0\"", "VALUE \"FileDescription\", \"FS2000 Gauge for CFS2\"",
        "VALUE \"FileVersion\", \"@PROJECT_VERSION@\"", "VALUE \"ProductVersion\", \"@PROJECT_VERSION@\"",
        "VALUE \"Translation\", 0x0409, 0x04b0"})
    EXPECT_NE(rc.find(line), std::string::npos) << line;
}

TEST(Artwork, EveryBitmapIsAnUncompressedEightBitDibWithItsStatedSize) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(res)) {
    if (entry.path().extension() != ".bmp") continue;
    ++seen;
    const std::string name = entry.path().filename().string();
    const auto id = static_cast<std::uint16_t>(std::stoul(name.substr(0, 4), nullptr, 16));
    const Bytes b = file_bytes(entry.path());
    // 1078 is 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes. This
    // has to be an ASSERT, because the reads below use fixed offsets in that range without
    // checking them.
    ASSERT_GE(b.size(), 1078u) << name;
    const Size size = stated_size(id);
    // Rows are padded to a multiple of 4 bytes: a width of 142 gives 144, one of 97 gives 100, and
    // a width already divisible by 4 stays as it is.
    const std::uint32_t stride = (static_cast<std::uint32_t>(size.width) + 3) & ~3u;

    EXPECT_EQ(b[0], 'B') << name;
    EXPECT_EQ(b[1], 'M') << name;
    EXPECT_EQ(u32(b, 2), b.size()) << name;
    EXPECT_EQ(u32(b, 10), 1078u) << name << ": rows right after all 256 palette entries";
    EXPECT_EQ(u32(b, 14), 40u) << name << ": BITMAPINFOHEADER";
    // Width and height are signed in the format, and a negative height would mean rows stored from
    // the top down. The cast keeps the sign, so such a file fails here.
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, 18)), size.width) << name;
    EXPECT_EQ(static_cast<std::int32_t>(u32(b, 22)), size.height) << name << ": positive, bottom-up";
    EXPECT_EQ(b[28] | (b[29] << 8), 8) << name;
    EXPECT_EQ(u32(b, 30), 0u) << name << ": uncompressed";
    EXPECT_EQ(u32(b, 34), stride * size.height) << name;
    EXPECT_EQ(u32(b, 46), 256u) << name << ": all 256 palette entries";
    // Nothing may follow the last row. A needle of 97 by 19 has rows of 100 bytes, so its file is
    // 1078 + 1900 = 2978 bytes long.
    EXPECT_EQ(b.size(), 1078 + stride * size.height) << name;
    // The pad bytes that bring each row to a multiple of 4.
    for (int row = 0; row < size.height; ++row)
      for (std::uint32_t x = static_cast<std::uint32_t>(size.width); x < stride; ++x)
        EXPECT_EQ(b[1078 + row * stride + x], 0) << name << " row " << row;
  }
  // Without this the test would pass on a directory with no bitmaps, where the loop checks
  // nothing.
  EXPECT_GT(seen, 0);
}

TEST(Artwork, IndexZeroIsTheOnlyPureBlackAndEveryCornerIsSeeThrough) {
  for (const auto& entry : std::filesystem::directory_iterator(res)) {
    if (entry.path().extension() != ".bmp") continue;
    const std::string name = entry.path().filename().string();
    const panel::Bitmap b = panel::read_bitmap(file_bytes(entry.path()));
    EXPECT_EQ(b.palette[0], 0u) << name;
    // All 255 other entries are checked, used by a pixel or not. If a second entry were pure
    // black, a colour of 0 would no longer tell that a pixel is see-through.
    for (int i = 1; i < 256; ++i) EXPECT_NE(b.palette[i], 0u) << name << " palette entry " << i;
    const int right = b.width - 1, bottom = b.height - 1;
    for (auto [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}})
      EXPECT_EQ(b.at(x, y), 0) << name << " corner " << x << "," << y;
  }
}

TEST(Artwork, RecurringNeedlesAreTheSameBytesUnderEveryId) {
  // Each group is held against its first id. When one of these needles is redrawn, all ids of its
  // group must change together or this fails.
  const std::vector<std::vector<std::uint16_t>> groups = {
      {0x1103, 0x1203, 0x1303, 0x1706, 0x1903}, {0x1106, 0x1703}, {0x1403, 0x1503, 0x1603, 0x1803, 0x1806}};
  for (const auto& group : groups)
    for (std::uint16_t id : group)
      EXPECT_TRUE(file_bytes(res / (hex4(id) + ".bmp")) == file_bytes(res / (hex4(group[0]) + ".bmp")))
          << hex4(id) << " differs from " << hex4(group[0]);
}

TEST(Artwork, TurningPointsArePureRedPixelsOnTheirCentres) {
  for (std::uint16_t id : {0x1100, 0x1200}) {
    const panel::Bitmap b = picture(id);
    // Counting over the whole picture and testing the centre belong together: a count of one with
    // red at (126, 126) proves that no other pixel has the marker's colour.
    int red = 0;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) red += b.colour(x, y) == 0xFF0000;
    EXPECT_EQ(b.colour(126, 126), 0xFF0000u) << hex4(id);
    EXPECT_EQ(red, 1) << hex4(id) << ": one pure red pixel";
  }
}

// ---------------------------------------------------------------------------
// The palette reduction

struct Pixels {
  int width, height;
  std::vector<std::uint32_t> words;  // cairo's premultiplied ARGB
  // A view of the words in the byte layout index_pixels takes, without a copy. It holds only while
  // this object lives and its words are not added to or removed.
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4};
  }
};

TEST(PaletteReduction, HalfCoveredPixelsShowAndLessThanHalfAreSeeThrough) {
  struct Case {
    const char* name;
    std::uint32_t word;
    bool shown;
    std::uint32_t colour;  // when shown
  };
  // Colours are premultiplied, so a half-covered pixel must be divided by its alpha to get its own
  // colour back: 0x80404040 has channels of 64 at alpha 128, and 64 * 255 / 128 = 127.5 gives
  // 0x80. The two white cases stand on either side of the limit, alpha 127 and 128. Opaque black
  // moves to 0x010101 because index 0, the pure black, means see-through.
  const Case cases[] = {
      {"transparent", 0x00000000, false, 0},
      {"alpha 127 of white", 0x7F7F7F7F, false, 0},
      {"alpha 128 of white", 0x80808080, true, 0xFFFFFF},
      {"opaque red", 0xFFFF0000, true, 0xFF0000},
      {"half-covered grey keeps its colour", 0x80404040, true, 0x808080},
      {"opaque pure black shows as near-black", 0xFF000000, true, 0x010101},
  };
  for (const Case& c : cases) {
    const Pixels p{1, 1, {c.word}};
    const Indexed out = index_pixels(1, 1, p.bytes(), 4);
    EXPECT_EQ(out.indices[0] != 0, c.shown) << c.name;
    // A see-through pixel has index 0 and no colour of its own to compare.
    if (!c.shown) continue;
    const Ink ink = out.palette[out.indices[0]];
    EXPECT_EQ((std::uint32_t{ink.r} << 16) | (ink.g << 8) | ink.b, c.colour) << c.name;
  }
}

TEST(PaletteReduction, BeyondTwoHundredFiftyFiveColoursNamedInksStayExact) {
  // 4096 shades, one pure red pixel among them.
  Pixels p{64, 64, {}};
  // The 12 bits of i become the high four bits of red, green and blue, so all 4096 words differ.
  // For i = 1000 (0x3E8) red is 0x80, green 0xE0 and blue 0x30. No channel goes above 0xF0, so the
  // pure red set below occurs once only.
  for (int i = 0; i < 64 * 64; ++i)
    p.words.push_back(0xFF000000u | ((i & 0xF) << 20) | (((i >> 4) & 0xF) << 12) | ((i >> 8) << 4));
  p.words[1000] = 0xFFFF0000;
  // Reduced twice from the same input, so that a result depending on anything but the pixels would
  // show. The byte-for-byte comparison of res/ with a fresh drawing rests on this.
  const Indexed a = index_pixels(64, 64, p.bytes(), 64 * 4);
  const Indexed b = index_pixels(64, 64, p.bytes(), 64 * 4);
  EXPECT_EQ(a.indices, b.indices) << "the same pixels, the same result";
  const Ink red = a.palette[a.indices[1000]];
  // One pixel in 4096 carries hardly any weight in a reduction by frequency, yet it must come out
  // exact: the turning points on the faces are single pixels of this red.
  EXPECT_EQ(red, inks::pure_red);
  for (std::size_t i = 0; i < a.indices.size(); ++i) {
    ASSERT_NE(a.indices[i], 0) << "pixel " << i << " is opaque";
    const Ink got = a.palette[a.indices[i]];
    const std::uint32_t want = p.words[i];
    // The differences of the three channels are added, so 60 is the limit for their sum and not
    // for each. The words can be compared directly because they are opaque, where premultiplying
    // changes nothing.
    const int error =
        std::abs(got.r - channel(want, 16)) + std::abs(got.g - channel(want, 8)) + std::abs(got.b - channel(want, 0));
    EXPECT_LT(error, 60) << "pixel " << i;
  }
}

// ---------------------------------------------------------------------------
// Needles

// Each needle as stated: size, pivot, tip, where its light blade begins on the
// centre row, and its discs (counterweight and hub, or the hub alone).
struct NeedleCase {
  std::uint16_t id;
  int width, height;
  PIXPOINT pivot, tip;
  int length;       // tip from pivot
  int blade_from;   // the first light column on the centre row
  int disc_height;  // a dark column at least this high is part of a disc
  int discs;
};

// In all three kinds the tip lies in the last column (141 of 142 here) and on the pivot's row, and
// the length is tip minus pivot: 141 - 38 = 103. The tests below use the pivot's row as the centre
// row and depend on this.
constexpr NeedleCase long_case(std::uint16_t id) { return {id, 142, 17, {38, 8}, {141, 8}, 103, 62, 15, 2}; }
constexpr NeedleCase short_case(std::uint16_t id) { return {id, 97, 19, {25, 9}, {96, 9}, 71, 39, 15, 1}; }
constexpr NeedleCase broad_case(std::uint16_t id) { return {id, 150, 25, {51, 12}, {149, 12}, 98, 72, 21, 2}; }

const NeedleCase needles[] = {
    long_case(0x1103), long_case(0x1203),  long_case(0x1303),  long_case(0x1706),
    long_case(0x1903), short_case(0x1106), short_case(0x1703), broad_case(0x1503),
};

TEST(Needles, KitShapesAreTheStatedOnes) {
  const std::pair<NeedleShape, NeedleCase> shapes[] = {
      {long_needle_shape, long_case(0)}, {short_needle_shape, short_case(0)}, {broad_needle_shape, broad_case(0)}};
  // The id of 0 is not used here, as only the geometry is compared and no picture is loaded.
  for (const auto& [shape, stated] : shapes) {
    EXPECT_EQ(shape.size.width, stated.width);
    EXPECT_EQ(shape.size.height, stated.height);
    EXPECT_EQ(shape.pivot.x, stated.pivot.x);
    EXPECT_EQ(shape.pivot.y, stated.pivot.y);
    EXPECT_EQ(shape.tip.x, stated.tip.x);
    EXPECT_EQ(shape.tip.y, stated.tip.y);
    // Checks the table above against itself: the stated length has to agree with the stated pivot
    // and tip.
    EXPECT_EQ(stated.tip.x - stated.pivot.x, stated.length);
  }
}

TEST(Needles, HubSitsOnThePivot) {
  for (const NeedleCase& n : needles) {
    const panel::Bitmap b = picture(n.id);
    // The discs: runs of columns whose dark pixels stand at least disc_height high.
    std::vector<std::pair<int, int>> discs;
    for (int x = 0; x < b.width; ++x) {
      int count = 0;
      // The index is tested as well as the colour, because see-through pixels have the palette's
      // pure black and would otherwise count as dark.
      for (int y = 0; y < b.height; ++y) count += b.at(x, y) != 0 && dark(b.colour(x, y));
      if (count < n.disc_height) continue;
      // A column next to the last run extends it and any other starts a new one, so each disc ends
      // up as one pair of first and last column.
      if (!discs.empty() && discs.back().second == x - 1) discs.back().second = x;
      else discs.push_back({x, x});
    }
    ASSERT_EQ(static_cast<int>(discs.size()), n.discs) << hex4(n.id);
    // Columns were scanned from the left and the needle points right, so the last run is the hub,
    // with a counterweight, if there is one, before it. The ASSERT above guarantees that a run
    // exists.
    const auto hub = discs.back();
    EXPECT_NEAR((hub.first + hub.second) / 2.0, n.pivot.x, 1.0) << hex4(n.id);

    // Up and down the pivot's column the hub reaches equally far.
    int top = b.height, bottom = -1;
    for (int y = 0; y < b.height; ++y)
      if (b.at(n.pivot.x, y) != 0) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_NEAR((top + bottom) / 2.0, n.pivot.y, 1.0) << hex4(n.id);
  }
}

TEST(Needles, TipEndsOnTheStatedPointInTheLight) {
  for (const NeedleCase& n : needles) {
    const panel::Bitmap b = picture(n.id);
    int rightmost = -1;
    for (int x = 0; x < b.width; ++x)
      for (int y = 0; y < b.height; ++y)
        if (b.at(x, y) != 0) rightmost = std::max(rightmost, x);
    EXPECT_EQ(rightmost, n.tip.x) << hex4(n.id);
    EXPECT_NE(b.at(n.tip.x, n.tip.y), 0) << hex4(n.id);
    EXPECT_TRUE(light(b.colour(n.tip.x, n.tip.y))) << hex4(n.id);
    // The tip's column is centred on the centre row.
    int top = b.height, bottom = -1;
    for (int y = 0; y < b.height; ++y)
      if (b.at(n.tip.x, y) != 0) top = std::min(top, y), bottom = std::max(bottom, y);
    // Half a pixel is allowed because a column with an even number of rows has its middle between
    // two of them: rows 8 and 9 give 8.5 against a centre row of 8.
    EXPECT_NEAR((top + bottom) / 2.0, n.tip.y, 0.5) << hex4(n.id);
  }
}

TEST(Needles, DarkFromTheLeftEdgeToTheBladeAndLightFromThereToTheTip) {
  for (const NeedleCase& n : needles) {
    const panel::Bitmap b = picture(n.id);
    const int y = n.pivot.y;
    int first = 0;
    while (b.at(first, y) == 0) ++first;
    EXPECT_LE(first, 2) << hex4(n.id) << ": the tail reaches the left end";
    // The change from dark to light is exact to the column: on the long needle column 61 must
    // still be dark and column 62 already light.
    for (int x = first; x < n.blade_from; ++x) EXPECT_TRUE(dark(b.colour(x, y))) << hex4(n.id) << " x " << x;
    for (int x = n.blade_from; x <= n.tip.x; ++x) EXPECT_TRUE(light(b.colour(x, y))) << hex4(n.id) << " x " << x;
  }
}

// ---------------------------------------------------------------------------
// Faces: graduations measured on a band of radii about the dial's centre

// Piecewise-linear directions between stated ones, turning clockwise (or, for
// the mirrored half of a scale, anticlockwise) from each to the next.
struct Stated {
  double at, direction;
};
// Uses the first segment that ends at or after `at`, and the last segment for values beyond the
// end. The `at` values must rise strictly, or the division fails. A negative sweep gains 360 to
// cross the top: from 245.2 at 300 to 13.9 at 800 is 128.7 degrees clockwise, so 400 lies a fifth
// of the way, at 270.94. Anticlockwise the sweep is measured the other way round and then negated;
// adding 720 keeps the remainder positive.
double between(std::initializer_list<Stated> stated, double at, bool clockwise = true) {
  const Stated* s = stated.begin();
  for (std::size_t i = 1; i < stated.size(); ++i) {
    const Stated a = s[i - 1], b = s[i];
    if (at > b.at && i + 1 < stated.size()) continue;
    double sweep = clockwise ? b.direction - a.direction : a.direction - b.direction;
    if (sweep < 0) sweep += 360;
    if (!clockwise) sweep = -sweep;
    return std::fmod(a.direction + sweep * (at - a.at) / (b.at - a.at) + 720, 360);
  }
  // Reached only with a single stated entry, whose direction then holds for every value. The list
  // must not be empty.
  return s[0].direction;
}

struct Scale {
  std::vector<double> all;  // every graduation
  std::vector<double> long_ones;
};

// One graduation every 200 rpm where the short needle's table points: a
// hair closer than 7.2 degrees, its turn being 359.49 degrees per 10000 rpm.
Scale tachometer_scale() {
  // Mark i stands at i * 7.1898 degrees, the last at 352.3, which leaves a gap of 7.7 degrees
  // before the zero mark. Every fifth is long, one for each 1000 rpm.
  Scale s;
  for (int i = 0; i < 50; ++i) {
    const double d = i * 359.49 / 50;
    s.all.push_back(d);
    if (i % 5 == 0) s.long_ones.push_back(d);
  }
  return s;
}

// Every 20 where the needle's table (825 and 2204 at 300 and 800, 4408 at
// 1600, 2.755 host units to a unit of the dial) points for that reading.
Scale manifold_scale() {
  Scale s;
  for (int reading = 300; reading <= 1600; reading += 20) {
    const double d = between({{300, 245.2}, {800, 13.9}, {1600, 219.5}}, reading);
    s.all.push_back(d);
    if (reading % 100 == 0) s.long_ones.push_back(d);
  }
  return s;
}

// Every 10 km/h where the needle's stated table points for that speed; the
// long ones also as the dial states them.
Scale airspeed_scale() {
  // The host's table counts in knots, hence the division by 1.852 below. Both ends have two
  // entries with the same point: 80 km/h is 43.196 and falls between the first two, and 800 km/h
  // is 431.97, just short of the fourth.
  const NONLINEARITY table[] = {{.pt = {158, 33}, .value = 43.1},
                                {.pt = {158, 33}, .value = 43.2},
                                {.pt = {151, 213}, .value = 162},
                                {.pt = {77, 50}, .value = 432},
                                {.pt = {77, 50}, .value = 433}};
  Scale s;
  for (int kmh = 80; kmh <= 800; kmh += 10)
    s.all.push_back(panel::shown_direction(panel::calibrated_angle({126, 126}, table, 5, kmh / 1.852)));
  // Written out and not computed, one for every 50 km/h from 100 to 800, so they check the face
  // independently of the calibration code. 300 km/h, for example, is 162 knots, the table's third
  // point, at 164.0 degrees.
  s.long_ones = {32.2, 65.1, 98.1, 131.0, 164.0, 180.3, 196.6, 212.9, 229.2, 245.6, 261.9, 278.2, 294.5, 310.9, 327.2};
  return s;
}

Scale altimeter_scale() {
  Scale s;
  // A hundred marks share the full turn exactly, 3.6 degrees each, so unlike the tachometer's the
  // spacing also holds across zero.
  for (int i = 0; i < 100; ++i) {
    s.all.push_back(i * 3.6);
    if (i % 5 == 0) s.long_ones.push_back(i * 3.6);
  }
  return s;
}

Scale altimeter_broad() {
  Scale s;
  for (int i = 0; i < 10; ++i) s.all.push_back(i * 36.0);
  return s;
}

// Climb runs clockwise from 270 degrees and descent anticlockwise. Rates 0 to 10 have a mark each
// and from there on only the even ones, which makes 21 for climb. Descent adds 19, as 0 and 30 are
// shared, and so the total is 40. The descent's own 90.6 degrees at 30 serves only to place the
// marks before it.
Scale vertical_speed_scale() {
  const std::initializer_list<Stated> climb = {{0, 270}, {10, 341.6}, {20, 45.5}, {30, 90}};
  const std::initializer_list<Stated> descent = {{0, 270}, {10, 198.6}, {20, 134.1}, {30, 90.6}};
  Scale s;
  for (int rate = 0; rate <= 30; ++rate) {
    if (rate > 10 && rate % 2) continue;
    const bool is_long = rate == 0 || rate == 5 || rate == 10 || rate == 20 || rate == 30;
    s.all.push_back(between(climb, rate));
    if (is_long) s.long_ones.push_back(between(climb, rate));
    if (rate == 0 || rate == 30) continue;  // one mark serves both halves
    s.all.push_back(between(descent, rate, false));
    if (is_long) s.long_ones.push_back(between(descent, rate, false));
  }
  return s;
}

// Every half g where the needle's table points: 225, 270, 315.5, 0, 67.6, 135
// and 203.3 degrees at -6, -4, -2, 0, +3, +6 and +9 g.
Scale g_force_scale() {
  // Counted in half g to keep the loop in whole numbers: -12 to 18 stands for -6 to +9 g, 31
  // marks, with the even ones, whole g, long. At -5 g the count is -10, halfway from 225 to 270,
  // which gives 247.5 degrees.
  Scale s;
  for (int halves = -12; halves <= 18; ++halves) {
    const double d = between({{-12, 225}, {-8, 270}, {-4, 315.5}, {0, 360}, {6, 67.6}, {12, 135}, {18, 203.3}}, halves);
    s.all.push_back(d);
    if (halves % 2 == 0) s.long_ones.push_back(d);
  }
  return s;
}

struct FaceCase {
  const char* name;
  std::uint16_t id;
  std::vector<double> directions;
  double r0, r1;  // the band the measured marks cross
};

// The band chooses which marks are measured. Every graduation crosses the outer band, while only
// the long ones reach the inner radii, so the same face is measured again with a shorter list. The
// number of directions is also the number of marks expected, so a mark added to a face needs a
// change in its scale function.
std::vector<FaceCase> face_cases() {
  return {
      {"tachometer: all 50", 0x1700, tachometer_scale().all, 97, 104},
      {"tachometer: the 10 long", 0x1700, tachometer_scale().long_ones, 88.5, 93},
      {"manifold pressure: all 66", 0x1300, manifold_scale().all, 94, 104},
      {"manifold pressure: the 14 hundreds", 0x1300, manifold_scale().long_ones, 88.5, 91},
      {"airspeed: all 73", 0x1200, airspeed_scale().all, 97, 104},
      {"airspeed: the 15 long", 0x1200, airspeed_scale().long_ones, 88.5, 94},
      {"altimeter: all 100", 0x1100, altimeter_scale().all, 99, 104},
      {"altimeter: the 20 long", 0x1100, altimeter_scale().long_ones, 92, 96},
      {"altimeter: the 10 broad", 0x1100, altimeter_broad().all, 89.5, 90.5},
      {"vertical speed: all 40", 0x1900, vertical_speed_scale().all, 97, 104},
      {"vertical speed: the 8 long", 0x1900, vertical_speed_scale().long_ones, 88.5, 94},
      {"g-force: all 31", 0x1500, g_force_scale().all, 97, 104},
      {"g-force: the 16 long", 0x1500, g_force_scale().long_ones, 88.5, 94},
  };
}

// The shorter way round between two directions: 359 and 1 are 2 degrees apart, not 358. Adding 720
// keeps the remainder positive for differences down to -720.
double circular_error(double a, double b) {
  const double e = std::fabs(std::fmod(a - b + 720, 360));
  return std::min(e, 360 - e);
}

TEST(Faces, EveryGraduationStandsInItsDirection) {
  for (const FaceCase& c : face_cases()) {
    const std::vector<double> got = measured_marks(picture(c.id), {126, 126}, c.r0, c.r1);
    // Equal counts come first because they make the matching below conclusive, and because
    // got[nearest] needs at least one mark. A mismatch ends the test, so the faces after it are
    // not measured.
    ASSERT_EQ(got.size(), c.directions.size()) << c.name;
    // Each stated direction has its own measured mark within half a degree.
    std::set<std::size_t> matched;
    for (double want : c.directions) {
      std::size_t nearest = 0;
      for (std::size_t i = 1; i < got.size(); ++i)
        if (circular_error(got[i], want) < circular_error(got[nearest], want)) nearest = i;
      EXPECT_LT(circular_error(got[nearest], want), 0.5)
          << c.name << ": expected a mark at " << want << ", nearest at " << got[nearest];
      matched.insert(nearest);
    }
    // Two directions that settled on the same mark would leave the set smaller than the number of
    // marks, even if both were within the tolerance.
    EXPECT_EQ(matched.size(), got.size()) << c.name << ": one mark per stated direction";
  }
}

TEST(Faces, FiguresLeaveTheGraduationBandsAndTheOutsideIsSeeThrough) {
  for (std::uint16_t id : {0x1100, 0x1200, 0x1300, 0x1500, 0x1700, 0x1900}) {
    const panel::Bitmap b = picture(id);
    // Between the screws, outside the bezel, nothing shows.
    for (auto [x, y] : {std::pair{125, 0}, {0, 125}, {250, 125}, {125, 250}, {40, 20}})
      EXPECT_EQ(b.at(x, y), 0) << hex4(id) << " at " << x << "," << y;
    // The bezel and a corner screw show.
    EXPECT_NE(b.at(126, 126 - 117), 0) << hex4(id);
    EXPECT_NE(b.at(15, 15), 0) << hex4(id);
  }
}

// ---------------------------------------------------------------------------
// The altimeter's turning disc

TEST(TurningDisc, ArrowPointsAQuarterTurnAnticlockwiseOfPlusX) {
  const panel::Bitmap b = picture(0x1109);
  const PIXPOINT pivot{63, 63};
  double sx = 0, sy = 0, n = 0;
  auto white_in_row = [&](int y) {
    int count = 0;
    for (int x = 0; x < b.width; ++x) count += light(b.colour(x, y)) && b.at(x, y) != 0;
    return count;
  };
  // Only the rows above 35 are summed, well above the pivot's row 63, so light pixels lower on the
  // disc do not pull the mean away from the arrow.
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y) != 0 && light(b.colour(x, y))) sx += x, sy += y, n += 1;
  // The sums are divided by n next, so the test has to stop here if no light pixel was found.
  ASSERT_GT(n, 0);
  // +x is 90 degrees on the dial; a quarter turn anticlockwise of it is 0.
  const double direction = direction_of(sx / n - pivot.x, sy / n - pivot.y);
  // Directions just left of the top come out near 360, so 359.6 has to count as 0.4 degrees off.
  EXPECT_LT(std::min(direction, 360 - direction), 1.0) << direction;
  // The head, wide, lies away from the pivot; the shaft, narrow, towards it.
  EXPECT_GE(white_in_row(19), 9);
  EXPECT_LE(white_in_row(26), 4);
  // An empty row would also satisfy the limit of 4 above, so the shaft must be shown to exist.
  EXPECT_GT(white_in_row(26), 0);
  // The disc is round about the pivot, radius 58; outside it nothing shows.
  for (double d = 0; d < 360; d += 15) {
    // Radii 55 and 60.5 lie on either side of the edge at 58, with room for rounding to whole
    // pixels, so the test does not depend on how the edge itself is drawn.
    const auto in = along({63, 63}, d, 55), out = along({63, 63}, d, 60.5);
    EXPECT_NE(b.at(static_cast<int>(std::lround(in.x)), static_cast<int>(std::lround(in.y))), 0) << d;
    EXPECT_EQ(b.at(static_cast<int>(std::lround(out.x)), static_cast<int>(std::lround(out.y))), 0) << d;
  }
}

}  // namespace
}  // namespace zavran::artwork
