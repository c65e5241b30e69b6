// artwork: draws every picture of the module from its description and writes
// res/ (one .bmp per bitmap id and zavran.rc), and, when asked, a contact sheet.
//
//   artwork --res DIR [--sheet FILE.png]
#include <cstdio>
#include <exception>
#include <string>

#include "tools/artwork/generator.h"

int main(int argc, char** argv) {
  std::string res, sheet;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--res" || arg == "--sheet") && i + 1 < argc) {
      (arg == "--res" ? res : sheet) = argv[++i];
    } else {
      std::fprintf(stderr, "artwork: unknown argument '%s'; usage: artwork --res DIR [--sheet FILE.png]\n", arg.c_str());
      return 2;
    }
  }
  if (res.empty()) {
    std::fprintf(stderr, "artwork: no --res DIR given; usage: artwork --res DIR [--sheet FILE.png]\n");
    return 2;
  }
  try {
    const auto bitmaps = zavran::artwork::draw_all();
    zavran::artwork::write_resources(res, bitmaps);
    if (!sheet.empty()) zavran::artwork::write_sheet(sheet, bitmaps);
    std::printf("artwork: %zu pictures written to %s\n", bitmaps.size(), res.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artwork: %s\n", e.what());
    return 1;
  }
  return 0;
}
