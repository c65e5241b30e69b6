#include "panel/render/png.h"

#include <libdeflate.h>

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
    const auto straight = [a](unsigned c) { return static_cast<std::uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
    out[0] = straight((p >> 16) & 0xFF);
    out[1] = straight((p >> 8) & 0xFF);
    out[2] = straight(p & 0xFF);
    out[3] = static_cast<std::uint8_t>(a);
  }
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk: its length, type and data, and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  put32(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put32(out, libdeflate_crc32(0, out.data() + type_at, size + 4));
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::vector<std::uint8_t> encode_png(cairo_surface_t* picture) {
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
    throw RenderError("a PNG is written from an RGB24 or ARGB32 picture only");
  cairo_surface_flush(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const bool alpha = format == CAIRO_FORMAT_ARGB32;
  const unsigned char* data = cairo_image_surface_get_data(picture);

  // The image data as the PNG filters it: each row led by its filter type,
  // 0, none. A panel's flat paint and dark dials give long matches as they
  // stand; filtering would only cost time (and, measured on the example
  // panel, size as well).
  const std::size_t row_bytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3) + 1;
  std::vector<std::uint8_t> raw(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = raw.data() + row_bytes * static_cast<std::size_t>(y);
    row[0] = 0;
    pack_row(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride), width, alpha,
             row + 1);
  }

  // The fastest level: frames are written often and read by people, so speed
  // matters more than the last few per cent of size.
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(1));
  if (!compressor) throw RenderError("PNG encoding failed: no memory for the compressor");
  std::vector<std::uint8_t> compressed(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
  const std::size_t compressed_size =
      libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), compressed.data(), compressed.size());
  if (compressed_size == 0) throw RenderError("PNG encoding failed: the compressed data did not fit");

  std::vector<std::uint8_t> out;
  out.reserve(compressed_size + 64);
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), std::begin(signature), std::end(signature));
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // 8 bits a sample; RGB (2) or RGBA (6); deflate; adaptive filtering; no interlace.
  header.insert(header.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", header.data(), header.size());
  put_chunk(out, "IDAT", compressed.data(), compressed_size);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

void write_png(cairo_surface_t* picture, const std::string& path) {
  panel::write_file_whole(path, encode_png(picture));
}

}  // namespace zavran::render
