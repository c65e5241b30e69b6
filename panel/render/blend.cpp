#include "panel/render/blend.h"

#include <algorithm>
#include <cstring>

// Each loop is built twice where the processor may have AVX2 (picked once, when
// the program starts): its eight-lane gathers and multiplies are most of the
// speed of a turned picture. Elsewhere the loops are built for the baseline.
#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__))
#define ZAVRAN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZAVRAN_VECTOR_CLONES
#endif
// What the loops call is built into them, or they would not vectorise.
#define ZAVRAN_INLINE __attribute__((always_inline))

namespace zavran::render {
namespace {

constexpr std::uint32_t rb_mask = 0x00FF00FF;

// s OVER d, two channels in each half of a word: d times the inverse of s's
// alpha, each product divided by 255 with pixman's rounding
// ((t + 0x80 + ((t + 0x80) >> 8)) >> 8), plus s, each channel saturated.
ZAVRAN_INLINE inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t ia = 255 - (s >> 24);
  std::uint32_t rb = (d & rb_mask) * ia + 0x00800080;
  rb = ((rb + ((rb >> 8) & rb_mask)) >> 8) & rb_mask;
  std::uint32_t ag = ((d >> 8) & rb_mask) * ia + 0x00800080;
  ag = ((ag + ((ag >> 8) & rb_mask)) >> 8) & rb_mask;
  rb += s & rb_mask;
  ag += (s >> 8) & rb_mask;
  rb |= 0x01000100 - ((rb >> 8) & rb_mask);
  ag |= 0x01000100 - ((ag >> 8) & rb_mask);
  return (rb & rb_mask) | ((ag & rb_mask) << 8);
}

// The four pixels about a sample weighted as pixman weighs them: seven bits a
// way, the pair above and the pair below first (each channel stays below 2^15,
// two to a word), then left and right; the sum of the four products the same as
// pixman's, truncated the same way.
ZAVRAN_INLINE inline std::uint32_t bilinear(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br,
                                            std::uint32_t wx, std::uint32_t wy) {
  const std::uint32_t iy = 128 - wy, ix = 128 - wx;
  const std::uint32_t left_rb = (tl & rb_mask) * iy + (bl & rb_mask) * wy;
  const std::uint32_t left_ag = ((tl >> 8) & rb_mask) * iy + ((bl >> 8) & rb_mask) * wy;
  const std::uint32_t right_rb = (tr & rb_mask) * iy + (br & rb_mask) * wy;
  const std::uint32_t right_ag = ((tr >> 8) & rb_mask) * iy + ((br >> 8) & rb_mask) * wy;
  const std::uint32_t b = ((left_rb & 0xFFFF) * ix + (right_rb & 0xFFFF) * wx) >> 14;
  const std::uint32_t r = ((left_rb >> 16) * ix + (right_rb >> 16) * wx) >> 14;
  const std::uint32_t g = ((left_ag & 0xFFFF) * ix + (right_ag & 0xFFFF) * wx) >> 14;
  const std::uint32_t a = ((left_ag >> 16) * ix + (right_ag >> 16) * wx) >> 14;
  return a << 24 | r << 16 | g << 8 | b;
}

// i steps of 16.16 fixed point along a row, less back, wrapping as pixman's
// steps do.
ZAVRAN_INLINE inline std::int32_t stepped(std::int32_t from, std::int32_t step, int i, std::uint32_t back) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(from) +
                                   static_cast<std::uint32_t>(step) * static_cast<std::uint32_t>(i) - back);
}

// Fewer than a vector's worth of pixels, copied without a call.
ZAVRAN_INLINE inline void copy_few(std::uint32_t* __restrict to, const std::uint32_t* __restrict from, int n) {
  if (n & 4) std::memcpy(to, from, 16), to += 4, from += 4;
  if (n & 2) std::memcpy(to, from, 8), to += 2, from += 2;
  if (n & 1) *to = *from;
}

// A row's pixels lane by lane, a vector's worth at a time: pixel(i, under)
// gives pixel i over what lies under it. The last few (a thin needle's rows
// are a few pixels long) go through a vector's worth of room, so that every
// pixel takes the vector way.
constexpr int lanes = 8;
template <class Pixel>
ZAVRAN_INLINE inline void by_lanes(std::uint32_t* __restrict d, int n, Pixel pixel) {
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
#pragma omp simd
    for (int j = 0; j < lanes; ++j) d[i + j] = pixel(i + j, d[i + j]);
  }
  if (i == n) return;
  // What is left in half a vector's worth where it fits.
  std::uint32_t rest[lanes] = {};
  copy_few(rest, d + i, n - i);
  if (n - i <= lanes / 2) {
#pragma omp simd
    for (int j = 0; j < lanes / 2; ++j) rest[j] = pixel(i + j, rest[j]);
  } else {
#pragma omp simd
    for (int j = 0; j < lanes; ++j) rest[j] = pixel(i + j, rest[j]);
  }
  copy_few(d + i, rest, n - i);
}

