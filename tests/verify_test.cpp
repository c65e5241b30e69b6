// gaugepanel verify: each lint against small records built here, sound ones and
// ones with the fault a designer makes; the gauge checks against a small gauge
// spoiled one way per case; the version record; and the real module, which
// passes clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "panel/core/load/module.h"
#include "panel/core/run/panel.h"
#include "panel/core/verify/verify.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::panel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string joined(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& f : faults) out += (out.empty() ? "" : " | ") + f;
  return out;
}

// A case expects no fault (want empty) or a fault that contains want.
void expect_faults(const char* name, const std::vector<std::string>& faults, const std::string& want) {
  if (want.empty()) {
    EXPECT_TRUE(faults.empty()) << name << ": " << joined(faults);
    return;
  }
  bool found = false;
  for (const std::string& f : faults) found |= f.find(want) != std::string::npos;
  EXPECT_TRUE(found) << name << ": wanted a fault with \"" << want << "\", got: " << joined(faults);
}

// --- calibration tables ---------------------------------------------------------

struct CalibrationCase {
  const char* name;
  std::vector<NONLINEARITY> table;  // empty: the needle has none
  const char* want;
};

NONLINEARITY at(int x, int y, double value) { return {.pt = {x, y}, .value = value}; }

TEST(VerifyCalibration, TableOfCases) {
  const double nan = std::nan("");
  const CalibrationCase cases[] = {
      {"rising, end stops at both ends",
       {at(46, 144, 366), at(46, 144, 367), at(126, 78, 582), at(202, 133, 762), at(202, 133, 763)},
       ""},
      {"falling, two entries", {at(67, 130, 6291), at(96, 214, 0)}, ""},
      {"one full turn, turn after turn", {at(126, 14, 0), at(125, 14, 1000)}, ""},
      {"stops a tenth and a hundredth apart",
       {at(49, 132, -0.1), at(49, 132, 0), at(126, 78, 0.5), at(202, 133, 0.99), at(202, 133, 1)},
       ""},
      {"a stop's point further out along its ray is another point",
       {at(126, 14, 0), at(126, 4, 1), at(226, 126, 100)},
       "from two points"},
      {"no table", {}, "no calibration table"},
      {"one entry", {at(126, 14, 0)}, "needs two"},
      {"values rise then fall", {at(126, 14, 0), at(226, 126, 100), at(126, 226, 50)}, "neither rise nor fall"},
      {"values fall then rise", {at(126, 14, 100), at(226, 126, 0), at(126, 226, 50)}, "neither rise nor fall"},
      {"two neighbours with one value", {at(126, 14, 0), at(226, 126, 50), at(126, 226, 50)}, "share the value 50"},
      {"a flat stretch inside the table",
       {at(126, 14, 0), at(226, 126, 50), at(236, 126, 60), at(126, 226, 100)},
       "stands still from 50 to 60"},
      {"an end pair on one point far apart in value",
       {at(126, 14, 0), at(226, 126, 50), at(226, 126, 100)},
       "values 50 apart"},
      {"an entry on the needle's position", {at(126, 126, 0), at(226, 126, 50)}, "no direction"},
      {"a value that is no number", {at(126, 14, 0), at(226, 126, nan)}, "not a number"},
      {"a point as far left as a number goes: the way back across the dial", {at(226, 126, 0), at(INT32_MIN, 126, 100)}, ""},
  };
  for (const CalibrationCase& c : cases) {
    std::vector<NONLINEARITY> table = c.table;
    ELEMENT_NEEDLE needle{};
    needle.header.element_type = ELEMENT_TYPE_NEEDLE;
    needle.header.position = {126, 126};
    needle.nonlinearity_table = table.empty() ? nullptr : table.data();
    needle.nonlinearity_table_size = static_cast<UINT32>(table.size());
    expect_faults(c.name, calibration_faults(needle), c.want);
  }
}

// --- failure lists -----------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<FAILURE_RECORD> list;  // empty: no list
  const char* want;
};

