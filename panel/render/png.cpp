#include "panel/render/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "panel/core/formats/whole_file.h"
#include "panel/render/art.h"

namespace zavran::render {
namespace {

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
    if (a == 255 || a == 0) {  // opaque, or see-through (premultiplied, all 0): no division
      out[0] = static_cast<std::uint8_t>(p >> 16);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p);
      out[3] = static_cast<std::uint8_t>(a);
      continue;
    }
    const auto straight = [a](unsigned c) { return static_cast<std::uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
    out[0] = straight((p >> 16) & 0xFF);
    out[1] = straight((p >> 8) & 0xFF);
    out[2] = straight(p & 0xFF);
    out[3] = static_cast<std::uint8_t>(a);
  }
}

std::uint8_t* put32(std::uint8_t* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<std::uint8_t>(v >> shift);
  return out;
}

// A chunk whose data stand after its length and type: the length, the type,
// and after the data the CRC of type and data. Where it ends.
std::uint8_t* close_chunk(std::uint8_t* chunk, const char type[4], std::size_t size) {
  put32(chunk, static_cast<std::uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  return put32(chunk + 8 + size, static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, size + 4)));
}

// The bytes before the compressed data: the signature, the header chunk, and
// the image data chunk's length and type.
constexpr std::size_t signature_size = 8, header_chunk_size = 12 + 13,
                      before_data = signature_size + header_chunk_size + 8;
constexpr std::size_t after_data = 4 + 12;  // the image data's CRC, the end chunk

}  // namespace

void PngEncoder::CompressorDeleter::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

std::uint8_t* PngEncoder::Room::at_least(std::size_t n) {
  if (n > size) {
    bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    size = n;
  }
  return bytes.get();
}

// The fastest level: frames are written often and read by people, so speed
// matters more than the last few per cent of size.
PngEncoder::PngEncoder() : compressor_(libdeflate_alloc_compressor(1)) {
  if (!compressor_) throw RenderError("PNG encoding failed: no memory for the compressor");
}

PngEncoder::~PngEncoder() = default;

template <class Pack>
std::span<const std::uint8_t> PngEncoder::encode_rows(int width, int height, bool alpha, Pack pack) {
  // The image data as the PNG filters it: each row led by its filter type,
  // 0, none. A panel's flat paint and dark dials give long matches as they
  // stand; filtering would only cost time (and, measured on the example
  // panel, size as well).
  const std::size_t row_bytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3) + 1;
  const std::size_t raw_size = row_bytes * static_cast<std::size_t>(height);
  std::uint8_t* raw = rows_.at_least(raw_size);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = raw + row_bytes * static_cast<std::size_t>(y);
    row[0] = 0;
    pack(y, row + 1);
  }

  // Compressed in place in the file, between the chunks around it.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), raw_size);
  std::uint8_t* file = file_.at_least(before_data + bound + after_data);
  const std::size_t compressed = libdeflate_zlib_compress(compressor_.get(), raw, raw_size, file + before_data, bound);
  if (compressed == 0) throw RenderError("PNG encoding failed: the compressed data did not fit");

  static constexpr std::uint8_t signature[signature_size] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::memcpy(file, signature, signature_size);
  std::uint8_t* header = file + signature_size;
  std::uint8_t* at = put32(put32(header + 8, static_cast<std::uint32_t>(width)), static_cast<std::uint32_t>(height));
  // 8 bits a sample; RGB (2) or RGBA (6); deflate; adaptive filtering; no interlace.
  const std::uint8_t kind[] = {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0};
  std::memcpy(at, kind, sizeof kind);
  std::uint8_t* end = close_chunk(header, "IHDR", 13);
  end = close_chunk(end, "IDAT", compressed);
  end = close_chunk(end, "IEND", 0);
  return {file, static_cast<std::size_t>(end - file)};
}

std::span<const std::uint8_t> PngEncoder::encode(cairo_surface_t* picture) {
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
    throw RenderError("a PNG is written from an RGB24 or ARGB32 picture only");
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const bool alpha = format == CAIRO_FORMAT_ARGB32;
  const unsigned char* data = cairo_image_surface_get_data(picture);
  return encode_rows(width, cairo_image_surface_get_height(picture), alpha, [&](int y, std::uint8_t* out) {
    pack_row(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride), width, alpha, out);
  });
}

std::span<const std::uint8_t> PngEncoder::encode_spans(cairo_surface_t* picture, int x, int y, int width, int height,
                                                       const SpanSet& spans) {
  if (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_RGB24)
    throw RenderError("a PNG of spans is written from an RGB24 picture only");
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  return encode_rows(width, height, true, [&](int row, std::uint8_t* out) {
    std::memset(out, 0, static_cast<std::size_t>(width) * 4);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y + row) * stride);
    for (const Span& s : spans.row(y + row)) {
      const int x0 = std::max(s.x0, x), x1 = std::min(s.x1, x + width);
      if (x0 >= x1) continue;
      std::uint8_t* to = out + static_cast<std::ptrdiff_t>(x0 - x) * 4;
      for (int i = x0; i < x1; ++i, to += 4) {
        to[0] = static_cast<std::uint8_t>(pixels[i] >> 16);
        to[1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        to[2] = static_cast<std::uint8_t>(pixels[i]);
        to[3] = 0xFF;
      }
    }
  });
}

namespace {

// Each thread's encoder, kept for its next picture.
PngEncoder& thread_encoder() {
  thread_local PngEncoder encoder;
  return encoder;
}

}  // namespace

std::vector<std::uint8_t> encode_png(cairo_surface_t* picture) {
  const std::span<const std::uint8_t> png = thread_encoder().encode(picture);
  return {png.begin(), png.end()};
}

void write_png(cairo_surface_t* picture, const std::string& path) {
  panel::write_file_whole(path, thread_encoder().encode(picture));
}

}  // namespace zavran::render
