// The bitmap reader: sound bitmaps decode to the right pixels and palette,
// every malformed or truncated one is refused with a message naming its fault;
// backgrounds in each form designers save them; and the module's pictures as
// the panel finds them.
#include "panel/core/formats/bmp.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "panel/core/load/module.h"
#include "tests/support/bmp_files.h"

namespace zavran::panel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value low byte first, as the bitmap format stores its numbers: 0x1234 at offset 2
// leaves 0x34 in b[2] and 0x12 in b[3]. The vector must already reach at + 1, because indexing
// neither grows nor checks it.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
// The low half goes first, so the four bytes are little-endian too. A negative number is cast by
// the caller and lands as two's complement: -5 becomes FB FF FF FF.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// A 5x3 bitmap file with a 4-entry palette: stride 8, so every row carries
// three bytes of padding. Pixel (x, y) holds (x + y) % 4.
constexpr int width = 5, height = 3, stride = 8, colours = 4;
// Offsets from the start of the file: the info header begins where the 14-byte file header ends,
// the palette 40 bytes later at 54, and the rows at 54 + 16 = 70. With 24 bytes of rows the file
// is 94 bytes long. The expected messages below quote 70, 24 and 94 as text, so a change of size
// here means rewriting them.
constexpr std::size_t file_header = 14, info = 14, palette = 54, pixels = 54 + 4 * colours;

// The vector starts zeroed, so the fields not written here (reserved, compression, important
// colour count) hold zero, which the reader requires or accepts. The tests that need a fault
// change one thing in a copy of this file.
Bytes sound_file() {
  Bytes b(pixels + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  // The offset counts from the start of the file, not from the info header.
  put32(b, 10, pixels);
  put32(b, info + 0, 40);
  put32(b, info + 4, width);
  put32(b, info + 8, height);
  put16(b, info + 12, 1);
  put16(b, info + 14, 8);
  // The image size includes the row padding: 8 * 3 = 24, not 5 * 3 = 15.
  put32(b, info + 20, stride * height);
  put32(b, info + 32, colours);
  const std::uint32_t rgb[colours] = {0x000000, 0xFF0000, 0x00FF00, 0x123456};
  // A palette entry is stored as blue, green, red and a spare byte left at zero, so 0x123456
  // becomes 56 34 12 00.
  for (int i = 0; i < colours; ++i) {
    b[palette + 4 * i] = rgb[i] & 0xFF;
    b[palette + 4 * i + 1] = (rgb[i] >> 8) & 0xFF;
    b[palette + 4 * i + 2] = rgb[i] >> 16;
  }
  // A positive height means the rows are stored bottom-up: y = 2 starts at offset 70 and y = 0 at
  // 86. Pixel (2, 1) goes to 70 + 8 + 2 = 80 and holds 3.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b[pixels + (height - 1 - y) * stride + x] = static_cast<std::uint8_t>((x + y) % colours);
  return b;
}

// The same bitmap as a resource holds it: no file header.
Bytes sound_dib() {
  // What remains is 80 bytes: 40 of header, 16 of palette and 24 of rows. The pixel offset goes
  // with the file header, so the rows' place follows from the palette's size alone.
  Bytes b = sound_file();
  return Bytes(b.begin() + file_header, b.end());
}

// One reader takes both forms, and the same expectations must hold for each.
TEST(BitmapReader, DecodesRowsTopDownAndThePalette) {
  for (const Bytes& bytes : {sound_file(), sound_dib()}) {
    const Bitmap bitmap = read_bitmap(bytes);
    EXPECT_EQ(bitmap.width, width);
    EXPECT_EQ(bitmap.height, height);
    // Pure red and 0x123456 would both come out different if the red and blue bytes were swapped.
    EXPECT_EQ(bitmap.palette[1], 0xFF0000u);
    EXPECT_EQ(bitmap.palette[3], 0x123456u);
    EXPECT_EQ(bitmap.palette[4], 0u) << "entries past the file's palette are zero";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) EXPECT_EQ(bitmap.at(x, y), (x + y) % colours) << x << "," << y;
  }
}