// Where a span's pixels sample the picture: pixel i at (u + i du, v + i dv).
struct RowSamples {
  std::int32_t u, v, du, dv;
};

// sample(at, i) over each pixel i of each span.
template <class Sample>
ZAVRAN_INLINE inline void sampled_over(std::uint32_t* target, std::size_t stride, std::span<const Span> spans,
                                       const Affine& affine, Sample sample) {
  for (const Span& s : spans) {
    const RowSamples at{static_cast<std::int32_t>(affine.ux * s.x0 + affine.uy * s.y + affine.u0),
                        static_cast<std::int32_t>(affine.vx * s.x0 + affine.vy * s.y + affine.v0),
                        static_cast<std::int32_t>(affine.ux), static_cast<std::int32_t>(affine.vx)};
    by_lanes(target + static_cast<std::size_t>(s.y) * stride + static_cast<std::size_t>(s.x0), s.x1 - s.x0,
             [=](int i, std::uint32_t under) ZAVRAN_INLINE { return over(sample(at, i), under); });
  }
}

}  // namespace

SampledPicture::SampledPicture(const unsigned char* pixels, int width, int height, int stride)
    : pixels_(static_cast<std::size_t>(width + 4) * static_cast<std::size_t>(height + 4)),
      width_(width),
      height_(height),
      stride_(width + 4) {
  for (int y = 0; y < height; ++y)
    std::memcpy(pixels_.data() + static_cast<std::size_t>(y + 2) * stride_ + 2,
                pixels + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
}

// A short row in a few moves (a thin needle's damage is a few pixels a row),
// a longer one by the library.
void copy_row(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n) {
  if (n >= 16) {
    std::memcpy(d, s, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
    return;
  }
  if (n & 8) std::memcpy(d, s, 32), d += 8, s += 8;
  copy_few(d, s, n & 7);
}

ZAVRAN_VECTOR_CLONES
void over_row(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n) {
#pragma omp simd
  for (int i = 0; i < n; ++i) d[i] = over(s[i], d[i]);
}

// A sample between pixels x1, x1 + 1 and rows y1, y1 + 1 reads the two see-through
// pixels beyond an edge as pixman does; one further off reads only see-through
// ones, as pixman reads nothing there, once it is brought to the edge.
ZAVRAN_VECTOR_CLONES
void bilinear_over(std::uint32_t* target, std::size_t stride, std::span<const Span> spans, const Affine& affine,
                   const SampledPicture& p) {
  const std::uint32_t* __restrict origin = p.origin();
  const int row = p.stride(), w = p.width(), h = p.height();
  sampled_over(target, stride, spans, affine, [=](const RowSamples& at, int i) ZAVRAN_INLINE {
    const std::int32_t x = stepped(at.u, at.du, i, 0x8000), y = stepped(at.v, at.dv, i, 0x8000);
    const std::uint32_t wx = static_cast<std::uint32_t>(x >> 9) & 0x7F, wy = static_cast<std::uint32_t>(y >> 9) & 0x7F;
    const int x1 = std::min(std::max(x >> 16, -2), w), y1 = std::min(std::max(y >> 16, -2), h);
    const int k = y1 * row + x1;
    return bilinear(origin[k], origin[k + 1], origin[k + row], origin[k + row + 1], wx, wy);
  });
}

// pixman's nearest pixel: the one holding the sample a step of 1/65536 back.
ZAVRAN_VECTOR_CLONES
void nearest_over(std::uint32_t* target, std::size_t stride, std::span<const Span> spans, const Affine& affine,
                  const SampledPicture& p) {
  const std::uint32_t* __restrict origin = p.origin();
  const int row = p.stride(), w = p.width(), h = p.height();
  sampled_over(target, stride, spans, affine, [=](const RowSamples& at, int i) ZAVRAN_INLINE {
    const int x = std::min(std::max(stepped(at.u, at.du, i, 1) >> 16, -1), w);
    const int y = std::min(std::max(stepped(at.v, at.dv, i, 1) >> 16, -1), h);
    return origin[y * row + x];
  });
}

}  // namespace zavran::render