TEST(VerifyFailureLists, TableOfCases) {
  // More entries than the lint reads, none of them an end.
  const std::vector<FAILURE_RECORD> unended(failure_list_limit,
                                            {FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_ZERO, nullptr});
  int marker = 0;
  const FailureCase cases[] = {
      {"no list", {}, ""},
      {"panel failure, then the end", {{20, 2, nullptr}, {}}, ""},
      {"two keys, then the end", {{20, 0, nullptr}, {10, 1, nullptr}, {}}, ""},
      {"no end record", unended, "no all-zero end record within 16 entries"},
      // An entry of key 0 that is not all zero is no end: the host reads on to the real one.
      {"an end with an action", {{20, 1, nullptr}, {0, 2, nullptr}, {}}, "not all zero"},
      {"an end with its reserved field set", {{20, 1, nullptr}, {0, 0, &marker}, {}}, "not all zero"},
      {"an entry read past an end with an action", {{0, 1, nullptr}, {20, 7, nullptr}, {}}, "unknown action 7"},
      {"an action the host does not know", {{20, 7, nullptr}, {}}, "unknown action 7"},
  };
  for (const FailureCase& c : cases)
    expect_faults(c.name, failure_list_faults(c.list.empty() ? nullptr : c.list.data()), c.want);
}

// --- mouse rectangles --------------------------------------------------------------

BOOL FSAPI click(PPIXPOINT, FLAGS) { return 1; }

MOUSERECT parent() { return {.rect_type = MOUSE_RECT_PARENT, .cursor = CURSOR_NONE, .help_id = 43821}; }
MOUSERECT child(PIXBOX b) {
  return {.rect_type = MOUSE_RECT_CHILD,
          .relative_box = b,
          .cursor = CURSOR_HAND,
          .mouse_flags = MOUSE_LEFTSINGLE,
          .mouse_function = click};
}
MOUSERECT end_parent() { return {.rect_type = MOUSE_RECT_END_PARENT, .cursor = CURSOR_NONE}; }
MOUSERECT end_list() { return {.rect_type = MOUSE_RECT_EOL, .cursor = CURSOR_NONE}; }

struct MouseCase {
  const char* name;
  std::vector<MOUSERECT> list;  // empty: no list
  const char* want;
};

TEST(VerifyMouseRectangles, TableOfCases) {
  MOUSERECT no_routine = child({10, 10, 30, 30});
  no_routine.mouse_function = nullptr;
  MOUSERECT no_cursor = child({10, 10, 30, 30});
  no_cursor.cursor = CURSOR_NONE;
  MOUSERECT no_flags = child({10, 10, 30, 30});
  no_flags.mouse_flags = 0;
  std::vector<MOUSERECT> unended(mouse_list_limit, end_parent());
  unended[0] = parent();

  const MouseCase cases[] = {
      {"a gauge without click zones", {parent(), end_parent(), end_list()}, ""},
      {"four zones side by side",
       {parent(), child({75, 143, 100, 100}), child({4, 38, 80, 80}), child({164, 41, 80, 80}), child({100, 0, 50, 75}),
        end_parent(), end_list()},
       ""},
      {"a zone filling the picture", {parent(), child({0, 0, 251, 251}), end_parent(), end_list()}, ""},
      {"zones touching at an edge",
       {parent(), child({0, 0, 100, 100}), child({100, 0, 100, 100}), end_parent(), end_list()},
       ""},
      {"no list", {}, "no mouse list"},
      {"a zone of no width", {parent(), child({75, 200, 0, 30}), end_parent(), end_list()}, "is zero-sized"},
      {"a zone of negative height", {parent(), child({75, 200, 30, -5}), end_parent(), end_list()}, "is zero-sized"},
      {"a zone past the right edge",
       {parent(), child({240, 10, 20, 20}), end_parent(), end_list()},
       "outside the 251x251 picture"},
      {"a zone above the top", {parent(), child({10, -1, 20, 20}), end_parent(), end_list()}, "outside the 251x251 picture"},
      {"overlapping zones",
       {parent(), child({10, 10, 50, 50}), child({59, 59, 20, 20}), end_parent(), end_list()},
       "overlap"},
      {"a zone as wide as a number goes",
       {parent(), child({10, 10, INT32_MAX, 20}), end_parent(), end_list()},
       "outside the 251x251 picture"},
      {"a zone over another, as wide as a number goes",
       {parent(), child({200, 10, 20, 20}), child({100, 10, INT32_MAX, 20}), end_parent(), end_list()},
       "overlap"},
      {"a zone without a routine", {parent(), no_routine, end_parent(), end_list()}, "has no routine"},
      {"a zone without a cursor", {parent(), no_cursor, end_parent(), end_list()}, "has no cursor"},
      {"a zone no click matches", {parent(), no_flags, end_parent(), end_list()}, "no click reaches it"},
      {"no parent first", {child({10, 10, 30, 30}), end_list()}, "does not start with a parent"},
      {"no end of parent", {parent(), child({10, 10, 30, 30}), end_list()}, "no end-of-parent"},
      {"no end of list", unended, "no end-of-list entry within 64 entries"},
  };
  for (const MouseCase& c : cases)
    expect_faults(c.name, mouse_faults(c.list.empty() ? nullptr : c.list.data()), c.want);
}

