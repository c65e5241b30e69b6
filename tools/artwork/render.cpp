/*
 * Turns one picture into the bytes of an 8-bit BMP: it is drawn with cairo in 32-bit colour,
 * reduced to a palette, then serialised. Control enters at render_bmp, which hands the surface's
 * memory to index_pixels and the resulting Indexed to bmp_file. Palette index 0 stands for
 * see-through throughout, which leaves 255 entries for shown colours. Pictures within that limit
 * keep every colour they have; richer ones go through a median cut that leaves the named inks
 * alone. Between the steps colours travel as packed 24-bit numbers, so they can be map keys and be
 * sorted.
 */
#include "tools/artwork/render.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace zavran::artwork {
namespace {

using Rgb = std::uint32_t;  // 0x00RRGGBB

Rgb pack(Ink ink) { return (Rgb{ink.r} << 16) | (Rgb{ink.g} << 8) | ink.b; }
Ink unpack(Rgb c) {
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}
// k is 0 for red, 1 for green and 2 for blue, giving shifts of 16, 8 and 0.
int channel(Rgb c, int k) { return static_cast<int>((c >> (16 - 8 * k)) & 0xFF); }

// Squared distance, without the root, because callers only compare results. The largest value, 3 *
// 255 * 255 = 195075, fits an int easily.
int distance(Rgb a, Rgb b) {
  int sum = 0;
  for (int k = 0; k < 3; ++k) {
    const int d = channel(a, k) - channel(b, k);
    sum += d * d;
  }
  return sum;
}

struct Weighted {
  Rgb colour;
  std::uint64_t count;
};

// A box of the median cut: a run of the colour list.
struct Cut {
  // Half-open indices into the colour list. The boxes together cover the whole list without
  // overlapping, and none is ever empty.
  std::size_t begin, end;
  double error;  // weighted squared distance from the box's mean
};

// Needs at least one colour, since an empty span would divide by zero.
std::array<double, 3> mean_of(std::span<const Weighted> colours) {
  std::array<double, 3> sum{};
  double total = 0;
  for (const Weighted& w : colours) {
    for (int k = 0; k < 3; ++k) sum[k] += static_cast<double>(channel(w.colour, k)) * w.count;
    total += static_cast<double>(w.count);
  }
  for (double& s : sum) s /= total;
  return sum;
}

// The sum is not divided by the pixel count, so a box covering many pixels outranks an equally
// spread box covering few. A single colour gives exactly 0.
double error_of(std::span<const Weighted> colours) {
  const auto mean = mean_of(colours);
  double error = 0;
  for (const Weighted& w : colours)
    for (int k = 0; k < 3; ++k) {
      const double d = channel(w.colour, k) - mean[k];
      error += d * d * static_cast<double>(w.count);
    }
  return error;
}

// Splits the colours into at most `boxes` boxes, always splitting the box of the
// largest error along its widest channel at the weighted median, and returns
// each box's mean colour.
std::vector<Rgb> median_cut(std::vector<Weighted> colours, std::size_t boxes) {
  if (colours.empty() || boxes == 0) return {};
  std::vector<Cut> cuts{{0, colours.size(), error_of(colours)}};
  while (cuts.size() < boxes) {
    auto worst = std::max_element(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.error < b.error; });
    // No box has a larger error than this one, so once it cannot be split usefully the result
    // stays shorter than requested.
    if (worst->end - worst->begin < 2 || worst->error <= 0) break;
    // A copy, because the box is overwritten with its left half before cut.end is read for the
    // right half. The push_back must also come last, as it may invalidate worst.
    const Cut cut = *worst;
    auto first = colours.begin() + static_cast<std::ptrdiff_t>(cut.begin);
    auto last = colours.begin() + static_cast<std::ptrdiff_t>(cut.end);

    // Starting at -1 lets the first channel win even with a spread of 0; ties go to the earlier
    // channel.
    int axis = 0, widest = -1;
    for (int k = 0; k < 3; ++k) {
      int lo = 255, hi = 0;
      for (auto it = first; it != last; ++it) {
        lo = std::min(lo, channel(it->colour, k));
        hi = std::max(hi, channel(it->colour, k));
      }
      if (hi - lo > widest) widest = hi - lo, axis = k;
    }
    // Sorts only this box's run, so the index ranges of the other boxes stay valid. Ties fall back
    // to the whole colour, which makes the order independent of earlier splits.
    std::stable_sort(first, last, [axis](const Weighted& a, const Weighted& b) {
      return channel(a.colour, axis) != channel(b.colour, axis) ? channel(a.colour, axis) < channel(b.colour, axis)
                                                                : a.colour < b.colour;
    });
    std::uint64_t total = 0, half = 0;
    for (auto it = first; it != last; ++it) total += it->count;
    std::size_t split = cut.begin + 1;
    // Stops before the last colour so the right half always keeps one. Counts 5, 1, 1 split after
    // the first, as 2 * 5 >= 7; counts 1, 1, 10 never reach half of 12 and split before the 10.
    for (auto it = first; it != last - 1; ++it) {
      half += it->count;
      split = cut.begin + static_cast<std::size_t>(it - first) + 1;
      if (2 * half >= total) break;
    }
    const std::span<const Weighted> all(colours);
    *worst = {cut.begin, split, error_of(all.subspan(cut.begin, split - cut.begin))};
    cuts.push_back({split, cut.end, error_of(all.subspan(split, cut.end - split))});
  }

