// The one reader of BMP pictures, in two forms:
// - the module's pictures: 8-bit palette bitmaps, as the module's resources
//   hold them (BITMAPINFOHEADER, palette, pixels) or as a whole .bmp file (the
//   same behind a 14-byte file header), in the one form the host takes;
// - a panel window's background: a whole .bmp file as designers' tools save
//   one, at 8, 24 or 32 bits a pixel, bottom-up or top-down.
// Every header field, size and offset the form relies on is checked against
// the data before anything is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/gauge_host.h"

namespace zavran::panel {

struct Bitmap {
  int width = 0, height = 0;
  std::array<std::uint32_t, 256> palette{};  // 0x00RRGGBB; entries past the file's count are 0
  std::vector<std::uint8_t> indices;         // rows top-down, width bytes each

  std::uint8_t at(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
  std::uint32_t colour(int x, int y) const { return palette[at(x, y)]; }
  friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

// A picture of any of the depths read, as colours.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top-down, width pixels each

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A bitmap that cannot be read. The message names the fault in one line
// ("bit count 24, expected 8"); the caller adds which bitmap it was.
struct BitmapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest width and height read: far beyond any gauge picture or panel
// background, small enough that no size computation can overflow.
constexpr int bitmap_size_limit = 4096;

// Decodes a module's bitmap: uncompressed, 8 bits per pixel, one plane, a
// palette of 1 to 256 entries (0 in the header meaning 256), a positive width
// and height of at most bitmap_size_limit, rows bottom-up padded to 4 bytes,
// every pixel an index into the palette. Throws BitmapError.
Bitmap read_bitmap(std::span<const std::uint8_t> bytes);

// Decodes a background picture: a whole .bmp file (the 14-byte file header
// first) with any of the info headers from BITMAPINFOHEADER (40 bytes) to
// BITMAPV5HEADER (124), one plane, and
// - 8 bits a pixel with a palette, every pixel an index into it, or
// - 24 bits a pixel (blue, green, red), or
// - 32 bits a pixel, uncompressed (blue, green, red, unused) or with bit
//   fields (a mask of one run of bits for each of red, green and blue);
// rows bottom-up, or top-down for a negative height, padded to 4 bytes. What
// the system's own picture loader passes over is passed over here too: the
// file size and image size fields, the reserved field, the count of
// important colours, an alpha channel (a background is opaque).
// Throws BitmapError.
Picture read_picture(std::span<const std::uint8_t> file);

// A whole .bmp file as a module's resource carries it: the bitmap behind the
// 14-byte file header. A resource records no pixel offset, its rows follow the
// palette, so a file whose rows start elsewhere would be carried as another
// picture and is refused. Throws BitmapError for that and for a file that
// read_bitmap refuses.
std::span<const std::uint8_t> resource_of_file(std::span<const std::uint8_t> file);

// A bitmap id as people write it: "0x1700" (four hex digits at least; the
// messages write the module's other ids the same way).
std::string bitmap_id_text(UINT32 id);

}  // namespace zavran::panel