// --- a small gauge, spoiled one way per case ------------------------------------------

// An 8-bit bitmap as a resource holds it: two colours, black at index 0 and
// white, every pixel white but the see-through corners.
Bytes bitmap_bytes(int width, int height, std::uint32_t colour0 = 0, std::uint8_t corner = 0) {
  const int stride = (width + 3) & ~3;
  Bytes b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(40, 4);  // header size
  put(width, 4);
  put(height, 4);  // positive: rows bottom-up
  put(1, 2);       // planes
  put(8, 2);       // bits per pixel
  put(0, 4);       // uncompressed
  put(stride * height, 4);
  put(2835, 4);  // 72 dpi across
  put(2835, 4);  // and down
  put(2, 4);     // colours
  put(0, 4);     // all important
  put(colour0, 4);
  put(0xFFFFFF, 4);
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < stride; ++x) {
      const bool corner_pixel = (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
      b.push_back(x >= width ? 0 : corner_pixel ? corner : 1);
    }
  return b;
}

void FSAPI routine() {}
void FSAPI routine_with(UINT32) {}

// Face, needle, and a two-state 22x22 switch over them; one click zone.
struct SmallGauge {
  NONLINEARITY table[2] = {at(126, 14, 0), at(226, 126, 100)};
  // Room for as long a list as the lint reads.
  FAILURE_RECORD failures[failure_list_limit] = {{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_ZERO, nullptr}, {}};
  ELEMENT_STATIC_IMAGE face{};
  PELEMENT_HEADER face_children[2] = {};
  ELEMENT_NEEDLE needle{};
  PELEMENT_HEADER needle_children[2] = {};
  ELEMENT_ICON icon{};
  PELEMENT_HEADER elements[3] = {};  // room for a second entry and the end
  MOUSERECT mouse[4] = {parent(), child({75, 200, 30, 30}), end_parent(), end_list()};
  GAUGEHDR header{};
  std::map<std::uint16_t, Bytes> bitmaps = {
      {0x1800, bitmap_bytes(251, 251)},
      {0x1803, bitmap_bytes(150, 25)},
      {0x180C, bitmap_bytes(22, 22)},
      {0x180D, bitmap_bytes(22, 22)},
  };

