// A module's pictures made ready for compositing, once per module load: each
// bitmap decoded once and converted to premultiplied ARGB (palette index 0 as
// 0x00000000 where the element's image flags make it see-through), and the
// scaled static layers and reduced needles a gauge drawn below its picture size
// needs, each averaged down once and kept.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "host/gauge_host.h"
#include "panel/core/files/panel_layout.h"
#include "panel/core/formats/bmp.h"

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

struct PixmanDeleter {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanDeleter>;

// A pixman image over an image surface's pixels (ARGB32 or RGB24), for
// compositing onto or from it without cairo. The surface must outlive it; after
// writing through it, mark the surface dirty.
PixmanImage pixman_image_of(cairo_surface_t* surface);

// A new image surface; throws RenderError when it would be oversize
// (panel::oversize) or cairo cannot make it.
Surface make_surface(cairo_format_t format, int width, int height);
Context make_context(cairo_surface_t* target);

// The bitmap as premultiplied ARGB32: every palette colour opaque, index 0
// transparent black when see_through, opaque black otherwise.
Surface convert_bitmap(const panel::Bitmap& bitmap, bool see_through);

// A background picture as an opaque RGB24 surface.
Surface convert_picture(const panel::Picture& picture);

// A picture and the two pixman images made with it, once: one composited as
// it stands, one that takes a transform and a filter for each composite (a
// pixman image keeps them, and changing the first between none and some
// allocates).
struct Picture {
  Surface surface;
  PixmanImage plain, turned;
};

// A picture ready to paint at whole-pixel offset (x, y) from a gauge's origin.
struct Layer {
  cairo_surface_t* surface;
  pixman_image_t* image;
  int x, y;
};

// A needle picture ready to turn: reduced by factor (1 when not reduced), so that
// a point q of the bitmap lies at q * factor in the surface.
struct NeedlePicture {
  cairo_surface_t* surface;
  pixman_image_t* plain;
  pixman_image_t* turned;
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
  const Picture& converted(std::uint16_t id, bool see_through);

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
