// Pictures out as PNG files, compressed with libdeflate at its fastest level
// (faster than libpng or libspng at theirs, for the same pixels): frames are
// written often and read by people, so speed matters more than the last few
// per cent of size.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "panel/render/spans.h"

struct libdeflate_compressor;

namespace zavran::render {

// Writes PNG after PNG, keeping its compressor and its room (the rows as the
// PNG stores them, and the file) from one to the next: once it has written a
// picture as large, a PNG costs no allocation and nothing is cleared.
class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The PNG of an image surface: 8-bit RGB for an opaque one (RGB24), RGBA
  // with the colours taken back out of premultiplied form for one with
  // see-through parts (ARGB32). It lives until the next encode. Throws
  // RenderError for another format or a compressor fault.
  std::span<const std::uint8_t> encode(cairo_surface_t* picture);
  // The PNG of the rectangle x, y, width x height of an opaque (RGB24) picture
  // showing only the pixels of spans: 8-bit RGBA, the spans' pixels opaque and
  // every other one see-through (all four bytes 0), so that it drawn over a
  // picture replaces the spans' pixels and leaves the rest. The rectangle lies
  // within the picture. Throws as encode does.
  std::span<const std::uint8_t> encode_spans(cairo_surface_t* picture, int x, int y, int width, int height,
                                             const SpanSet& spans);

 private:
  // The PNG of width x height pixels, RGB or RGBA, each row packed by
  // pack(y, out) as the PNG stores it.
  template <class Pack>
  std::span<const std::uint8_t> encode_rows(int width, int height, bool alpha, Pack pack);
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const;
  };
  // Room that only grows, and is never cleared.
  struct Room {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::uint8_t* at_least(std::size_t n);
  };
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
  Room rows_, file_;
};

// encode's bytes, through this thread's own encoder.
std::vector<std::uint8_t> encode_png(cairo_surface_t* picture);

// Writes encode's bytes to path whole (panel/core/formats/whole_file.h);
// throws panel::WriteError naming the file.
void write_png(cairo_surface_t* picture, const std::string& path);

}  // namespace zavran::render