  SmallGauge() {
    face.header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE,
                   .resource_id = 0x1800,
                   .gauge_header = &header,
                   .next_element = face_children,
                   .failure_systems = failures,
                   .image_flags = 0x1};
    face_children[0] = &needle.header;
    needle.header = {.element_type = ELEMENT_TYPE_NEEDLE,
                     .resource_id = 0x1803,
                     .position = {126, 126},
                     .gauge_header = &header,
                     .next_element = needle_children,
                     .image_flags = 0x83};
    needle.reference = {25, 12};
    needle.nonlinearity_table = table;
    needle.nonlinearity_table_size = 2;
    needle_children[0] = &icon.header;
    icon.header = {.element_type = ELEMENT_TYPE_ICON,
                   .resource_id = 0x180C,
                   .position = {80, 205},
                   .gauge_header = &header,
                   .image_flags = 0x3};
    icon.switch_type = ICON_SWITCH_TYPE_STEP_TO_USING_RANGE;
    icon.switch_count = 2;
    elements[0] = &face.header;
    header = {.gauge_header_version = 700,
              .gauge_name = "Volt/Amp",
              .elements_list = elements,
              .query_routine = routine,
              .install_routine = routine_with,
              .initialize_routine = routine,
              .update_routine = routine,
              .generate_routine = routine_with,
              .draw_routine = routine,
              .kill_routine = routine,
              .size_x_mm = 75,
              .mouse_rect = mouse};
  }
  SmallGauge(const SmallGauge&) = delete;

  BitmapLookup lookup() const {
    return [this](std::uint16_t id) -> std::optional<std::span<const std::uint8_t>> {
      const auto found = bitmaps.find(id);
      if (found == bitmaps.end()) return std::nullopt;
      return std::span<const std::uint8_t>(found->second);
    };
  }

  // The faults of every check of the gauge.
  std::vector<std::string> faults() const {
    std::vector<std::string> all;
    for (const CheckResult& r : verify_gauge(header, lookup()))
      for (const std::string& f : r.faults) all.push_back(r.check + ": " + f);
    return all;
  }
};

struct GaugeCase {
  const char* name;
  std::function<void(SmallGauge&)> spoil;
  const char* want;
};

