// The BMP reader against any bytes, as a module's resource (no file header)
// or a background file (behind one): it decodes a picture exactly as big as
// its header says, every pixel an index into the palette, or it refuses the
// bytes with one line. The picture is then made ready to draw, as a
// background is.
#include <cstddef>
#include <cstdint>
#include <span>

#include "panel/core/formats/bmp.h"
#include "panel/render/art.h"
#include "tests/support/fuzz_support.h"

using namespace zavran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  panel::Bitmap bitmap;
  try {
    bitmap = panel::read_bitmap(std::span<const std::uint8_t>(data, size));
  } catch (const panel::BitmapError& e) {
    fuzzing::check_message(e.what(), "bitmap");
    return 0;
  }
  fuzzing::require(bitmap.width > 0 && bitmap.width <= panel::bitmap_size_limit, "a width within the limit");
  fuzzing::require(bitmap.height > 0 && bitmap.height <= panel::bitmap_size_limit, "a height within the limit");
  fuzzing::require(bitmap.indices.size() == static_cast<std::size_t>(bitmap.width) * bitmap.height,
                   "one index per pixel");
  const render::Surface surface = render::convert_bitmap(bitmap, true);
  fuzzing::require(cairo_image_surface_get_width(surface.get()) == bitmap.width, "the surface as wide as the picture");
  return 0;
}
