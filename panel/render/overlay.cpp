#include "panel/render/overlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "panel/core/load/records.h"
#include "panel/render/scene.h"

namespace zavran::render {
namespace {

// Sizes in picture pixels, times the view's scale; labels never below a size
// that can still be read.
constexpr double line_face = 1;
constexpr double point_radius_face = 2.5;
constexpr double pivot_radius_face = 4;
constexpr double pivot_arm_face = 7;
constexpr double text_face = 10;
constexpr double text_least = 8;
// The gap between a table point and its label, and between a box edge and its.
constexpr double label_gap_face = 2;

void set_colour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The view's scale for the overlay's sizes: the smaller of its two.
double unit_of(const GaugeView& v) { return std::min(v.sx, v.sy); }
double line_width(const GaugeView& v) { return std::max(1.0, line_face * unit_of(v)); }

// The shortest text that reads back as the value: the table's own figures.
std::string value_text(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string cursor_text(CURSOR_TYPE cursor) {
  switch (cursor) {
    case CURSOR_NONE: return "no cursor";
    case CURSOR_NORMAL: return "arrow";
    case CURSOR_HAND: return "hand";
    default: return "cursor " + std::to_string(cursor);
  }
}

// A child: its cursor, and its help id where it has its own. The parent: the
// gauge's help id, and its cursor where it sets one.
std::string mouse_text(const MOUSERECT& r) {
  const std::string help = "help " + std::to_string(r.help_id);
  if (r.rect_type == MOUSE_RECT_PARENT) return r.cursor == CURSOR_NONE ? help : cursor_text(r.cursor) + "  " + help;
  return r.help_id ? cursor_text(r.cursor) + "  " + help : cursor_text(r.cursor);
}

// A label: its text and the box it takes, top left and size, in device pixels.
struct Label {
  std::string text;
  double x, y, width, height;
};

bool collide(const Label& a, const Label& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether the segment from a to b passes through the label's box (the segment
// clipped to the box, Liang and Barsky's way, leaves something).
bool crosses(const Label& l, DevicePoint a, DevicePoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x - l.x, l.x + l.width - a.x, a.y - l.y, l.y + l.height - a.y};
  double t0 = 0, t1 = 1;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// Labels placed so that they keep clear of one another, of the points, pivots
// and rays, and inside the gauge where they can, then drawn last, over every
// line.
class Labels {
 public:
  Labels(cairo_t* cr, const GaugeView& v, const OverlayStyle& style) : cr_(cr), view_(v) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, style.label_pixels > 0 ? style.label_pixels : std::max(text_least, text_face * unit_of(v)));
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    height_ = font.ascent + font.descent;
    ascent_ = font.ascent;
  }

  // A place no label may cover where it can be kept clear: a point's dot, a
  // pivot's mark; a ray.
  void keep_clear(DevicePoint c, double radius) {
    clear_.push_back({"", c.x - radius, c.y - radius, 2 * radius, 2 * radius});
  }
  void keep_clear(DevicePoint a, DevicePoint b) { rays_.push_back({a, b}); }

  // Inside a box's top left corner, pad from its edges; below the box where it
  // does not fit inside.
  void in_box(const std::string& text, const DeviceBox& b, double pad) {
    const double w = width(text);
    const bool fits = w + 2 * pad <= b.x1 - b.x0 && height_ + 2 * pad <= b.y1 - b.y0;
    placed_.push_back(Placed{{text, b.x0 + pad, fits ? b.y0 + pad : b.y1 + pad, w, height_}});
  }

  // Beside a point at least distance from it: outward along the unit
  // direction (ux, uy) first, stepping further out where it would lie on
  // something; then to either side; then inward, on the pivot's side.
  void beside(const std::string& text, DevicePoint p, double ux, double uy, double distance) {
    const double w = width(text);
    for (const Placed& l : placed_)
      if (l.text == text && std::abs(l.anchor_x - p.x) < 0.5 && std::abs(l.anchor_y - p.y) < 0.5) return;
    const struct {
      double x, y;
      int steps;
    } ways[] = {{ux, uy, 4}, {-uy, ux, 2}, {uy, -ux, 2}, {-ux, -uy, 4}};
    std::vector<Label> candidates;
    for (const auto& way : ways)
      for (int step = 0; step < way.steps; ++step) {
        // How far the box's centre stands from its edge along the way.
        const double half = std::abs(way.x) * w / 2 + std::abs(way.y) * height_ / 2;
        const double d = distance + half + step * height_;
        candidates.push_back({text, p.x + way.x * d - w / 2, p.y + way.y * d - height_ / 2, w, height_});
      }
    const auto clear_of_marks = [&](const Label& c) {
      return inside(c) && std::none_of(placed_.begin(), placed_.end(), [&](const Placed& l) { return collide(c, l); }) &&
             std::none_of(clear_.begin(), clear_.end(), [&](const Label& l) { return collide(c, l); });
    };
    const auto clear_of_rays = [&](const Label& c) {
      return clear_of_marks(c) &&
             std::none_of(rays_.begin(), rays_.end(), [&](const auto& r) { return crosses(c, r.first, r.second); });
    };
    const auto pick = [&](auto good) { return std::find_if(candidates.begin(), candidates.end(), good); };
    auto chosen = pick(clear_of_rays);
    if (chosen == candidates.end()) chosen = pick(clear_of_marks);
    if (chosen == candidates.end()) chosen = pick([&](const Label& c) { return inside(c); });
    if (chosen == candidates.end()) chosen = candidates.begin();
    placed_.push_back(Placed{*chosen, p.x, p.y});
  }

  // White on a black outline.
  void draw() const {
    const double outline = std::max(2.0, height_ / 5);
    for (const Label& l : placed_) {
      cairo_move_to(cr_, l.x, l.y + ascent_);
      cairo_text_path(cr_, l.text.c_str());
    }
    cairo_set_line_width(cr_, outline);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_stroke_preserve(cr_);
    set_colour(cr_, overlay_colour::text);
    cairo_fill(cr_);
  }

 private:
  struct Placed : Label {
    Placed(const Label& l, double ax = 0, double ay = 0) : Label(l), anchor_x(ax), anchor_y(ay) {}
    double anchor_x, anchor_y;  // the point a table label stands beside
  };

  bool inside(const Label& l) const {
    const PixelRect& r = view_.rect;
    return l.x >= r.x && l.y >= r.y && l.x + l.width <= r.x + r.width && l.y + l.height <= r.y + r.height;
  }

  double width(const std::string& text) const {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return extents.x_advance;
  }

  cairo_t* cr_;
  const GaugeView& view_;
  double height_ = 0, ascent_ = 0;
  std::vector<Placed> placed_;
  std::vector<Label> clear_;
  std::vector<std::pair<DevicePoint, DevicePoint>> rays_;
};

// The box outlined inside its edges, so that the outline's outer edge is the
// box's own.
void outline_box(cairo_t* cr, const GaugeView& v, const PIXBOX& box) {
  const DeviceBox b = device_box(v, box);
  const double lw = line_width(v);
  cairo_rectangle(cr, b.x0 + lw / 2, b.y0 + lw / 2, std::max(0.0, b.x1 - b.x0 - lw), std::max(0.0, b.y1 - b.y0 - lw));
  cairo_stroke(cr);
}

void draw_mouse_rectangles(cairo_t* cr, const GaugeView& v, const MOUSERECT* list, Labels& labels) {
  if (!list) return;
  const double lw = line_width(v);
  const double gap = label_gap_face * unit_of(v);
  const double dashes[] = {4 * lw, 3 * lw};
  set_colour(cr, overlay_colour::mouse);
  cairo_set_line_width(cr, lw);
  for (std::size_t i = 0; i < panel::mouse_list_limit && list[i].rect_type != MOUSE_RECT_EOL; ++i) {
    const MOUSERECT& r = list[i];
    if (r.rect_type != MOUSE_RECT_PARENT && r.rect_type != MOUSE_RECT_CHILD) continue;
    // The parent's box is commonly empty, its help id the gauge's: it is
    // labelled at the gauge's corner then, and dashed where it has a size.
    const bool sized = r.relative_box.size_x > 0 && r.relative_box.size_y > 0;
    const bool parent = r.rect_type == MOUSE_RECT_PARENT;
    const DeviceBox b = sized || !parent
                            ? device_box(v, r.relative_box)
                            : DeviceBox{double(v.rect.x), double(v.rect.y), double(v.rect.x), double(v.rect.y)};
    if (parent) cairo_set_dash(cr, dashes, 2, 0);
    if (sized) outline_box(cr, v, r.relative_box);
    cairo_set_dash(cr, nullptr, 0, 0);
    labels.in_box(mouse_text(r), b, lw + gap);
  }
}

// The table of the needle record, or an empty span.
std::span<const NONLINEARITY> table_of(const ELEMENT_HEADER& e) {
  std::span<const NONLINEARITY> table;
  panel::visit_element(e, [&](const ELEMENT_NEEDLE& needle) {
    if (needle.nonlinearity_table)
      table = {needle.nonlinearity_table, std::min(needle.nonlinearity_table_size, panel::calibration_table_limit)};
  });
  return table;
}

// A needle as the overlay shows it: where its pivot stands (from the display
// list) and its table (from its record).
struct Needle {
  DevicePoint pivot;
  std::span<const NONLINEARITY> table;
};

DevicePoint entry_point(const GaugeView& v, const NONLINEARITY& entry) {
  return device_point(v, entry.pt.x + 0.5, entry.pt.y + 0.5);
}

void draw_rays(cairo_t* cr, const GaugeView& v, std::span<const Needle> needles, Labels& labels) {
  set_colour(cr, overlay_colour::ray);
  cairo_set_line_width(cr, line_width(v));
  for (const Needle& n : needles)
    for (const NONLINEARITY& entry : n.table) {
      const DevicePoint p = entry_point(v, entry);
      cairo_move_to(cr, n.pivot.x, n.pivot.y);
      cairo_line_to(cr, p.x, p.y);
      labels.keep_clear(n.pivot, p);
    }
  cairo_stroke(cr);
}

double point_radius(const GaugeView& v) { return std::max(2.0, point_radius_face * unit_of(v)); }

void draw_points(cairo_t* cr, const GaugeView& v, std::span<const Needle> needles, Labels& labels) {
  const double radius = point_radius(v);
  set_colour(cr, overlay_colour::point);
  for (const Needle& n : needles)
    for (const NONLINEARITY& entry : n.table) {
      const DevicePoint p = entry_point(v, entry);
      cairo_new_sub_path(cr);
      cairo_arc(cr, p.x, p.y, radius, 0, 2 * std::numbers::pi);
      labels.keep_clear(p, radius);
    }
  cairo_fill(cr);
}

// Each value beside its point, outward along its ray; a point on the pivot
// itself is labelled above it.
void label_points(const GaugeView& v, std::span<const Needle> needles, Labels& labels) {
  const double distance = point_radius(v) + label_gap_face * unit_of(v);
  for (const Needle& n : needles)
    for (const NONLINEARITY& entry : n.table) {
      const DevicePoint p = entry_point(v, entry);
      const double dx = p.x - n.pivot.x, dy = p.y - n.pivot.y, length = std::hypot(dx, dy);
      const double ux = length > 0 ? dx / length : 0, uy = length > 0 ? dy / length : -1;
      labels.beside(value_text(entry.value), p, ux, uy, distance);
    }
}

void draw_pivots(cairo_t* cr, const GaugeView& v, std::span<const Needle> needles, Labels& labels) {
  const double u = unit_of(v);
  const double arm = pivot_arm_face * u;
  set_colour(cr, overlay_colour::pivot);
  cairo_set_line_width(cr, line_width(v));
  for (const Needle& n : needles) {
    const DevicePoint c = n.pivot;
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, pivot_radius_face * u, 0, 2 * std::numbers::pi);
    cairo_move_to(cr, c.x - arm, c.y);
    cairo_line_to(cr, c.x + arm, c.y);
    cairo_move_to(cr, c.x, c.y - arm);
    cairo_line_to(cr, c.x, c.y + arm);
    labels.keep_clear(c, arm);
  }
  cairo_stroke(cr);
}

}  // namespace

