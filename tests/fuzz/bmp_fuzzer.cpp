// The BMP reader against any bytes, in both its forms: as a module's picture
// (a resource without a file header, or a whole 8-bit file) it decodes a
// picture exactly as big as its header says, every pixel an index into the
// palette; as a background (a whole file at 8, 24 or 32 bits, either row
// order) it decodes one colour per pixel; or it refuses the bytes with one
// line. What is read is then made ready to draw.
#include <cstddef>
#include <cstdint>
#include <span>

#include "panel/core/formats/bmp.h"
#include "panel/render/art.h"
#include "tests/support/fuzz_support.h"

using namespace zavran;

namespace {

void require_size(int width, int height) {
  fuzzing::require(width > 0 && width <= panel::bitmap_size_limit, "a width within the limit");
  fuzzing::require(height > 0 && height <= panel::bitmap_size_limit, "a height within the limit");
}

void module_picture(std::span<const std::uint8_t> bytes) {
  panel::Bitmap bitmap;
  try {
    bitmap = panel::read_bitmap(bytes);
  } catch (const panel::BitmapError& e) {
    fuzzing::check_message(e.what(), "bitmap");
    return;
  }
  require_size(bitmap.width, bitmap.height);
  fuzzing::require(bitmap.indices.size() == static_cast<std::size_t>(bitmap.width) * bitmap.height,
                   "one index per pixel");
  const render::Surface surface = render::convert_bitmap(bitmap, true);
  fuzzing::require(cairo_image_surface_get_width(surface.get()) == bitmap.width, "the surface as wide as the picture");
}

void background(std::span<const std::uint8_t> bytes) {
  panel::Picture picture;
  try {
    picture = panel::read_picture(bytes);
  } catch (const panel::BitmapError& e) {
    fuzzing::check_message(e.what(), "background");
    return;
  }
  require_size(picture.width, picture.height);
  fuzzing::require(picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height,
                   "one colour per pixel");
  for (const std::uint32_t colour : picture.pixels) fuzzing::require(colour <= 0xFFFFFF, "colours of 24 bits");
  const render::Surface surface = render::convert_picture(picture);
  fuzzing::require(cairo_image_surface_get_height(surface.get()) == picture.height, "the surface as high as the picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  module_picture(bytes);
  background(bytes);
  return 0;
}
