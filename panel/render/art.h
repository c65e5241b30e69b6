// A module's pictures made ready for compositing, once per module load: each
// bitmap decoded once and converted to premultiplied ARGB (palette index 0 as
// 0x00000000 where the element's image flags make it see-through), and the
// scaled static layers and reduced needles a gauge drawn below its picture size
// needs, each averaged down once and kept. Each picture is kept with what
// drawing it by spans needs: the runs of its rows that show anything, and for
// turning, a copy ready to sample and the outline of what a sample can reach.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "host/gauge_host.h"
#include "panel/core/files/panel_layout.h"
#include "panel/core/formats/bmp.h"
#include "panel/render/blend.h"

namespace zavran::panel {
class Module;
}

namespace zavran::render {

// A picture that cannot be drawn, or a file that cannot be written. One line.
struct RenderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A new image surface; throws RenderError when it would be oversize
// (panel::oversize) or cairo cannot make it.
Surface make_surface(cairo_format_t format, int width, int height);
Context make_context(cairo_surface_t* target);

// The bitmap as premultiplied ARGB32: every palette colour opaque, index 0
// transparent black when see_through, opaque black otherwise.
Surface convert_bitmap(const panel::Bitmap& bitmap, bool see_through);

// A background picture as an opaque RGB24 surface.
Surface convert_picture(const panel::Picture& picture);

// A point in a picture's pixels: pixel (0, 0) spans 0 to 1 each way.
struct PicturePoint {
  double x, y;
};

// A picture made ready for drawing by spans, once.
struct Picture {
  Surface surface;
  // The runs of each row that are not wholly see-through (see-through pixels
  // between two runs a few apart are taken in): row y's are
  // runs[row_runs[y]] to runs[row_runs[y + 1]]. Drawn over anything, the
  // picture changes nothing outside them.
  struct Run {
    int x0, x1;  // pixels x0 <= x < x1
  };
  std::vector<Run> runs;
  std::vector<std::uint32_t> row_runs;
  // The picture ready to sample, and the outline of where a sample (bilinear
  // or nearest) can read a pixel that is not see-through: convex pieces, each
  // over a band of the picture's columns (a needle lies along its picture's x
  // axis, so that each piece holds a stretch of it snugly), piece i the points
  // from reach_starts[i] to reach_starts[i + 1], in order around it. None when
  // the picture is wholly see-through.
  // Made when the picture is first turned.
  SampledPicture sampled;
  std::vector<PicturePoint> reach;
  std::vector<std::uint32_t> reach_starts;
  bool turnable = false;
};

// A picture ready to paint at whole-pixel offset (x, y) from a gauge's origin.
struct Layer {
  cairo_surface_t* surface;
  const Picture* picture;
  int x, y;
};

// A needle picture ready to turn: reduced by factor (1 when not reduced), so that
// a point q of the bitmap lies at q * factor in the surface.
struct NeedlePicture {
  cairo_surface_t* surface;
  const Picture* picture;
  double factor;
};

class ModuleArt {
 public:
  // The module must outlive this.
  explicit ModuleArt(const panel::Module& module) : module_(module) {}
  ModuleArt(const ModuleArt&) = delete;
  ModuleArt& operator=(const ModuleArt&) = delete;

  // The decoded bitmap; throws RenderError naming the module and the id when it
  // is missing or unreadable.
  const panel::Bitmap& bitmap(std::uint16_t id);
  // The converted picture.
  cairo_surface_t* picture(std::uint16_t id, bool see_through) { return converted(id, see_through).surface.get(); }

  // A static image or icon picture whose top left stands at position (face
  // pixels), for a gauge drawn at (sx, sy) device pixels per face pixel. At
  // scale 1 the picture itself; otherwise averaged to that scale once, its top
  // left at the fraction of a pixel the position asks for.
  Layer layer(std::uint16_t id, bool see_through, PIXPOINT position, double sx, double sy);

  // A needle picture for a gauge drawn at (sx, sy): averaged down once where the
  // gauge is drawn much smaller than its pictures, so that the turning itself
  // (bilinear) never samples across more than about a pixel.
  NeedlePicture needle(std::uint16_t id, bool see_through, double sx, double sy);

 private:
  Picture& converted(std::uint16_t id, bool see_through);

  const panel::Module& module_;
  std::map<std::uint16_t, panel::Bitmap> bitmaps_;
  std::map<std::pair<std::uint16_t, bool>, Picture> pictures_;
  struct CachedLayer {
    Picture picture;
    int x, y;
  };
  std::map<std::tuple<std::uint16_t, bool, int, int, double, double>, CachedLayer> layers_;
  std::map<std::tuple<std::uint16_t, bool, double>, Picture> needles_;
};

}  // namespace zavran::render