DevicePoint device_point(const GaugeView& v, double face_x, double face_y) {
  return {v.rect.x + face_x * v.sx, v.rect.y + face_y * v.sy};
}

DeviceBox device_box(const GaugeView& v, const PIXBOX& box) {
  const DevicePoint a = device_point(v, box.x, box.y);
  const DevicePoint b = device_point(v, static_cast<double>(box.x) + box.size_x, static_cast<double>(box.y) + box.size_y);
  return {a.x, a.y, b.x, b.y};
}

void draw_gauge_overlay(cairo_t* cr, const GaugeView& v, const GAUGEHDR& records, const OverlayStyle& style) {
  const auto& elements = v.gauge->elements;
  const panel::ElementTree tree = panel::element_tree(records);
  std::vector<Needle> needles;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const panel::DisplayElement& e = elements[i];
    if (e.kind != panel::ElementKind::needle) continue;
    needles.push_back({.pivot = device_point(v, e.position.x + 0.5, e.position.y + 0.5),
                       .table = i < tree.elements.size() ? table_of(*tree.elements[i]) : std::span<const NONLINEARITY>()});
  }
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  Labels labels(cr, v, style);
  // Lines first, marks over them, labels last over everything; the mouse
  // labels stand where their boxes put them and the others keep clear of them.
  draw_rays(cr, v, needles, labels);
  draw_mouse_rectangles(cr, v, records.mouse_rect, labels);
  draw_points(cr, v, needles, labels);
  draw_pivots(cr, v, needles, labels);
  label_points(v, needles, labels);
  labels.draw();
  cairo_restore(cr);
}

