// The loader against corrupted modules: copies of the built module with the
// bytes of one record field turned to garbage, as a damaged download or disk
// would leave them, and fixture modules whose records are wrong by design.
// Each is refused with one line naming the file and the fault, by the loader
// and by `gaugepanel verify`, and nothing it points at is followed.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/bitmap_table.h"
#include "panel/core/load/records.h"
#include "panel/core/run/panel.h"
#include "tests/support/gauge_table.h"
#include "tests/support/gaugepanel_runner.h"

namespace zavran::panel {
namespace {

using testing_support::gauge_count;
using testing_support::gauge_position;
using testing_support::gauge_title;

using Bytes = std::vector<char>;

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Where in the module's file the byte at `address` of the loaded module comes
// from: its loadable segment's file offset plus its place in the segment.
std::size_t file_offset(const Bytes& file, const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
    throw std::runtime_error("not inside a loaded object");
  const std::uintptr_t vaddr = reinterpret_cast<std::uintptr_t>(address) - map->l_addr;
  ElfW(Ehdr) header;
  std::memcpy(&header, file.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, file.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && vaddr >= segment.p_vaddr && vaddr < segment.p_vaddr + segment.p_filesz)
      return segment.p_offset + (vaddr - segment.p_vaddr);
  }
  throw std::runtime_error("not from the file");
}

// The field a row spoils, found in the module as loaded.
using FieldOf = std::function<const void*(const Module&)>;

const ELEMENT_HEADER& element(const Module& m, const char* gauge, std::size_t layer) {
  const ELEMENT_HEADER* e = m.find(gauge)->elements_list[0];
  for (std::size_t i = 0; i < layer; ++i) e = e->next_element[0];
  return *e;
}

const ELEMENT_NEEDLE& needle(const Module& m, const char* gauge, std::size_t layer) {
  return reinterpret_cast<const ELEMENT_NEEDLE&>(element(m, gauge, layer));
}

// One field turned to garbage: the bytes written over it, as wide as the field.
struct Spoil {
  FieldOf field;
  std::uint64_t garbage;
  std::size_t width;  // bytes
};

struct CorruptionCase {
  const char* name;
  std::vector<Spoil> spoils;
  std::string says;
};

class CorruptedModule : public ::testing::Test {
 protected:
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("corrupted_" + std::to_string(getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A copy of the built module with the fields' bytes turned to garbage.
  std::string spoiled_copy(const CorruptionCase& c, int n) {
    const Bytes original = file_bytes(ZAVRAN_MODULE_PATH);
    Bytes copy = original;
    {
      PANELS services{};
      const Module module(ZAVRAN_MODULE_PATH, &services);
      for (const Spoil& spoil : c.spoils)
        std::memcpy(copy.data() + file_offset(original, spoil.field(module)), &spoil.garbage, spoil.width);
    }
    // A name of its own, so that the platform's loader does not hand back the
    // module already loaded.
    const std::string path = (dir / ("spoiled_" + std::to_string(n) + ".gau")).string();
    std::ofstream(path, std::ios::binary).write(copy.data(), static_cast<std::streamsize>(copy.size()));
    return path;
  }
};

TEST_F(CorruptedModule, EachGarbageFieldIsRefusedBeforeItIsFollowed) {
  constexpr std::uint64_t far_away = 0x4141414141414141;
  const CorruptionCase cases[] = {
      {"a child list's end turned to a pointer",
       {{[](const Module& m) { return &element(m, "Tachometer 1", 0).next_element[1]; }, far_away, sizeof(void*)}},
       gauge_title("Tachometer 1") + ": element 4 lies outside the module's writable records"},
      {"the gauge table's end turned to a pointer",
       {{[](const Module& m) { return &m.linkage().gauge_header_ptr[m.gauges().size()]; }, far_away, sizeof(void*)}},
       "gauge " + std::to_string(gauge_count + 1) + " lies outside the module's writable records"},
      {"a needle's missing value callback turned to an address",
       {{[](const Module& m) { return &needle(m, "Airspeed", 1).update_cb; }, 0x10, sizeof(void*)}},
       gauge_title("Airspeed") + ": element 2 (needle 0x1203): its value callback lies outside the module's code"},
      {"a tooltip's missing click routine turned to an address",
       {{[](const Module& m) { return &m.find("Altimeter")->mouse_rect[0].mouse_function; }, far_away, sizeof(void*)}},
       gauge_title("Altimeter") + ": the routine of mouse entry 1 lies outside the module's code"},
      {"a calibration count turned to garbage",
       {{[](const Module& m) { return &needle(m, "Tachometer 2", 1).nonlinearity_table_size; }, 1000, 4}},
       gauge_title("Tachometer 2") + ": needle 0x1703 counts 1000 calibration entries, more than 256"},
      {"an icon's state count turned to garbage",
       {{[](const Module& m) {
           return &reinterpret_cast<const ELEMENT_ICON&>(element(m, "Landing Gear", 1)).switch_count;
         },
         0x7FFFFFFF, 4}},
       gauge_title("Landing Gear") + ": element 2 (icon 0x2003): it counts 2147483647 states, more than 256"},
      {"a picture's size turned to garbage",
       {{[](const Module& m) {
           const auto* table = static_cast<const ZavranBitmapTable*>(m.symbol(bitmap_table_symbol));
           return &table->entries[0].size;
         },
         0x7FFFFFFF, 4}},
       "its picture 0x1000 (2147483647 bytes) runs outside the module"},
      // The message stays one line: the name is shown escaped.
      {"a refused gauge whose name begins with a line break",
       {{[](const Module& m) { return m.find("Airspeed")->gauge_name; }, '\n', 1},
        {[](const Module& m) { return &needle(m, "Airspeed", 1).update_cb; }, 0x10, sizeof(void*)}},
       "gauge " + std::to_string(gauge_position("Airspeed")) +
           " (\"\\nirspeed\"): element 2 (needle 0x1203): its value callback lies outside the module's code"},
  };
  int n = 0;
  for (const CorruptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = spoiled_copy(c, ++n);
    try {
      Panel panel(path);
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    const auto verify = testing_support::gaugepanel("verify --module '" + path + "'");
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("FAIL  module: loads as a gauge module: "), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find(c.says), std::string::npos) << verify.out;
  }
}

// The image as the platform maps a module: code, read-only data, and writable
// data part of which the loader makes read-only after relocating it.
TEST(ModuleImage, HoldsWhatLiesWhollyInsideItsRanges) {
  ModuleImage image;
  image.add(0x1000, 0x2000, false, true);   // code
  image.add(0x2000, 0x3000, false, false);  // read-only data, joined to the code
  image.add(0x5000, 0x7000, true, false);   // writable data
  image.protect(0x5000, 0x5800);            // read-only once relocated
  auto at = [](std::uintptr_t address) { return reinterpret_cast<const void*>(address); };
  const struct {
    const char* name;
    std::uintptr_t address;
    std::size_t size;
    bool holds, writable;
  } cases[] = {
      {"inside the code", 0x1800, 16, true, false},
      {"across the join of code and data", 0x1FF8, 16, true, false},
      {"running past the end", 0x2FF8, 16, false, false},
      {"in the gap between", 0x4000, 1, false, false},
      {"in the part made read-only", 0x5100, 16, true, false},
      {"across into the writable part", 0x57F8, 16, true, false},
      {"in the writable part", 0x6000, 16, true, true},
      {"the last byte", 0x6FFF, 1, true, true},
      {"one past the end", 0x7000, 1, false, false},
      {"a size that wraps around", 0x6000, SIZE_MAX, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image.holds(at(c.address), c.size), c.holds) << c.name;
    EXPECT_EQ(image.holds_writable(at(c.address), c.size), c.writable) << c.name;
  }
  // A record at an address its type cannot have is garbage, however inside.
  EXPECT_FALSE(image.holds(reinterpret_cast<const ELEMENT_HEADER*>(0x6004), sizeof(ELEMENT_HEADER)));
  EXPECT_FALSE(image.holds_writable(reinterpret_cast<const PELEMENT_HEADER*>(0x6001), sizeof(PELEMENT_HEADER)));
  EXPECT_TRUE(image.holds_writable(reinterpret_cast<const ELEMENT_HEADER*>(0x6008), sizeof(ELEMENT_HEADER)));
  EXPECT_TRUE(image.runs(reinterpret_cast<void (*)()>(0x1800)));
  EXPECT_FALSE(image.runs(reinterpret_cast<void (*)()>(0x2800))) << "data is no code";
  const char text[] = "Airspeed";
  ModuleImage of_text;
  const auto begin = reinterpret_cast<std::uintptr_t>(text);
  of_text.add(begin, begin + sizeof text, false, false);
  EXPECT_TRUE(of_text.holds_string(text, 16));
  EXPECT_FALSE(of_text.holds_string(text, 4)) << "longer than the limit";
  ModuleImage cut;
  cut.add(begin, begin + 4, false, false);
  EXPECT_FALSE(cut.holds_string(text, 16)) << "running out of the image";
}

// A failure list read as the host reads it, to its first all-zero entry, by
// the loader's bounds check as by the tick: a gauge of one element built here,
// in a module image that ends after `inside` entries of the element's list.
TEST(FailureListBounds, TheLoaderChecksAListAsFarAsTheTickReadsIt) {
  constexpr FAILURE_RECORD end{};
  const FAILURE_RECORD panels{FAIL_SYSTEM_ELECTRICAL_PANELS, FAIL_ACTION_ZERO, nullptr};
  int marker = 0;
  const std::vector<FAILURE_RECORD> unended(failure_list_limit + 1, panels);
  const struct {
    const char* name;
    std::vector<FAILURE_RECORD> list;
    std::size_t inside;   // entries the module holds
    std::size_t entries;  // entries before where the list ends
    FailureListEnd ends;  // read without the image
    bool refused;
  } cases[] = {
      {"ended by an all-zero entry inside the module", {panels, end}, 2, 1, FailureListEnd::ended, false},
      {"an entry {key 0, action 1} is no end: the list reads on out of the module",
       {panels, {FAIL_NONE, FAIL_ACTION_FREEZE, nullptr}, end},
       2,
       2,
       FailureListEnd::ended,
       true},
      {"the same list ended inside the module",
       {panels, {FAIL_NONE, FAIL_ACTION_FREEZE, nullptr}, end},
       3,
       2,
       FailureListEnd::ended,
       false},
      {"an entry of key 0 with its reserved word set is no end",
       {{FAIL_NONE, FAIL_ACTION_NONE, &marker}, end},
       1,
       1,
       FailureListEnd::ended,
       true},
      {"its end past the module's", {panels, panels, end}, 2, 2, FailureListEnd::ended, true},
      {"no end within the limit, every entry read inside", unended, failure_list_limit, failure_list_limit,
       FailureListEnd::unended, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FailureList read = failure_list(c.list.data());
    EXPECT_EQ(read.entries.size(), c.entries);
    EXPECT_EQ(read.end, c.ends);

    ELEMENT_STATIC_IMAGE face{.header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE,
                                         .resource_id = 0x1000,
                                         .failure_systems = const_cast<FAILURE_RECORD*>(c.list.data())}};
    PELEMENT_HEADER elements[] = {&face.header, nullptr};
    GAUGEHDR gauge{.gauge_header_version = GAUGE_HEADER_VERSION_FS700, .elements_list = elements};
    ModuleImage image;
    auto add = [&](const auto* begin, std::size_t bytes) {
      const auto at = reinterpret_cast<std::uintptr_t>(begin);
      image.add(at, at + bytes, true, false);
    };
    add(&gauge, sizeof gauge);
    add(elements, sizeof elements);
    add(&face, sizeof face);
    add(c.list.data(), c.inside * sizeof(FAILURE_RECORD));
    const auto fault = gauge_records_fault(gauge, &image);
    if (c.refused) {
      EXPECT_EQ(fault, "element 1 (static image 0x1000): its failure list runs outside the module");
    } else {
      EXPECT_EQ(fault, std::nullopt) << *fault;
    }
  }
}

TEST(FixtureModule, ATreeThatReachesAnElementTwiceIsRefused) {
  const std::string path = std::string(ZAVRAN_FIXTURE_DIR) + "/twice_reached.gau";
  try {
    Panel panel(path);
    ADD_FAILURE() << "loaded";
  } catch (const LoadError& e) {
    EXPECT_NE(
        std::string(e.what()).find("gauge 1 (\"Fixture\"): element tree reaches one element twice (after element 30)"),
        std::string::npos)
        << e.what();
  }
}

// A file's name may hold anything; the message stays one line.
TEST_F(CorruptedModule, AFileNameWithALineBreakIsShownEscaped) {
  const std::string path = (dir / "bad\nname.gau").string();
  std::filesystem::copy_file(std::string(ZAVRAN_FIXTURE_DIR) + "/not_a_module.gau", path);
  try {
    Panel panel(path);
    ADD_FAILURE() << "loaded";
  } catch (const LoadError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_NE(message.find("bad\\nname.gau: not a loadable module"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace zavran::panel
