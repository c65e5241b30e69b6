/*
 * Draws the registered pictures once into an in-memory list of encoded bitmaps, then turns that
 * list into files. draw_all makes the list and touches no file; write_resources and write_sheet
 * take it as a span and draw no picture again. The sheet decodes the same bytes that go into the
 * .bmp files, so it shows what was encoded. The ids and file names in the list also fix the
 * script's text and decide which old bitmaps are deleted.
 */
#include "tools/artwork/generator.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>

#include "panel/core/formats/bmp.h"
#include "panel/core/formats/whole_file.h"
#include "tools/artwork/kit.h"
#include "tools/artwork/render.h"

namespace zavran::artwork {
namespace {

// "1700" for 0x1700: the name of a bitmap's file in res/.
std::string hex4(std::uint16_t id) { return panel::bitmap_id_text(id).substr(2); }

// Whole or not at all: a build stopped part way leaves each picture as it was.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  panel::write_file_whole(path.string(), bytes);
}

}  // namespace

// One failing picture discards the whole list. A duplicate id throws from registered_pictures,
// outside the try, and so keeps its own message.
std::vector<Output> draw_all() {
  std::vector<Output> outputs;
  for (const Picture& picture : registered_pictures()) {
    try {
      outputs.push_back({picture.id, hex4(picture.id) + ".bmp", render_bmp(picture)});
    } catch (const std::exception& e) {
      throw std::runtime_error("picture " + panel::bitmap_id_text(picture.id) + ": " + e.what());
    }
  }
  return outputs;
}

std::string resource_script(std::span<const Output> bitmaps) {
  // LANGUAGE's pair is primary language and sublanguage: (1 << 10) | 9 = 0x0409.
  std::string rc =
      "// The resources of ZAVRAN.gau: its pictures by bitmap id and its version record.\n"
      "// Written by tools/artwork (make artwork) together with the bitmaps beside it.\n"
      "// The version's numbers are the project's (CMakeLists.txt): the build fills them in\n"
      "// in its own copy of this script, which windres and bitmap_table read.\n"
      "\n"
      "LANGUAGE 0x09, 0x01\n"
      "\n";
  for (const Output& b : bitmaps) rc += panel::bitmap_id_text(b.id) + " BITMAP \"" + b.file_name + "\"\n";
  // The string block's key "040904b0" is the language and code page of the Translation pair run
  // together, so the two must change together.
  rc +=
      "\n"
      "1 VERSIONINFO\n"
      "FILEVERSION @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0\n"
      "PRODUCTVERSION @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0\n"
      "FILEFLAGSMASK 0x3F\n"
      "FILEFLAGS 0x0\n"
      "FILEOS 0x40004\n"  // 32-bit Windows
      "FILETYPE 0x2\n"    // a DLL
      "FILESUBTYPE 0x0\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n"
      "  BEGIN\n"
      "    BLOCK \"040904b0\"\n"
      "    BEGIN\n"
      "      VALUE \"FileDescription\", \"FS2000 Gauge for CFS2\"\n"
      "      VALUE \"FileVersion\", \"@PROJECT_VERSION@\"\n"
      "      VALUE \"ProductVersion\", \"@PROJECT_VERSION@\"\n"
      "    END\n"
      "  END\n"
      "  BLOCK \"VarFileInfo\"\n"
      "  BEGIN\n"
      "    VALUE \"Translation\", 0x0409, 0x04b0\n"
      "  END\n"
      "END\n";
  return rc;
}

void write_resources(const std::filesystem::path& dir, std::span<const Output> bitmaps) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing directory is no error, so ec is tested and not the return value.
  if (ec) throw std::runtime_error(dir.string() + ": cannot be created: " + ec.message());

  // Bitmaps named like ours that we no longer draw would linger in the module.
  static const std::regex ours("[0-9A-F]{4}\\.bmp");
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!std::regex_match(name, ours)) continue;
    // An empty list matches no name, so every file of this pattern is then removed.
    if (std::none_of(bitmaps.begin(), bitmaps.end(), [&](const Output& b) { return b.file_name == name; }))
      std::filesystem::remove(entry.path());
  }
  // The script goes last: when it is replaced, the bitmaps it names are already written.
  for (const Output& b : bitmaps) write_file(dir / b.file_name, b.bytes);
  const std::string rc = resource_script(bitmaps);
  write_file(dir / "zavran.rc", {reinterpret_cast<const std::uint8_t*>(rc.data()), rc.size()});
}

void write_sheet(const std::filesystem::path& png, std::span<const Output> bitmaps) {
  constexpr int columns = 6, cell = 271, label = 18, margin = 10;
  // Rounds up: 13 pictures give (13 + 5) / 6 = 3 rows. With none, the height below still allows
  // for one row.
  const int rows = static_cast<int>((bitmaps.size() + columns - 1) / columns);
  const int width = columns * cell + margin, height = std::max(1, rows) * (cell + label) + margin;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);

  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    const panel::Bitmap bitmap = panel::read_bitmap(bitmaps[i].bytes);
    // Picture 7 falls in column 1, row 1: x0 = 10 + 271 = 281, y0 = 10 + 289 = 299.
    const int x0 = margin + static_cast<int>(i % columns) * cell;
    const int y0 = margin + static_cast<int>(i / columns) * (cell + label);

    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < bitmap.height; ++y)
      for (int x = 0; x < bitmap.width; ++x) {
        // Index 0 is see-through: a zero word is transparent in cairo's format.
        const std::uint32_t word = bitmap.at(x, y) == 0 ? 0 : 0xFF000000u | bitmap.colour(x, y);
        // Cairo's pixels are words in native byte order, so copying the word's bytes suits either
        // endianness. Alpha is only 0 or 255, so the colours need no premultiplying.
        std::copy_n(reinterpret_cast<const unsigned char*>(&word), 4, data + y * stride + 4 * x);
      }
    // Cairo must be told of pixels written behind its back before it uses the surface again.
    cairo_surface_mark_dirty(picture);
    cairo_set_source_surface(cr, picture, x0, y0 + label);
    cairo_paint(cr);
    // The context holds its own reference while the picture is its source.
    cairo_surface_destroy(picture);

    lettering(cr, panel::bitmap_id_text(bitmaps[i].id), {x0 + 40.0, y0 + label / 2.0}, {.size = 13, .bold = true},
              {250, 250, 250});
  }
  cairo_destroy(cr);
  std::error_code ec;
  // This error is left unread: a missing folder makes the PNG write fail, which throws below.
  std::filesystem::create_directories(png.parent_path(), ec);
  const cairo_status_t status = cairo_surface_write_to_png(surface, png.c_str());
  // Released before the status is tested, so the throw leaks nothing.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(png.string() + ": cannot be written: " + cairo_status_to_string(status));
}

}  // namespace zavran::artwork
