// The loops that lay a panel's pictures over its frames: premultiplied ARGB
// composited OVER exactly as pixman composites it (each product with the
// inverse alpha rounded as pixman rounds it, a turned picture sampled with
// pixman's bilinear weights or its nearest pixel), one row of pixels at a time,
// written for the compiler to vectorise. A pixel's result depends on nothing
// but its own sample and what lies under it, so a picture drawn over any part
// of a frame gives there what it gives drawn whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "panel/render/spans.h"

namespace zavran::render {

// A picture made ready to sample: its pixels with two see-through ones around
// it, so that a sample off an edge reads the nothing that pixman reads there,
// and no sample, however far off, reads outside the copy.
class SampledPicture {
 public:
  SampledPicture() = default;
  // width x height premultiplied ARGB pixels, stride bytes a row.
  SampledPicture(const unsigned char* pixels, int width, int height, int stride);

  int width() const { return width_; }
  int height() const { return height_; }
  // Pixel (0, 0), and the pixels from one row to the next.
  const std::uint32_t* origin() const { return pixels_.data() + 2 * stride_ + 2; }
  int stride() const { return stride_; }

 private:
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0, stride_ = 0;
};

// How a turned picture is sampled, as pixman samples it: device pixel (x, y)
// at (ux x + uy y + u0, vx x + vy y + v0), in 16.16 fixed point picture pixels
// (pixel (0, 0) spans 0 to 1 each way).
struct Affine {
  std::int64_t ux = 0, uy = 0, u0 = 0, vx = 0, vy = 0, v0 = 0;
};

// n pixels of s over the n of d; copied onto them.
void over_row(std::uint32_t* d, const std::uint32_t* s, int n);
void copy_row(std::uint32_t* d, const std::uint32_t* s, int n);
// The picture sampled bilinearly (pixman's seven-bit weights), or at its
// nearest pixel, over the spans of target, stride pixels a row.
void bilinear_over(std::uint32_t* target, std::size_t stride, std::span<const Span> spans, const Affine& at,
                   const SampledPicture& p);
void nearest_over(std::uint32_t* target, std::size_t stride, std::span<const Span> spans, const Affine& at,
                  const SampledPicture& p);

}  // namespace zavran::render
