// From a picture's description to the bytes of its .bmp file: draw it with
// cairo, decide every pixel shown or see-through, choose the palette, write the
// 8-bit bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/artwork/kit.h"

namespace zavran::artwork {

// A picture reduced to a palette: index 0 is pure black and see-through, every
// shown pixel is an index of 1 or more, rows top-down.
struct Indexed {
  int width = 0, height = 0;
  std::array<Ink, 256> palette{};
  std::vector<std::uint8_t> indices;
};

// Reduces cairo's premultiplied ARGB32 pixels (stride in bytes) to a palette:
// a pixel less than half covered is see-through, any other takes the nearest
// palette colour. Up to 255 colours are kept exactly; beyond that the named
// inks keep their exact colour and the rest share the remaining entries by a
// weighted median cut. A shown pixel that is pure black is shown as (1,1,1).
// Deterministic: the same pixels always give the same result.
Indexed index_pixels(int width, int height, std::span<const std::uint8_t> argb, int stride);

// The .bmp file: the 14-byte file header, BITMAPINFOHEADER, all 256 palette
// entries, rows bottom-up padded to 4 bytes.
std::vector<std::uint8_t> bmp_file(const Indexed& picture);

// Draws the picture and returns its .bmp file.
std::vector<std::uint8_t> render_bmp(const Picture& picture);

}  // namespace zavran::artwork
