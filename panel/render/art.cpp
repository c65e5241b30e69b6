#include "panel/render/art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel/core/formats/bmp.h"
#include "panel/core/load/module.h"

namespace zavran::render {
namespace {

// Below this many device pixels per picture pixel a needle is averaged down
// before it is turned: bilinear sampling alone would skip pixels and let a
// thin blade flicker.
constexpr double needle_reduction_below = 0.7;

// Averages picture onto a new surface of size w x h, the picture drawn with
// the given scale and its top left at offset; edges padded for full layers.
Surface averaged(cairo_surface_t* picture, int w, int h, double offset_x, double offset_y, double sx, double sy,
                 cairo_extend_t extend) {
  Surface out = make_surface(CAIRO_FORMAT_ARGB32, w, h);
  Context cr = make_context(out.get());
  cairo_translate(cr.get(), offset_x, offset_y);
  cairo_scale(cr.get(), sx, sy);
  cairo_set_source_surface(cr.get(), picture, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr.get());
  // Cairo's good filter averages over the whole footprint when it reduces.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, extend);
  const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
  cairo_rectangle(cr.get(), 0, 0, pw, ph);
  cairo_fill(cr.get());
  cairo_surface_flush(out.get());
  return out;
}

// The picture with its pixman images.
Picture with_images(Surface surface) {
  Picture p{.surface = std::move(surface)};
  p.plain = pixman_image_of(p.surface.get());
  p.turned = pixman_image_of(p.surface.get());
  return p;
}

}  // namespace

PixmanImage pixman_image_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const pixman_format_code_t format =
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
  PixmanImage image(pixman_image_create_bits(
      format, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)), cairo_image_surface_get_stride(surface)));
  if (!image) throw RenderError("cannot make a pixman image of a picture");
  return image;
}

Surface make_surface(cairo_format_t format, int width, int height) {
  // Refused before cairo allocates it: a picture's memory grows with the square
  // of the scale, and far beyond these limits it would take gigabytes.
  if (auto fault = panel::oversize(width, height)) throw RenderError("cannot make a picture of " + *fault);
  Surface s(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError("cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels: " + cairo_status_to_string(cairo_surface_status(s.get())));
  return s;
}

Context make_context(cairo_surface_t* target) {
  Context cr(cairo_create(target));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError(std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr.get())));
  return cr;
}

Surface convert_bitmap(const panel::Bitmap& bitmap, bool see_through) {
  Surface s = make_surface(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | (bitmap.palette[i] & 0x00FFFFFFu);
  if (see_through) colours[0] = 0;
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* indices = bitmap.indices.data() + static_cast<std::size_t>(y) * bitmap.width;
    for (int x = 0; x < bitmap.width; ++x) row[x] = colours[indices[x]];
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

Surface convert_picture(const panel::Picture& picture) {
  Surface s = make_surface(CAIRO_FORMAT_RGB24, picture.width, picture.height);
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width, picture.width,
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride));
  cairo_surface_mark_dirty(s.get());
  return s;
}

const panel::Bitmap& ModuleArt::bitmap(std::uint16_t id) {
  if (auto it = bitmaps_.find(id); it != bitmaps_.end()) return it->second;
  const auto bytes = module_.bitmap(id);
  if (!bytes) throw RenderError(module_.path() + " has no bitmap " + panel::bitmap_id_text(id));
  try {
    return bitmaps_.emplace(id, panel::read_bitmap(*bytes)).first->second;
  } catch (const panel::BitmapError& e) {
    throw RenderError(module_.path() + ": bitmap " + panel::bitmap_id_text(id) + ": " + e.what());
  }
}

const Picture& ModuleArt::converted(std::uint16_t id, bool see_through) {
  auto& slot = pictures_[{id, see_through}];
  if (!slot.surface) slot = with_images(convert_bitmap(bitmap(id), see_through));
  return slot;
}

Layer ModuleArt::layer(std::uint16_t id, bool see_through, PIXPOINT position, double sx, double sy) {
  const Picture& source = converted(id, see_through);
  if (sx == 1 && sy == 1) return {source.surface.get(), source.plain.get(), position.x, position.y};
  auto& slot = layers_[{id, see_through, position.x, position.y, sx, sy}];
  if (!slot.picture.surface) {
    const panel::Bitmap& b = bitmap(id);
    const double left = position.x * sx, top = position.y * sy;
    const double right = (position.x + b.width) * sx, bottom = (position.y + b.height) * sy;
    slot.x = static_cast<int>(std::floor(left));
    slot.y = static_cast<int>(std::floor(top));
    const int w = std::max(1, static_cast<int>(std::ceil(right)) - slot.x);
    const int h = std::max(1, static_cast<int>(std::ceil(bottom)) - slot.y);
    slot.picture =
        with_images(averaged(source.surface.get(), w, h, left - slot.x, top - slot.y, sx, sy, CAIRO_EXTEND_PAD));
  }
  return {slot.picture.surface.get(), slot.picture.plain.get(), slot.x, slot.y};
}

NeedlePicture ModuleArt::needle(std::uint16_t id, bool see_through, double sx, double sy) {
  const Picture& source = converted(id, see_through);
  const double factor = std::min(sx, sy);
  const Picture* p = &source;
  if (factor < needle_reduction_below) {
    auto& slot = needles_[{id, see_through, factor}];
    if (!slot.surface) {
      const panel::Bitmap& b = bitmap(id);
      slot = with_images(averaged(source.surface.get(), std::max(1, static_cast<int>(std::ceil(b.width * factor))),
                                  std::max(1, static_cast<int>(std::ceil(b.height * factor))), 0, 0, factor, factor,
                                  CAIRO_EXTEND_NONE));
    }
    p = &slot;
  }
  return {p->surface.get(), p->plain.get(), p->turned.get(), p == &source ? 1.0 : factor};
}

}  // namespace zavran::render