// The colour count at info + 32 is left at zero, and room is made for 256 entries of 4 bytes, 1024
// in all. A single pixel that uses entry 255 shows that the whole palette is read and that the
// rows are looked for after it.
TEST(BitmapReader, ZeroPaletteCountMeansAllTwoHundredFiftySix) {
  Bytes b(file_header + 40 + 1024 + 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, file_header + 40 + 1024);
  put32(b, info, 40);
  put32(b, info + 4, 1);
  put32(b, info + 8, 1);
  put16(b, info + 12, 1);
  put16(b, info + 14, 8);
  // Entry 255 starts at 54 + 1020 = 1074, and blue is its first byte.
  b[file_header + 40 + 4 * 255] = 0x77;  // blue of entry 255
  // The one-byte row is padded to four, so the pixel is the first of the file's last four bytes,
  // at 1078.
  b[b.size() - 4] = 255;
  const Bitmap bitmap = read_bitmap(b);
  EXPECT_EQ(bitmap.at(0, 0), 255);
  EXPECT_EQ(bitmap.palette[255], 0x000077u);
}

// One fault and the exact text it must raise. The function changes its argument in place, and may
// shorten it as well as overwrite a field.
struct Malformed {
  const char* name;
  std::function<void(Bytes&)> spoil;  // applied to the sound file
  const char* message;                // what the error must say
};

// The numbers in the messages follow from the 94-byte file. A pixel offset of 80 leaves 94 - 80 =
// 14 bytes for rows, and one of 900 leaves 0 instead of wrapping round. A palette of 200 entries
// needs 40 + 800 = 840 bytes counted from the info header, where 94 - 14 = 80 exist. Some changes
// break a second rule too: a width of 100000 no longer fits the image size field, so its message
// also fixes which check comes first. The bad index is written to the third stored row, which is
// the top one, hence pixel (1,0).
const Malformed malformed[] = {
    {"empty", [](Bytes& b) { b.clear(); }, "truncated: 0 bytes, no room for a bitmap header"},
    {"file header cut short", [](Bytes& b) { b.resize(9); }, "file header truncated: 9 bytes of 14"},
    {"file size field too large", [](Bytes& b) { put32(b, 2, 5000); },
     "file size field 5000 does not match the file's 94 bytes"},
    {"file cut short of its size field", [](Bytes& b) { b.resize(90); },
     "file size field 94 does not match the file's 90 bytes"},
    {"file header reserved field set", [](Bytes& b) { put32(b, 6, 7); }, "file header reserved field 7 is not zero"},
    {"pixel offset inside the headers", [](Bytes& b) { put32(b, 10, 20); }, "pixel offset 20 lies inside the headers"},
    {"pixel offset inside the palette", [](Bytes& b) { put32(b, 10, 60); },
     "pixel offset 60 lies inside the headers and palette, which end at 70"},
    {"pixel offset past the rows", [](Bytes& b) { put32(b, 10, 80); },
     "pixel data truncated: 3 rows of 8 bytes need 24, 14 there"},
    {"pixel offset past the file", [](Bytes& b) { put32(b, 10, 900); },
     "pixel data truncated: 3 rows of 8 bytes need 24, 0 there"},
    {"core header instead of an info header", [](Bytes& b) { put32(b, info, 12); },
     "header size 12, expected 40 (BITMAPINFOHEADER)"},
    {"version 5 header", [](Bytes& b) { put32(b, info, 124); }, "header size 124, expected 40 (BITMAPINFOHEADER)"},
    {"zero width", [](Bytes& b) { put32(b, info + 4, 0); }, "width 0 is not positive"},
    {"negative width", [](Bytes& b) { put32(b, info + 4, static_cast<std::uint32_t>(-5)); }, "width -5 is not positive"},
    {"zero height", [](Bytes& b) { put32(b, info + 8, 0); }, "height 0 is not positive"},
    {"negative height (top-down rows)", [](Bytes& b) { put32(b, info + 8, static_cast<std::uint32_t>(-3)); },
     "height -3 is negative: top-down rows are not read"},
    {"huge width", [](Bytes& b) { put32(b, info + 4, 100000); }, "width 100000 exceeds 4096"},
    {"huge height", [](Bytes& b) { put32(b, info + 8, 0x7FFFFFFF); }, "height 2147483647 exceeds 4096"},
    {"two planes", [](Bytes& b) { put16(b, info + 12, 2); }, "plane count 2, expected 1"},
    {"24 bits per pixel", [](Bytes& b) { put16(b, info + 14, 24); }, "bit count 24, expected 8"},
    {"4 bits per pixel", [](Bytes& b) { put16(b, info + 14, 4); }, "bit count 4, expected 8"},
    {"run-length compressed", [](Bytes& b) { put32(b, info + 16, 1); }, "compression 1, expected 0 (uncompressed)"},
    {"image size field wrong", [](Bytes& b) { put32(b, info + 20, 15); },
     "image size field 15 does not match the rows' 24 bytes"},
    {"palette count over 256", [](Bytes& b) { put32(b, info + 32, 300); }, "palette count 300 exceeds 256"},
    {"more important colours than colours", [](Bytes& b) { put32(b, info + 36, 5); },
     "important colour count 5 exceeds the palette's 4"},
    {"palette count beyond the data", [](Bytes& b) { put32(b, info + 32, 200); },
     "palette truncated: 200 entries need 840 bytes, 80 there"},
    {"pixel beyond the palette", [](Bytes& b) { b[pixels + 2 * stride + 1] = 9; },
     "pixel (1,0) has index 9 beyond the palette's 4 colours"},
};