TEST(VerifyGauge, TableOfCases) {
  static GAUGEHDR other{};
  const GaugeCase cases[] = {
      {"sound", [](SmallGauge&) {}, ""},
      {"an old header version", [](SmallGauge& g) { g.header.gauge_header_version = 600; },
       "header: header version 600, not 700"},
      {"a name in Cyrillic", [](SmallGauge& g) { g.header.gauge_name = "\xD0\x92\xD0\xBE"; }, "not plain ASCII"},
      {"no name", [](SmallGauge& g) { g.header.gauge_name = ""; }, "no name"},
      {"no kill routine", [](SmallGauge& g) { g.header.kill_routine = nullptr; }, "no kill routine"},
      {"no width", [](SmallGauge& g) { g.header.size_x_mm = 0; }, "no default width"},
      {"two background elements", [](SmallGauge& g) { g.elements[1] = &g.icon.header; }, "more than the background"},
      {"a needle for background", [](SmallGauge& g) { g.elements[0] = &g.needle.header; }, "not a static image"},
      {"a background off the corner",
       [](SmallGauge& g) {
         g.face.header.position = {5, 0};
       },
       "not (0,0)"},
      {"an element of another gauge", [](SmallGauge& g) { g.needle.header.gauge_header = &other; },
       "another gauge header"},
      {"an element hidden from the start", [](SmallGauge& g) { g.needle.header.image_flags |= IMAGE_HIDDEN; },
       "element 2 (needle 0x1803): starts hidden"},
      {"black drawn as black", [](SmallGauge& g) { g.face.header.image_flags = 0; }, "not see-through"},
      {"an icon without states", [](SmallGauge& g) { g.icon.switch_count = 0; }, "an icon with no states"},
      {"an element of unknown kind", [](SmallGauge& g) { g.icon.header.element_type = 9; }, "kind 9"},
      // Lists naming one child twice would have the tree walked over and over.
      {"a child list naming an element reached already",
       [](SmallGauge& g) { g.icon.header.next_element = g.face_children; }, "reaches one element twice"},
      {"a missing bitmap", [](SmallGauge& g) { g.bitmaps.erase(0x1803); }, "bitmap 0x1803 is missing"},
      {"a missing icon state", [](SmallGauge& g) { g.bitmaps.erase(0x180D); }, "bitmap 0x180D is missing"},
      {"a truncated bitmap", [](SmallGauge& g) { g.bitmaps[0x1803].resize(100); }, "bitmap 0x1803 cannot be read"},
      {"a face smaller than the picture", [](SmallGauge& g) { g.bitmaps[0x1800] = bitmap_bytes(200, 200); },
       "is 200x200; a static image fills the 251x251 picture"},
      {"a pivot off its needle",
       [](SmallGauge& g) {
         g.needle.reference = {25, 30};
       },
       "pivot (25,30) lies outside"},
      {"icon states of two sizes", [](SmallGauge& g) { g.bitmaps[0x180D] = bitmap_bytes(24, 22); },
       "unlike its first state's 22x22"},
      {"an icon over the edge",
       [](SmallGauge& g) {
         g.icon.header.position = {240, 205};
       },
       "reaches outside"},
      {"an icon as far right as a number goes",
       [](SmallGauge& g) {
         g.icon.header.position = {INT32_MAX - 5, 205};
       },
       "reaches outside"},
      {"palette index 0 not black", [](SmallGauge& g) { g.bitmaps[0x1803] = bitmap_bytes(150, 25, 0x010101); },
       "palette index 0 is not pure black"},
      {"an opaque corner", [](SmallGauge& g) { g.bitmaps[0x1800] = bitmap_bytes(251, 251, 0, 1); }, "corner (0,0)"},
      {"a lint through the gauge: flat table", [](SmallGauge& g) { g.table[1] = at(126, 4, 1); }, "from two points"},
      {"a lint through the gauge: unended failures",
       [](SmallGauge& g) {
         for (FAILURE_RECORD& f : g.failures) f = {FAIL_GAUGE_FUEL_INDICATORS, FAIL_ACTION_ZERO, nullptr};
       },
       "element 1 (static image 0x1800): no all-zero end record"},
      {"a lint through the gauge: zone off the picture",
       [](SmallGauge& g) {
         g.mouse[1].relative_box = {75, 240, 30, 30};
       },
       "outside the 251x251 picture"},
  };
  for (const GaugeCase& c : cases) {
    SmallGauge gauge;
    c.spoil(gauge);
    expect_faults(c.name, gauge.faults(), c.want);
  }
}

TEST(VerifyGauge, EachCheckSaysHowManyItFound) {
  SmallGauge gauge;
  auto seen = [&] {
    std::map<std::string, std::string> out;
    for (const CheckResult& r : verify_gauge(gauge.header, gauge.lookup())) out[r.check] = r.seen;
    return out;
  };
  auto three = seen();
  EXPECT_EQ(three["elements"], "3 elements");
  EXPECT_EQ(three["calibration tables"], "1 needle");
  EXPECT_EQ(three["failure lists"], "1 list");
  EXPECT_EQ(three["mouse rectangles"], "1 click zone");
  // The face alone, no failure list and no click zone.
  gauge.face_children[0] = nullptr;
  gauge.face.header.failure_systems = nullptr;
  gauge.mouse[1] = end_parent();
  gauge.mouse[2] = end_list();
  auto one = seen();
  EXPECT_EQ(one["elements"], "1 element");
  EXPECT_EQ(one["calibration tables"], "0 needles");
  EXPECT_EQ(one["failure lists"], "0 lists");
  EXPECT_EQ(one["mouse rectangles"], "0 click zones");
}

TEST(VerifyGauge, ASoundGaugeListsItsBitmapsOnceEach) {
  SmallGauge gauge;
  const CheckResult r = check_bitmaps(gauge.header, gauge.lookup());
  ASSERT_TRUE(r.passed()) << joined(r.faults);
  EXPECT_EQ(r.seen, "0x1800 251x251, 0x1803 150x25, 0x180C 22x22, 0x180D 22x22");
  EXPECT_EQ(check_line(r), "ok    \"Volt/Amp\": bitmaps (" + r.seen + ")");
}