  std::vector<Rgb> means;
  const std::span<const Weighted> all(colours);
  for (const Cut& c : cuts) {
    const auto m = mean_of(all.subspan(c.begin, c.end - c.begin));
    Rgb packed = 0;
    for (int k = 0; k < 3; ++k)
      packed |= static_cast<Rgb>(std::clamp(static_cast<int>(m[k] + 0.5), 0, 255)) << (16 - 8 * k);
    means.push_back(packed);
  }
  return means;
}

// Low byte first, as BMP fields require whatever the host's byte order.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

Indexed index_pixels(int width, int height, std::span<const std::uint8_t> argb, int stride) {
  // Lies outside the 24-bit range, so no real colour can equal it.
  constexpr Rgb see_through = 0xFFFFFFFF;
  std::vector<Rgb> shown(static_cast<std::size_t>(width) * height, see_through);
  std::map<Rgb, std::uint64_t> histogram;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // cairo keeps each pixel as one native-endian 32-bit word, premultiplied.
      std::uint32_t word;
      std::copy_n(&argb[static_cast<std::size_t>(y) * stride + 4 * x], 4, reinterpret_cast<std::uint8_t*>(&word));
      const unsigned a = word >> 24;
      // Alpha 127 is dropped (254 < 255) and 128 is kept. This also guarantees that the division
      // by a below is never by zero.
      if (2 * a < 255) continue;  // less than half covered
      Rgb c = 0;
      for (int k = 0; k < 3; ++k) {
        const unsigned premultiplied = (word >> (16 - 8 * k)) & 0xFF;
        // Undoes the premultiplication, rounding to nearest. At alpha 128 a stored 119 becomes
        // (30345 + 64) / 128 = 237. The cap keeps a channel from spilling into its neighbour.
        c |= std::min(255u, (premultiplied * 255 + a / 2) / a) << (16 - 8 * k);
      }
      if (c == 0) c = 0x010101;  // pure black is reserved for see-through
      shown[static_cast<std::size_t>(y) * width + x] = c;
      ++histogram[c];
    }

  // The palette's shown colours.
  std::vector<Rgb> colours;
  if (histogram.size() <= 255) {
    for (const auto& [c, n] : histogram) colours.push_back(c);
  } else {
    std::vector<Weighted> rest;
    for (const auto& [c, n] : histogram) {
      const auto named = named_inks();
      if (std::find_if(named.begin(), named.end(), [c](Ink ink) { return pack(ink) == c; }) != named.end())
        colours.push_back(c);
      else rest.push_back({c, n});
    }
    // The subtraction is unsigned, so named inks must never exceed 255. A mean may coincide with a
    // named ink or another mean, hence the sort and removal of duplicates afterwards.
    for (Rgb m : median_cut(std::move(rest), 255 - colours.size())) colours.push_back(m == 0 ? 0x010101 : m);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  }

  Indexed out;
  out.width = width;
  out.height = height;
  for (std::size_t i = 0; i < colours.size(); ++i) out.palette[i + 1] = unpack(colours[i]);
  // Unused entries repeat the last colour: the palette's only pure black stays index 0.
  for (std::size_t i = colours.size() + 1; i < 256; ++i)
    out.palette[i] = colours.empty() ? Ink{1, 1, 1} : unpack(colours.back());

  // Worked out once per distinct colour instead of per pixel. A colour that is in the palette
  // finds itself at distance 0, and ties go to the lower entry. best + 1 is at most 255, so it
  // fits the byte.
  std::map<Rgb, std::uint8_t> nearest;
  for (const auto& [c, n] : histogram) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < colours.size(); ++i)
      if (distance(c, colours[i]) < distance(c, colours[best])) best = i;
    nearest[c] = static_cast<std::uint8_t>(best + 1);
  }
  out.indices.reserve(shown.size());
  for (Rgb c : shown) out.indices.push_back(c == see_through ? 0 : nearest[c]);
  return out;
}