void overlay_gauge_picture(cairo_surface_t* picture, ModuleArt& art, const panel::DisplayGauge& gauge,
                           const GAUGEHDR& records) {
  const PixelRect rect{.width = cairo_image_surface_get_width(picture),
                       .height = cairo_image_surface_get_height(picture)};
  Context cr = make_context(picture);
  draw_gauge_overlay(cr.get(), view_of(art, gauge, rect), records);
  cairo_surface_flush(picture);
}

void draw_scene_overlay(cairo_t* cr, PanelScene& scene) { draw_scene_overlay(cr, scene, scene.scale(), {}); }

void draw_scene_overlay(cairo_t* cr, PanelScene& scene, double scale, const OverlayStyle& style) {
  for (const PanelScene::Placed& p : scene.placed()) {
    const panel::DisplayGauge* gauge = p.panel->find_display(p.alias);
    if (!gauge) continue;  // taken off the panel by a scenario
    const GAUGEHDR* records = p.panel->module().find(gauge->name);
    if (records) draw_gauge_overlay(cr, view_of(*p.art, *gauge, p.units.at(scale)), *records, style);
  }
}

Surface with_scene_overlay(cairo_surface_t* frame, PanelScene& scene) {
  cairo_surface_flush(frame);
  Surface copy = make_surface(cairo_image_surface_get_format(frame), cairo_image_surface_get_width(frame),
                              cairo_image_surface_get_height(frame));
  Context cr = make_context(copy.get());
  cairo_set_source_surface(cr.get(), frame, 0, 0);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  draw_scene_overlay(cr.get(), scene);
  cairo_surface_flush(copy.get());
  return copy;
}

}  // namespace zavran::render