// The whole message is compared, so rewording one in the reader means changing its row in the
// table.
TEST(BitmapReader, RefusesEachMalformedFileNamingItsFault) {
  for (const Malformed& m : malformed) {
    // A fresh copy for each row keeps one fault from carrying over into the next.
    Bytes bytes = sound_file();
    m.spoil(bytes);
    try {
      read_bitmap(bytes);
      ADD_FAILURE() << m.name << ": accepted";
    } catch (const BitmapError& e) {
      EXPECT_STREQ(e.what(), m.message) << m.name;
    }
  }
}

// Tries the lengths 0 to 79 and leaves out 80, which is the sound bitmap. A resource has no file
// size field to give the cut away, so the reader has to notice it from the header, palette and
// rows themselves.
TEST(BitmapReader, RefusesAResourceCutShortAnywhere) {
  const Bytes dib = sound_dib();
  for (std::size_t length = 0; length < dib.size(); ++length) {
    const Bytes cut(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_THROW(read_bitmap(cut), BitmapError) << "cut to " << length << " bytes";
  }
}

TEST(BitmapReader, ResourceMessagesForItsOwnFaults) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Bytes dib = sound_dib();
  // Copies the first n bytes; n must not exceed the bitmap's 80.
  auto first = [&dib](std::size_t n) { return Bytes(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(n)); };
  // Sizes here count from the info header: the palette ends at 40 + 16 = 56, and a bitmap cut to
  // 79 bytes has 79 - 56 = 23 left for its rows.
  const Case cases[] = {
      {"three bytes", {40, 0, 0}, "truncated: 3 bytes, no room for a bitmap header"},
      {"header cut short", first(30), "header truncated: 30 bytes of 40"},
      {"palette cut short", first(50), "palette truncated: 4 entries need 56 bytes, 50 there"},
      {"last row one byte short", first(dib.size() - 1), "pixel data truncated: 3 rows of 8 bytes need 24, 23 there"},
  };
  for (const Case& c : cases) {
    try {
      read_bitmap(c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const BitmapError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Backgrounds: whole files at 8, 24 and 32 bits, bottom-up or top-down.

using testing_support::bmp_file;
using testing_support::BmpForm;

// A 5x3 picture whose every pixel has its own colour.
std::uint32_t test_colour(int x, int y) { return 0x100000u * (x + 1) | 0x3000u * (y + 1) | (x * 3 + y); }

// The colours tell a misplaced pixel from a right one, since the low part x * 3 + y runs from 0 to
// 14 without repeating. Pixel (2, 1) is 0x300000 | 0x6000 | 7 = 0x306007.
Bytes test_picture(BmpForm form) { return bmp_file(5, 3, test_colour, form); }

// The rows vary depth, row order, header size and bit fields, but the picture is the same, so one
// set of expected pixels serves them all.
TEST(PictureReader, ReadsEachFormDesignersSave) {
  // Three fields are made wrong at once, and the picture must still be read. read_bitmap is
  // stricter and refuses the same three, as the table of malformed files shows.
  Bytes careless = test_picture({});
  put32(careless, 2, 0);          // file size field
  put32(careless, 6, 0xDEAD);     // reserved
  put32(careless, info + 20, 7);  // image size field
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"8 bits", test_picture({.bits = 8})},
      {"8 bits top-down", test_picture({.bits = 8, .top_down = true})},
      {"24 bits", test_picture({.bits = 24})},
      {"24 bits top-down", test_picture({.bits = 24, .top_down = true})},
      {"24 bits, a version 4 header", test_picture({.bits = 24, .header = 108})},
      {"32 bits", test_picture({.bits = 32})},
      {"32 bits top-down", test_picture({.bits = 32, .top_down = true})},
      {"32 bits in bit fields", test_picture({.bits = 32, .bitfields = true})},
      {"32 bits in bit fields, a version 5 header, top-down",
       test_picture({.bits = 32, .top_down = true, .header = 124, .bitfields = true})},
      {"the fields the system's loader passes over, wrong", careless},
  };
  for (const auto& c : cases) {
    try {
      const Picture p = read_picture(c.file);
      // A wrong size ends the test here, before the loops ask for pixels that the picture may not
      // have.
      ASSERT_EQ(std::pair(p.width, p.height), std::pair(5, 3)) << c.name;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(p.at(x, y), test_colour(x, y)) << c.name << " at " << x << "," << y;
    } catch (const BitmapError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
  // The module's own pictures stay in the one form the host takes.
  EXPECT_THROW(read_bitmap(test_picture({.bits = 24})), BitmapError);
  // Eight bits alone do not suffice for read_bitmap: the rows must also be bottom-up. Only the
  // exception's type is checked here.
  EXPECT_THROW(read_bitmap(test_picture({.bits = 8, .top_down = true})), BitmapError);
}

// Covers what read_picture still refuses although it takes more forms than read_bitmap, again with
// the exact messages.
TEST(PictureReader, RefusesEachMalformedBackgroundNamingItsFault) {
  Bytes masks_cut = test_picture({.bits = 32, .bitfields = true});
  // Keeps the 40-byte header and 8 of the 12 bytes of masks that follow it, so 48 bytes are there
  // where 52 are needed.
  masks_cut.resize(file_header + 48);
  Bytes v5 = test_picture({.bits = 24, .header = 124});
  // The version 5 header ends at 14 + 124 = 138, so rows said to start at 100 would overlap it.
  put32(v5, 10, 100);
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"a resource's bytes, no file header", sound_dib(), "not a .bmp file (no \"BM\" file header)"},
      {"a core header",
       [] {
         Bytes b = test_picture({});
         put32(b, info, 12);
         return b;
       }(),
       "header size 12, expected 40, 52, 56, 108 or 124 (BITMAPINFOHEADER to BITMAPV5HEADER)"},
      {"16 bits", test_picture({.bits = 16}), "bit count 16, expected 8, 24 or 32"},
      {"24 bits run-length compressed",
       [] {
         Bytes b = test_picture({});
         put32(b, info + 16, 1);
         return b;
       }(),
       "compression 1, expected 0 (uncompressed)"},
      {"32 bits compressed otherwise",
       [] {
         Bytes b = test_picture({.bits = 32});
         put32(b, info + 16, 4);
         return b;
       }(),
       "compression 4, expected 0 (uncompressed) or 3 (bit fields)"},
      {"a red mask of two runs",
       [] {
         Bytes b = test_picture({.bits = 32, .bitfields = true});
         // The masks follow the 40-byte header in the order red, green, blue. This one has bits 0
         // to 7 and 16 to 23 set with a gap between them, so no single shift could extract the
         // channel.
         put32(b, info + 40, 0x00FF00FF);
         return b;
       }(),
       "red mask 0x00FF00FF is not one run of bits"},
      {"no green mask",
       [] {
         Bytes b = test_picture({.bits = 32, .bitfields = true});
         // An empty mask has no run at all and gets the same message as a split one.
         put32(b, info + 44, 0);
         return b;
       }(),
       "green mask 0x00000000 is not one run of bits"},
      {"masks cut short", masks_cut, "bit field masks truncated: they need 52 bytes, 48 there"},
      {"the lowest height of all",
       [] {
         Bytes b = test_picture({});
         // As a signed number this is -2147483648, whose positive counterpart does not fit in 32
         // signed bits. The message must show the true magnitude, so negating the height in a
         // plain 32-bit int would not do.
         put32(b, info + 8, 0x80000000u);
         return b;
       }(),
       "height 2147483648 exceeds 4096"},
      {"rows cut short",
       [] {
         Bytes b = test_picture({.top_down = true});
         // A 24-bit row of five pixels takes 15 bytes, padded to 16. Three rows need 48, and one
         // byte less leaves 47.
         b.pop_back();
         return b;
       }(),
       "pixel data truncated: 3 rows of 16 bytes need 48, 47 there"},
      {"rows inside a version 5 header", v5, "pixel offset 100 lies inside the headers and palette, which end at 138"},
      {"an index past the palette, top-down",
       [] {
         Bytes b = test_picture({.bits = 8, .top_down = true});
         // The last 8 bytes are the last stored row, which in a top-down file is y = 2; two bytes
         // in is x = 2. The palette has 15 colours, one for each pixel of the picture.
         b[b.size() - 8 + 2] = 200;
         return b;
       }(),
       "pixel (2,2) has index 200 beyond the palette's 15 colours"},
  };
  for (const auto& c : cases) {
    try {
      read_picture(c.file);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const BitmapError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

// read_picture passes over the file size field, so a cut must be caught by the bounds of the
// headers, masks, palette or rows. The three forms cover a palette, a longer header and bit field
// masks.
TEST(PictureReader, RefusesAFileCutShortAnywhere) {
  for (const BmpForm form : {BmpForm{.bits = 8}, BmpForm{.bits = 24, .header = 108},
                             BmpForm{.bits = 32, .top_down = true, .bitfields = true}}) {
    const Bytes file = test_picture(form);
    for (std::size_t length = 0; length < file.size(); ++length) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_THROW(read_picture(cut), BitmapError) << form.bits << " bits cut to " << length << " bytes";
    }
  }
}

// ---------------------------------------------------------------------------
// The module's pictures as the panel finds them.

class ModuleBitmaps : public ::testing::Test {
 protected:
  // Declared before the module, which is given its address: members are built in this order and
  // destroyed in reverse, so the services outlive the module.
  PANELS services{};
  Module module{ZAVRAN_MODULE_PATH, &services};
};

// A file that cannot be opened gives an empty result, not an error, so callers must check the size
// or content themselves.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ModuleBitmaps, CarriesTheResourceFilesWithoutTheirFileHeader) {
  for (std::uint16_t id : {0x1700, 0x1703, 0x1706}) {
    char name[16];
    // The id is written as four upper-case hex digits: 0x1700 gives /res/1700.bmp, 13 characters
    // and a terminator in the 16 there are.
    std::snprintf(name, sizeof name, "/res/%04X.bmp", id);
    const Bytes file = file_bytes(std::string(ZAVRAN_SOURCE_DIR) + name);
    // Stops the test when the file is missing or too short, since the comparison below starts 14
    // bytes into it.
    ASSERT_GT(file.size(), file_header) << name;
    const auto carried = module.bitmap(id);
    ASSERT_TRUE(carried) << name;
    // With both ends given, ranges of different lengths count as unequal, so extra or missing
    // bytes at the end fail too.
    EXPECT_TRUE(std::equal(carried->begin(), carried->end(), file.begin() + file_header, file.end())) << name;
  }
  EXPECT_FALSE(module.bitmap(0x7777));
}

TEST_F(ModuleBitmaps, EveryGaugeFindsEveryPictureItNames) {
  // An empty result means that no picture is missing; otherwise the failure shows the report's
  // text.
  for (const GAUGEHDR* gauge : module.gauges()) EXPECT_EQ(check_gauge_bitmaps(module, *gauge), std::nullopt);
}

// A gauge of the test's own: a face, a needle and a two-state icon, whose ids
// each row sets.
struct TestGauge {
  // The arrays and the header below hold pointers to this object's own members. A copy would still
  // point into the original, so build each gauge in place and keep it there while it is being
  // checked.
  ELEMENT_STATIC_IMAGE face{};
  ELEMENT_NEEDLE needle{};
  ELEMENT_ICON icon{};
  // Each list ends with a null pointer. The face holds the needle and the needle holds the icon,
  // and walking down that chain gives them the numbers 1, 2 and 3 in the reports.
  PELEMENT_HEADER face_children[2] = {&needle.header, nullptr};
  PELEMENT_HEADER needle_children[2] = {&icon.header, nullptr};
  PELEMENT_HEADER elements[2] = {&face.header, nullptr};
  GAUGEHDR header{.gauge_name = "Test Gauge", .elements_list = elements};

  TestGauge(UINT32 face_id, UINT32 needle_id, UINT32 icon_id, UINT32 states) {
    face.header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE, .resource_id = face_id, .next_element = face_children};
    needle.header = {.element_type = ELEMENT_TYPE_NEEDLE, .resource_id = needle_id, .next_element = needle_children};
    icon.header = {.element_type = ELEMENT_TYPE_ICON, .resource_id = icon_id};
    // The icon names one picture for each state, with ids counting up from its resource id: 0x1706
    // with two states names 0x1706 and 0x1707.
    icon.switch_count = states;
  }
};

TEST_F(ModuleBitmaps, ReportsAPictureTheModuleLacksByGaugeElementAndId) {
  struct Case {
    const char* name;
    UINT32 face, needle, icon, states;
    std::optional<std::string> report;
  };
  // With zero states the icon's absent id 0x7777 is not looked up. The id 0x11700 is chosen
  // because its low 16 bits are 0x1700, a picture that exists: cutting the id to 16 bits would
  // hide the fault.
  const Case cases[] = {
      {"all present", 0x1700, 0x1703, 0x1706, 1, std::nullopt},
      {"no states name nothing", 0x1700, 0x1703, 0x7777, 0, std::nullopt},
      {"face missing", 0x7777, 0x1703, 0x1706, 1,
       "gauge \"Test Gauge\": element 1 (static image) names bitmap 0x7777, which the module "
       "lacks"},
      {"needle missing", 0x1700, 0x1704, 0x1706, 1,
       "gauge \"Test Gauge\": element 2 (needle) names bitmap 0x1704, which the module lacks"},
      {"second icon state missing", 0x1700, 0x1703, 0x1706, 2,
       "gauge \"Test Gauge\": element 3 (icon) names bitmap 0x1707, which the module lacks"},
      {"id beyond 16 bits", 0x11700, 0x1703, 0x1706, 1,
       "gauge \"Test Gauge\": element 1 (static image) names bitmap 0x11700, which is no bitmap "
       "id"},
  };
  for (const Case& c : cases) {
    TestGauge gauge(c.face, c.needle, c.icon, c.states);
    EXPECT_EQ(check_gauge_bitmaps(module, gauge.header), c.report) << c.name;
  }
}

// ---------------------------------------------------------------------------
// bitmap_table: the native module's picture table from the resource script.

struct TableRun {
  // The program's exit code, or -1 when it did not end by exiting, for example when a signal
  // stopped it.
  int status;
  std::string err;  // what it wrote to standard error
};

// Runs bitmap_table on a resource script of the given text in a folder of the
// given files, and keeps what it wrote in `table`.
class BitmapTable : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of one another's folders.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("bitmap_table_" + std::to_string(getpid()));
  // Replaced by each run, so check it before running again.
  std::string table;

  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The streams are temporaries, closed at the end of their statements, so the files are complete
  // on disk before the program starts.
  TableRun run(const std::string& script, const std::map<std::string, Bytes>& files) {
    for (const auto& [name, bytes] : files)
      std::ofstream(dir / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "zavran.rc") << script;
    const std::string out = (dir / "table.cpp").string(), err = (dir / "err.txt").string();
    // The quotes keep a path with spaces in one piece, and the redirection sends standard error to
    // a file that is read back afterwards.
    const std::string command = std::string("'") + ZAVRAN_BITMAP_TABLE_PATH + "' '" + (dir / "zavran.rc").string() +
                                "' '" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    // If the program wrote no table, and none is left from an earlier run in this folder, the text
    // is empty.
    const Bytes written = file_bytes(out), said = file_bytes(err);
    table.assign(written.begin(), written.end());
    // std::system returns a wait status, not the exit code itself, so it has to be unpacked.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(said.begin(), said.end())};
  }
};

// The script also holds a LANGUAGE line and a version record without fields, which must neither
// fail the run nor cause any output on standard error.
TEST_F(BitmapTable, CarriesEachNamedBitmapWithoutItsFileHeader) {
  const TableRun r =
      run("LANGUAGE 0x09, 0x01\n0x1700 BITMAP \"1700.bmp\"\n1 VERSIONINFO\n", {{"1700.bmp", sound_file()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(table.find("{0x1700, sizeof bitmap_1700, bitmap_1700}"), std::string::npos) << table;
  // The bitmap's first bytes are its info header's size, 40: no "BM" before it.
  EXPECT_NE(table.find("bitmap_1700[] = {\n    40,0,0,0,"), std::string::npos) << table;
}

// The version record as the native module exports it: the fixed part's halves
// as FILEVERSION's four numbers pair up, the strings in the script's order.
TEST_F(BitmapTable, CarriesTheVersionRecord) {
  const TableRun r =
      run("1 VERSIONINFO\nFILEVERSION 1,2,3,4\nPRODUCTVERSION 5,6,7,0\nFILETYPE 0x2\nBEGIN\n"
          "  VALUE \"FileDescription\", \"Gauges\"\n  VALUE \"ProductVersion\", \"5.6.7\"\n"
          "  VALUE \"Translation\", 0x0409, 0x04b0\nEND\n",
          {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(table.find("{\"FileDescription\", \"Gauges\"},\n    {\"ProductVersion\", \"5.6.7\"},\n"), std::string::npos)
      << table;
  // Two version numbers share one 32-bit value, the first in the upper half: 1,2 gives 0x10002 and
  // 7,0 gives 0x70000. The two Translation numbers appear as 0x409 and 0x4b0, not among the
  // strings.
  EXPECT_NE(
      table.find("ZavranVersion = {\n    0xFEEF04BD, {0x10002, 0x30004}, {0x50006, 0x70000}, 0x2, 0x409, 0x4b0, 2,"),
      std::string::npos)
      << table;
  // This run uses the same folder and replaces the table that was checked above.
  const TableRun without = run("0x1700 BITMAP \"1700.bmp\"\n", {{"1700.bmp", sound_file()}});
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(table.find("ZavranVersion"), std::string::npos) << "no record in the script, none in the module";
}

// The sound file with a gap of four bytes between its palette and its rows,
// which its pixel offset says: a sound file, but not as a resource.
Bytes gap_after_palette() {
  // The gap goes in at offset 70, making the file 98 bytes long with rows at 74. Both fields are
  // updated to match, so that the gap is the only thing left to refuse.
  Bytes b = sound_file();
  b.insert(b.begin() + pixels, 4, 0);
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, pixels + 4);
  return b;
}

TEST_F(BitmapTable, RefusesEachFaultNamingTheLineOrTheFile) {
  Bytes deep = sound_file();
  // Only the bit count changes, so the message must come from reading the bitmap and name the .bmp
  // file, not a line of the script.
  put16(deep, info + 14, 24);
  struct Case {
    const char* name;
    std::string script;
    std::map<std::string, Bytes> files;
    std::string message;  // after "bitmap_table: " and the folder's path
  };
  // The 23-digit id is too large for a 64-bit integer, so it must be refused without wrapping to a
  // smaller number; the empty line before it shows that lines are counted from the top of the
  // script. In the repeated id, 5888 is 0x1700 in decimal, so ids are compared by value and not by
  // spelling.
  const Case cases[] = {
      {"id beyond 16 bits",
       "0x10000 BITMAP \"a.bmp\"\n",
       {{"a.bmp", sound_file()}},
       "zavran.rc:1: bitmap id 0x10000 exceeds 0xFFFF"},
      {"id beyond any integer",
       "\n99999999999999999999999 BITMAP \"a.bmp\"\n",
       {{"a.bmp", sound_file()}},
       "zavran.rc:2: bitmap id 99999999999999999999999 exceeds 0xFFFF"},
      {"id named twice",
       "0x1700 BITMAP \"a.bmp\"\n5888 BITMAP \"a.bmp\"\n",
       {{"a.bmp", sound_file()}},
       "zavran.rc:2: bitmap id 0x1700 named twice"},
      {"file missing", "0x1700 BITMAP \"gone.bmp\"\n", {}, "zavran.rc:1: " + (dir / "gone.bmp").string() + " cannot be read"},
      {"not a bitmap file", "0x1700 BITMAP \"a.bmp\"\n", {{"a.bmp", sound_dib()}}, "a.bmp: not a .bmp file"},
      {"unreadable bitmap", "0x1700 BITMAP \"a.bmp\"\n", {{"a.bmp", deep}}, "a.bmp: bit count 24, expected 8"},
      {"a version the build has not filled in",
       "1 VERSIONINFO\nFILEVERSION @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0\n",
       {},
       "zavran.rc:2: @PROJECT_VERSION_MAJOR@ is not a number of at most 65535"},
      {"a version part beyond 16 bits",
       "1 VERSIONINFO\nPRODUCTVERSION 1,65536,0,0\n",
       {},
       "zavran.rc:2: 65536 is not a number of at most 65535"},
      {"rows not right after the palette",
       "0x1700 BITMAP \"a.bmp\"\n",
       {{"a.bmp", gap_after_palette()}},
       "a.bmp: pixel offset 74 leaves a gap after the palette; a resource's rows must follow it"},
  };
  for (const Case& c : cases) {
    const TableRun r = run(c.script, c.files);
    EXPECT_EQ(r.status, 1) << c.name;
    // Compares everything written to standard error, so a second message or a missing line end
    // also fails.
    EXPECT_EQ(r.err, "bitmap_table: " + dir.string() + "/" + c.message + "\n") << c.name;
    // Empties the folder so that no bitmap or table of this case is there for the next one to
    // find.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
}

}  // namespace
}  // namespace zavran::panel
