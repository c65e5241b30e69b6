#include "panel/render/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "panel/render/art.h"

namespace zavran::render {
namespace {

struct Encoding {
  std::vector<std::uint8_t>* out;
  char error[200];
};

void on_error(png_structp png, png_const_charp message) {
  auto* e = static_cast<Encoding*>(png_get_error_ptr(png));
  std::snprintf(e->error, sizeof e->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t size) {
  auto* e = static_cast<Encoding*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    e->out->insert(e->out->end(), data, data + size);
  } catch (...) {
    stored = false;  // no exception may cross libpng's frames
  }
  if (!stored) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// One row of pixels as the PNG stores them: an RGB24 row (native words
// 0x00RRGGBB) as R, G, B bytes; a premultiplied ARGB32 row as straight R, G, B, A.
void pack_row(const std::uint32_t* row, int width, bool alpha, std::uint8_t* out) {
  if (!alpha) {
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<std::uint8_t>(row[x] >> 16);
      out[1] = static_cast<std::uint8_t>(row[x] >> 8);
      out[2] = static_cast<std::uint8_t>(row[x]);
    }
    return;
  }
  for (int x = 0; x < width; ++x, out += 4) {
    const std::uint32_t p = row[x];
    const unsigned a = p >> 24;
    const auto straight = [a](unsigned c) { return static_cast<std::uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
    out[0] = straight((p >> 16) & 0xFF);
    out[1] = straight((p >> 8) & 0xFF);
    out[2] = straight(p & 0xFF);
    out[3] = static_cast<std::uint8_t>(a);
  }
}

// libpng reports faults by a long jump, so everything here is plain data; the
// caller owns the buffers. Returns false with e.error set on a fault.
bool encode(Encoding& e, const unsigned char* data, int width, int height, int stride, bool alpha,
            std::uint8_t* row_buffer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
  if (!png) {
    std::snprintf(e.error, sizeof e.error, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::snprintf(e.error, sizeof e.error, "libpng cannot start");
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &e, on_write, on_flush);
  // The fastest level, unfiltered: a panel's flat paint and dark dials give
  // long matches as they stand, and filtering would only cost time (and,
  // measured on the example panel, size as well).
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    pack_row(reinterpret_cast<const std::uint32_t*>(row), width, alpha, row_buffer);
    png_write_row(png, row_buffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(cairo_surface_t* picture) {
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
    throw RenderError("a PNG is written from an RGB24 or ARGB32 picture only");
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const bool alpha = format == CAIRO_FORMAT_ARGB32;
  std::vector<std::uint8_t> out;
  // Mostly dark panels code to a few per cent of their raw size.
  out.reserve(static_cast<std::size_t>(width) * height / 8 + 1024);
  std::vector<std::uint8_t> row_buffer(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
  Encoding e{.out = &out, .error = {}};
  if (!encode(e, cairo_image_surface_get_data(picture), width, height, cairo_image_surface_get_stride(picture),
              alpha, row_buffer.data()))
    throw RenderError(std::string("PNG encoding failed: ") + e.error);
  return out;
}

void write_png(cairo_surface_t* picture, const std::string& path) {
  const std::vector<std::uint8_t> bytes = encode_png(picture);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw RenderError(path + ": cannot be written: " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw RenderError(path + ": cannot be written: " + std::strerror(errno));
}

}  // namespace zavran::render
