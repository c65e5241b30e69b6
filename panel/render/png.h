// Pictures out as PNG files, compressed with libdeflate at its fastest level (faster
// than libpng at its own, for the same pixels): frames are
// written often and read by people, so speed matters more than the last few
// per cent of size.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zavran::render {

// The PNG of an image surface: 8-bit RGB for an opaque one (RGB24), RGBA with
// the colours taken back out of premultiplied form for one with see-through
// parts (ARGB32). Throws RenderError for another format or a compressor fault.
std::vector<std::uint8_t> encode_png(cairo_surface_t* picture);

// Writes encode_png's bytes to path whole (panel/core/formats/whole_file.h);
// throws panel::WriteError naming the file.
void write_png(cairo_surface_t* picture, const std::string& path);

}  // namespace zavran::render
