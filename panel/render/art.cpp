#include "panel/render/art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel/core/formats/bmp.h"
#include "panel/core/load/module.h"

namespace zavran::render {
namespace {

// Below this many device pixels per picture pixel a needle is averaged down
// before it is turned: bilinear sampling alone would skip pixels and let a
// thin blade flicker.
constexpr double needle_reduction_below = 0.7;

// Averages picture onto a new surface of size w x h, the picture drawn with
// the given scale and its top left at offset; edges padded for full layers.
Surface averaged(cairo_surface_t* picture, int w, int h, double offset_x, double offset_y, double sx, double sy,
                 cairo_extend_t extend) {
  Surface out = make_surface(CAIRO_FORMAT_ARGB32, w, h);
  Context cr = make_context(out.get());
  cairo_translate(cr.get(), offset_x, offset_y);
  cairo_scale(cr.get(), sx, sy);
  cairo_set_source_surface(cr.get(), picture, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr.get());
  // Cairo's good filter averages over the whole footprint when it reduces.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, extend);
  const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
  cairo_rectangle(cr.get(), 0, 0, pw, ph);
  cairo_fill(cr.get());
  cairo_surface_flush(out.get());
  return out;
}

// See-through pixels between two runs of a row at most this many apart are
// taken into one run: drawing them changes nothing, and a run costs a call.
constexpr int run_gap = 8;

// z x (b - a) x (c - a), the turn from a through b to c.
double turn(const PicturePoint& a, const PicturePoint& b, const PicturePoint& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The convex hull of the points, its vertices in order (Andrew's monotone chain).
std::vector<PicturePoint> convex_hull(std::vector<PicturePoint> points) {
  std::sort(points.begin(), points.end(),
            [](const PicturePoint& a, const PicturePoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const PicturePoint& a, const PicturePoint& b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 3) return points;
  std::vector<PicturePoint> hull(2 * points.size());
  std::size_t k = 0;
  for (const PicturePoint& p : points) {
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// A piece of a picture's outline takes in the next column while its hull
// stays within this share of the area its columns' reach covers (and a pixel
// or two besides): a needle's blade, hub or tail each in about one piece.
constexpr double piece_slack = 1.15;

double area(const std::vector<PicturePoint>& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const PicturePoint &p = polygon[i], &q = polygon[(i + 1) % polygon.size()];
    twice += p.x * q.y - q.x * p.y;
  }
  return std::fabs(twice) / 2;
}

// The picture with its rows' runs.
Picture prepared(Surface surface) {
  Picture p{.surface = std::move(surface)};
  cairo_surface_t* s = p.surface.get();
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  p.row_runs.reserve(static_cast<std::size_t>(h) + 1);
  for (int y = 0; y < h; ++y) {
    const auto first = static_cast<std::uint32_t>(p.runs.size());
    p.row_runs.push_back(first);
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      if (!row[x]) continue;
      int end = x + 1;
      while (end < w && row[end]) ++end;
      if (p.runs.size() > first && x - p.runs.back().x1 <= run_gap) {
        p.runs.back().x1 = end;
      } else {
        p.runs.push_back({x, end});
      }
      x = end;
    }
  }
  p.row_runs.push_back(static_cast<std::uint32_t>(p.runs.size()));
  return p;
}

// The picture made ready to turn: a copy to sample and the outline of its
// reach. A bilinear sample at p reads pixel (i, j) only from within a pixel of
// its centre, p in [i - 0.5, i + 1.5] x [j - 0.5, j + 1.5], and a nearest one
// from within the pixel itself: the hull of those squares about every pixel
// of a run of columns that shows anything holds every sample that can read
// one of them.
void make_turnable(Picture& p) {
  if (p.turnable) return;
  p.turnable = true;
  cairo_surface_t* s = p.surface.get();
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  p.sampled = SampledPicture(data, w, h, stride);
  // Each column's first and last row that show anything.
  std::vector<int> top(static_cast<std::size_t>(w), h), bottom(static_cast<std::size_t>(w), -1);
  for (int y = 0; y < h; ++y)
    for (std::uint32_t r = p.row_runs[static_cast<std::size_t>(y)]; r < p.row_runs[static_cast<std::size_t>(y) + 1]; ++r)
      for (int c = p.runs[r].x0; c < p.runs[r].x1; ++c) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        if (!row[c]) continue;
        top[static_cast<std::size_t>(c)] = std::min(top[static_cast<std::size_t>(c)], y);
        bottom[static_cast<std::size_t>(c)] = y;
      }
  // The pieces, left to right, each as many columns as it can take.
  std::vector<PicturePoint> corners, hull, wider;
  double covered = 0;
  const auto close_piece = [&] {
    if (hull.empty()) return;
    p.reach_starts.push_back(static_cast<std::uint32_t>(p.reach.size()));
    p.reach.insert(p.reach.end(), hull.begin(), hull.end());
    corners.clear(), hull.clear(), covered = 0;
  };
  for (int c = 0; c < w; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (bottom[i] < 0) {
      close_piece();
      continue;
    }
    const double left = c - 0.5, right = c + 1.5, up = top[i] - 0.5, down = bottom[i] + 1.5;
    const std::initializer_list<PicturePoint> square = {{left, up}, {left, down}, {right, up}, {right, down}};
    // What the squares cover from left to left + 1: this column's and the last one's.
    const auto slice = [&] {
      if (hull.empty()) return down - up;
      return std::max(down, bottom[i - 1] + 1.5) - std::min(up, top[i - 1] - 0.5);
    };
    corners.insert(corners.end(), square);
    wider = convex_hull(corners);
    if (!hull.empty() && area(wider) > piece_slack * (covered + slice() + (down - up)) + 2) {
      corners.erase(corners.end() - 4, corners.end());
      close_piece();
      corners.insert(corners.end(), square);
      wider = convex_hull(corners);
    }
    covered += slice();
    hull = wider;
  }
  close_piece();
  if (!p.reach.empty()) p.reach_starts.push_back(static_cast<std::uint32_t>(p.reach.size()));
}

}  // namespace

Surface make_surface(cairo_format_t format, int width, int height) {
  // Refused before cairo allocates it: a picture's memory grows with the square
  // of the scale, and far beyond these limits it would take gigabytes.
  if (auto fault = panel::oversize(width, height)) throw RenderError("cannot make a picture of " + *fault);
  Surface s(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError("cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels: " + cairo_status_to_string(cairo_surface_status(s.get())));
  return s;
}

Context make_context(cairo_surface_t* target) {
  Context cr(cairo_create(target));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError(std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr.get())));
  return cr;
}

Surface convert_bitmap(const panel::Bitmap& bitmap, bool see_through) {
  Surface s = make_surface(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | (bitmap.palette[i] & 0x00FFFFFFu);
  if (see_through) colours[0] = 0;
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* indices = bitmap.indices.data() + static_cast<std::size_t>(y) * bitmap.width;
    for (int x = 0; x < bitmap.width; ++x) row[x] = colours[indices[x]];
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

Surface convert_picture(const panel::Picture& picture) {
  Surface s = make_surface(CAIRO_FORMAT_RGB24, picture.width, picture.height);
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width, picture.width,
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride));
  cairo_surface_mark_dirty(s.get());
  return s;
}

const panel::Bitmap& ModuleArt::bitmap(std::uint16_t id) {
  if (auto it = bitmaps_.find(id); it != bitmaps_.end()) return it->second;
  const auto bytes = module_.bitmap(id);
  if (!bytes) throw RenderError(module_.path() + " has no bitmap " + panel::bitmap_id_text(id));
  try {
    return bitmaps_.emplace(id, panel::read_bitmap(*bytes)).first->second;
  } catch (const panel::BitmapError& e) {
    throw RenderError(module_.path() + ": bitmap " + panel::bitmap_id_text(id) + ": " + e.what());
  }
}

Picture& ModuleArt::converted(std::uint16_t id, bool see_through) {
  auto& slot = pictures_[{id, see_through}];
  if (!slot.surface) slot = prepared(convert_bitmap(bitmap(id), see_through));
  return slot;
}

Layer ModuleArt::layer(std::uint16_t id, bool see_through, PIXPOINT position, double sx, double sy) {
  const Picture& source = converted(id, see_through);
  if (sx == 1 && sy == 1) return {source.surface.get(), &source, position.x, position.y};
  auto& slot = layers_[{id, see_through, position.x, position.y, sx, sy}];
  if (!slot.picture.surface) {
    const panel::Bitmap& b = bitmap(id);
    const double left = position.x * sx, top = position.y * sy;
    const double right = (position.x + b.width) * sx, bottom = (position.y + b.height) * sy;
    slot.x = static_cast<int>(std::floor(left));
    slot.y = static_cast<int>(std::floor(top));
    const int w = std::max(1, static_cast<int>(std::ceil(right)) - slot.x);
    const int h = std::max(1, static_cast<int>(std::ceil(bottom)) - slot.y);
    slot.picture = prepared(averaged(source.surface.get(), w, h, left - slot.x, top - slot.y, sx, sy, CAIRO_EXTEND_PAD));
  }
  return {slot.picture.surface.get(), &slot.picture, slot.x, slot.y};
}

NeedlePicture ModuleArt::needle(std::uint16_t id, bool see_through, double sx, double sy) {
  Picture& source = converted(id, see_through);
  const double factor = std::min(sx, sy);
  Picture* p = &source;
  if (factor < needle_reduction_below) {
    auto& slot = needles_[{id, see_through, factor}];
    if (!slot.surface) {
      const panel::Bitmap& b = bitmap(id);
      slot = prepared(averaged(source.surface.get(), std::max(1, static_cast<int>(std::ceil(b.width * factor))),
                               std::max(1, static_cast<int>(std::ceil(b.height * factor))), 0, 0, factor, factor,
                               CAIRO_EXTEND_NONE));
    }
    p = &slot;
  }
  make_turnable(*p);
  return {p->surface.get(), p, p == &source ? 1.0 : factor};
}

}  // namespace zavran::render