std::vector<std::uint8_t> bmp_file(const Indexed& p) {
  // Rounds the row up to a multiple of 4: a width of 251 gives 252, and 142 gives 144.
  const std::uint32_t stride = (static_cast<std::uint32_t>(p.width) + 3) & ~3u;
  const std::uint32_t pixel_bytes = stride * static_cast<std::uint32_t>(p.height);
  constexpr std::uint32_t file_header = 14, info_header = 40, palette_bytes = 256 * 4;
  // 14 + 40 + 1024 = 1078 bytes, which holds only while all 256 palette entries are written.
  constexpr std::uint32_t pixel_offset = file_header + info_header + palette_bytes;

  std::vector<std::uint8_t> out;
  out.reserve(pixel_offset + pixel_bytes);
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  put32(out, pixel_offset + pixel_bytes);  // file size
  put32(out, 0);                           // two reserved words
  put32(out, pixel_offset);                // where the rows start
  // BITMAPINFOHEADER
  put32(out, info_header);                           // its own size
  put32(out, static_cast<std::uint32_t>(p.width));   // width
  put32(out, static_cast<std::uint32_t>(p.height));  // height, positive: rows bottom-up
  put16(out, 1);                                     // planes
  put16(out, 8);                                     // bits per pixel
  put32(out, 0);                                     // compression: none (BI_RGB)
  put32(out, pixel_bytes);                           // image size
  put32(out, 2835);                                  // 72 dpi across
  put32(out, 2835);                                  // and down
  put32(out, 256);                                   // palette entries, all written
  put32(out, 0);                                     // all of them important
  // The palette, blue green red and a zero byte per entry.
  for (const Ink& c : p.palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // The rows, bottom one first, each padded with zeros to a multiple of 4 bytes.
  for (int y = p.height - 1; y >= 0; --y) {
    // The indices are stored top row first without padding, so the row offset uses the width, not
    // the stride.
    const auto row = p.indices.begin() + static_cast<std::ptrdiff_t>(y) * p.width;
    out.insert(out.end(), row, row + p.width);
    out.insert(out.end(), stride - static_cast<std::uint32_t>(p.width), 0);
  }
  return out;
}

std::vector<std::uint8_t> render_bmp(const Picture& picture) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.size.width, picture.size.height);
  cairo_t* cr = cairo_create(surface);
  // Whole numbers name pixel centres.
  cairo_translate(cr, 0.5, 0.5);
  picture.draw(cr);
  // A cairo context keeps its first error, so one check after drawing covers every call made on
  // it. It has to be read before the context is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the surface's memory before that memory is read directly.
  cairo_surface_flush(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(status));
  }
  const int stride = cairo_image_surface_get_stride(surface);
  const std::span<const std::uint8_t> pixels(cairo_image_surface_get_data(surface),
                                             static_cast<std::size_t>(stride) * picture.size.height);
  // The span only views the surface's memory, so the surface may be destroyed only after the
  // pixels have been indexed.
  const Indexed indexed = index_pixels(picture.size.width, picture.size.height, pixels, stride);
  cairo_surface_destroy(surface);
  return bmp_file(indexed);
}

}  // namespace zavran::artwork