TEST(VerifyGauge, AFailedCheckIsOneLineWithEveryFault) {
  SmallGauge gauge;
  gauge.bitmaps.erase(0x1800);
  gauge.bitmaps.erase(0x1803);
  const std::string line = check_line(check_bitmaps(gauge.header, gauge.lookup()));
  EXPECT_EQ(line.rfind("FAIL  \"Volt/Amp\": bitmaps: element 1 (static image 0x1800): bitmap 0x1800 is missing", 0), 0u)
      << line;
  EXPECT_NE(line.find("; element 2 (needle 0x1803): bitmap 0x1803 is missing"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(VerifyGauge, ANameWithControlCharactersStaysOnOneLine) {
  SmallGauge gauge;
  gauge.header.gauge_name = "Volt\nAmp\x1b[2J";
  for (const CheckResult& r : verify_gauge(gauge.header, gauge.lookup())) {
    const std::string line = check_line(r);
    EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
  }
}

// --- the module's own records ---------------------------------------------------------

TEST(VerifyModule, ImportTableAndLinkage) {
  GAUGESIMPORT sound{.PANELSentry = {PANELS_ID, nullptr}, .nullentry = {0, nullptr}};
  expect_faults("sound import table", import_table_faults(sound), "");
  GAUGESIMPORT wrong_id = sound;
  wrong_id.PANELSentry.fnID = 0x10;
  expect_faults("import table asking for another table", import_table_faults(wrong_id), "not the panel services");
  GAUGESIMPORT unended = sound;
  unended.nullentry.fnID = 3;
  expect_faults("import table without its end", import_table_faults(unended), "not the end");

  SmallGauge a, b;
  GAUGEHDR* both[] = {&a.header, &b.header};
  GAUGESLINKAGE linkage{.ModuleID = GAUGES_MODULE_ID, .ModuleInit = routine, .ModuleDeinit = routine};
  expect_faults("one gauge", linkage_faults(linkage, std::span(both, 1)), "");
  expect_faults("two gauges of one name", linkage_faults(linkage, both), "two gauges are named \"Volt/Amp\"");
  expect_faults("no gauges", linkage_faults(linkage, {}), "an empty gauge table");
  GAUGESLINKAGE foreign = linkage;
  foreign.ModuleID = 0x12;
  expect_faults("another module id", linkage_faults(foreign, std::span(both, 1)), "module id 0x0012, not 0x0013");
  GAUGESLINKAGE no_init = linkage;
  no_init.ModuleInit = nullptr;
  expect_faults("no initialisation routine", linkage_faults(no_init, std::span(both, 1)), "no initialisation routine");
}

// --- the version record -------------------------------------------------------------

struct VersionCase {
  const char* name;
  std::function<void(VersionRecord&)> spoil;
  const char* want;
};

const VersionRecord sound_version_record{
    .signature = 0xFEEF04BD,
    .file_version = {0x00010000, 0},
    .product_version = {0x00010000, 0},
    .file_type = 2,
    .translations = {{0x0409, 1200}},
    .strings = {{"FileDescription", "FS2000 Gauge for CFS2"}, {"FileVersion", "1.0.0"}, {"ProductVersion", "1.0.0"}},
};

TEST(VerifyVersionRecord, TableOfCases) {
  const VersionRecord& sound = sound_version_record;
  const VersionCase cases[] = {
      {"sound", [](VersionRecord&) {}, ""},
      {"no fixed part", [](VersionRecord& r) { r.signature = 0; }, "no fixed part"},
      {"file version 1.0.0.1", [](VersionRecord& r) { r.file_version[1] = 1; }, "file version 1.0.0.1, not 1.0.0.0"},
      {"product version 2.0", [](VersionRecord& r) { r.product_version[0] = 0x00020000; }, "product version 2.0.0.0"},
      {"an application", [](VersionRecord& r) { r.file_type = 1; }, "file type 1, not a DLL"},
      {"no translation", [](VersionRecord& r) { r.translations.clear(); }, "no translation 0x0409, 1200"},
      {"another code page",
       [](VersionRecord& r) {
         r.translations = {{0x0409, 1252}};
       },
       "no translation 0x0409"},
      {"no description", [](VersionRecord& r) { r.strings.erase(r.strings.begin()); }, "no FileDescription"},
      {"another version string", [](VersionRecord& r) { r.strings[1].second = "1.0"; },
       "FileVersion \"1.0\", not \"1.0.0\""},
  };
  for (const VersionCase& c : cases) {
    VersionRecord record = sound;
    c.spoil(record);
    expect_faults(c.name, version_record_faults(record), c.want);
  }
}

TEST(VerifyVersionRecord, TheCheckSaysWhatItSawOrWhyTheRecordCouldNotBeRead) {
  EXPECT_EQ(check_line(check_version_record({.supported = true, .record = sound_version_record})),
            "ok    module: version record (1.0.0.0, a DLL, 040904b0: \"FS2000 Gauge for CFS2\", 1.0.0)");
  VersionRecord other = sound_version_record;
  other.file_type = 1;
  EXPECT_EQ(check_line(check_version_record({.supported = true, .record = other})),
            "FAIL  module: version record: file type 1, not a DLL (2)");
  EXPECT_EQ(check_line(check_version_record({.supported = true, .error = "the file has no version record (error 1813)"})),
            "FAIL  module: version record: the file has no version record (error 1813)");
}

// --- the file ----------------------------------------------------------------------------

TEST(VerifyFile, TheHeadersThenTheChecksumOrTheOneFaultThatStopsIt) {
  FileHeaders dll{.kind = FileKind::windows_dll, .machine = 0x14c, .sections = 8};
  auto with_checksum = [&](std::uint32_t stored, std::uint32_t computed) {
    FileHeaders h = dll;
    h.checksum = ImageChecksum{.stored = stored, .computed = computed};
    return HeadersRead{.headers = h};
  };
  const std::string headers_ok =
      "ok    module: file headers (a 32-bit Windows DLL for i386: 8 sections, exports nothing, imports nothing, 0 "
      "resources)";
  const struct {
    const char* name;
    HeadersRead read;
    std::vector<std::string> lines;
  } cases[] = {
      {"damaged headers: their check alone",
       {.fault = "its export table's names: 8 bytes at 0xFFFF00, outside the image's file bytes"},
       {"FAIL  module: file headers: its export table's names: 8 bytes at 0xFFFF00, outside the image's file bytes"}},
      {"a checksum that is the file's",
       with_checksum(0x17E13F, 0x17E13F),
       {headers_ok, "ok    module: checksum (0x17E13F, the sum of its bytes)"}},
      {"a checksum that is not",
       with_checksum(0x17E13F, 0x17E140),
       {headers_ok,
        "FAIL  module: checksum: its checksum 0x17E13F is not its bytes' sum, 0x17E140: the file has changed since it "
        "was built"}},
      {"no checksum",
       with_checksum(0, 0x17E140),
       {headers_ok, "FAIL  module: checksum: the file carries none (0), so a damaged copy cannot be told"}},
      {"a shared object, which carries none",
       {.headers = FileHeaders{.kind = FileKind::linux_shared_object, .machine = 62, .word_bits = 64, .sections = 4}},
       {"ok    module: file headers (a 64-bit Linux shared object for x86-64: 4 loadable segments, exports nothing, "
        "needs no other object)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (const CheckResult& r : check_file(c.read)) lines.push_back(check_line(r));
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// --- the real module and the command ------------------------------------------------------

TEST(VerifyModule, TheModulePassesClean) {
  Panel panel(ZAVRAN_MODULE_PATH);
  const std::vector<CheckResult> results = verify_module(panel.module());
  std::size_t bitmap_checks = 0;
  for (const CheckResult& r : results) {
    EXPECT_TRUE(r.passed()) << check_line(r);
    bitmap_checks += r.check == "bitmaps";
  }
  EXPECT_EQ(bitmap_checks, panel.module().gauges().size()) << "every gauge's pictures are looked at";
}

TEST(VerifyCommand, PassesTheModuleAndFailsAForeignOne) {
  using testing_support::gaugepanel;
  const auto good = gaugepanel("verify");
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  // The file's headers are read first, before it is loaded: the line after the version's.
  EXPECT_EQ(good.out.find("ok    module: file headers ("), good.out.find('\n') + 1) << good.out;
  EXPECT_NE(good.out.find("ok    \"Tachometer 1\": calibration tables (2 needles)\n"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("checks passed\n"), std::string::npos) << good.out;
  // What the loader cannot check, verify says.
  EXPECT_NE(good.out.find("ok    module: records in memory (every record, list and table the host follows lies "
                          "inside the module, each of its 18 routines in its code; what a routine does when "
                          "called cannot be checked)\n"),
            std::string::npos)
      << good.out;
  EXPECT_EQ(good.out.find("FAIL"), std::string::npos) << good.out;

  const auto foreign = gaugepanel(std::string("verify --module '") + ZAVRAN_FIXTURE_DIR + "/wrong_version.gau'");
  EXPECT_EQ(foreign.status, 1) << foreign.err;
  EXPECT_NE(foreign.out.find("FAIL  module: loads as a gauge module: "), std::string::npos) << foreign.out;
  EXPECT_NE(foreign.out.find("not 700"), std::string::npos) << foreign.out;

  // A file that is no module goes no further than its headers' check.
  const auto text = gaugepanel(std::string("verify --module '") + ZAVRAN_FIXTURE_DIR + "/not_a_module.gau'");
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_TRUE(text.out.ends_with(
      "\nFAIL  module: file headers: it starts with neither MZ (a Windows DLL) nor \\x7fELF (a Linux shared "
      "object)\nverify: 1 of 1 checks failed\n"))
      << text.out;

  const auto missing = gaugepanel("verify --module /nonexistent/ZAVRAN.gau");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "gaugepanel: /nonexistent/ZAVRAN.gau: no such file\n");

  const auto extra = gaugepanel("verify --strict");
  EXPECT_EQ(extra.status, 2);
  EXPECT_NE(extra.err.find("verify: unknown option '--strict'"), std::string::npos) << extra.err;
}

// The version first; --quiet leaves the checks that pass out and says the
// version and the count on its one summary line.
TEST(VerifyCommand, QuietPrintsWhatFailsAndOneLineWithTheVersion) {
  using testing_support::gaugepanel;
  const auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // The check lines verify prints without --quiet.
  const auto checks_of = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("ok    ", 0) == 0 || line.rfind("FAIL  ", 0) == 0;
    });
  };
  const std::string module = "module " ZAVRAN_MODULE_PATH ", version " ZAVRAN_VERSION;
  const auto full = gaugepanel("verify");
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(lines_of(full.out).front(), "verify: " + module);
  const auto quiet = gaugepanel("verify --quiet");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out,
            "verify: " + module + ": all " + std::to_string(checks_of(lines_of(full.out))) + " checks passed\n");

  const std::string fixture = std::string(ZAVRAN_FIXTURE_DIR) + "/no_pictures.gau";
  const auto failing = gaugepanel("verify -q --module '" + fixture + "'");
  EXPECT_EQ(failing.status, 1) << failing.err;
  const std::vector<std::string> lines = lines_of(failing.out);
  ASSERT_GE(lines.size(), 2u) << failing.out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("FAIL  ", 0), 0u) << lines[i];
  const auto every = checks_of(lines_of(gaugepanel("verify --module '" + fixture + "'").out));
  EXPECT_EQ(lines.back(), "verify: module " + fixture + ", version unknown: " + std::to_string(lines.size() - 1) +
                              " of " + std::to_string(every) + " checks failed");
}

}  // namespace
}  // namespace zavran::panel
