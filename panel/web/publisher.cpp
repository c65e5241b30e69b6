#include "panel/web/publisher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>

#include "panel/render/scene.h"

namespace zavran::web {
namespace {

using nlohmann::json;

// A number as short as reads back.
std::string number_text(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Whether the window's picture at scale is within the bounds.
bool fits(double scale, const panel::UnitBox& window) {
  const panel::PixelRect r = window.at(scale);
  return !panel::oversize(r.width, r.height) && static_cast<long long>(r.width) * r.height <= scaled_pixel_limit;
}

// A shared copy of a PNG.
std::shared_ptr<const std::string> shared_bytes(std::span<const std::uint8_t> png) {
  return std::make_shared<const std::string>(png.begin(), png.end());
}

// A message's head: the length of its header, then the header, the JSON of an
// update's fields and of a picture's joined into one object (either may be
// empty, never both).
std::shared_ptr<const std::string> head_of(std::string_view update, std::string_view picture) {
  std::string header;
  if (update.empty() || picture.empty()) {
    header = update.empty() ? picture : update;
  } else {
    header.reserve(update.size() + picture.size());
    header.append(update.substr(0, update.size() - 1)).append(",").append(picture.substr(1));
  }
  std::string head;
  head.reserve(4 + header.size());
  for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<char>((header.size() >> shift) & 0xFF));
  head += header;
  return std::make_shared<const std::string>(std::move(head));
}

// A picture's fields: whether it is whole, the scale and size it is drawn at,
// each patch's place and size.
json picture_json(bool whole, double scale, int width, int height, const std::vector<render::PixelRect>& places,
                  const std::vector<std::size_t>& sizes) {
  json patches = json::array();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const render::PixelRect& r = places[i];
    patches.push_back({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}, {"size", sizes[i]}});
  }
  return {{"whole", whole}, {"scale", scale}, {"width", width}, {"height", height}, {"patches", patches}};
}

// How many pixels of r the spans hold.
long long covered(const render::SpanSet& spans, const render::PixelRect& r) {
  long long pixels = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (const render::Span& s : spans.row(y))
      pixels += std::max(0, std::min(s.x1, r.x + r.width) - std::max(s.x0, r.x));
  return pixels;
}

}  // namespace

double largest_scale(const panel::UnitBox& window) {
  if (!(window.width > 0 && window.height > 0)) return scale_ceiling;
  const double side = panel::picture_side_limit;
  double scale = std::min({scale_ceiling, side / window.width, side / window.height,
                           std::sqrt(static_cast<double>(scaled_pixel_limit) / (window.width * window.height))});
  // Each side is rounded to whole pixels, which may take it just past a bound.
  while (scale > 0 && !fits(scale, window)) scale *= 0.9999;
  return scale;
}

std::optional<std::string> scale_refusal(double scale, const panel::UnitBox& window) {
  if (!(scale > 0)) return "a scale is a number of pixels a panel unit above 0, not " + number_text(scale);
  const double largest = largest_scale(window);
  if (scale <= largest) return std::nullopt;
  const panel::PixelRect r = window.at(std::min(scale, 1e6));
  return "scale " + number_text(scale) + " would draw the window " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + " pixels; it is drawn at most at " + number_text(largest) + " (" +
         number_text(scale_ceiling) + " pixels a unit, " + std::to_string(scaled_pixel_limit) + " pixels in all)";
}

// The window drawn at one scale for its watchers: its pictures, and what
// changed in them since the last update was published.
struct Publisher::Drawing {
  double scale;
  std::unique_ptr<render::ScaledScene> scaled;  // null: the session's own scene, at its own scale
  std::size_t watchers = 0;
  // The window as last drawn, and what changed in it since the last update was
  // published: the damage of every draw since, as rectangles and row by row.
  cairo_surface_t* picture = nullptr;
  std::uint64_t picture_version = ~std::uint64_t{0};
  std::vector<render::PixelRect> unpublished_damage;
  render::SpanSet unpublished_spans = render::SpanSet(0);
  int spans_height = -1;  // the picture's, when unpublished_spans was made
  // The whole frame as a PNG, made once an update, and the head of its
  // message for the update it was last sent with.
  std::shared_ptr<const std::string> frame, whole_head;
  std::uint64_t frame_version = ~std::uint64_t{0}, whole_head_version = ~std::uint64_t{0};
  std::shared_ptr<const UpdateText> whole_head_update;  // held, so that no other takes its place
  std::uint64_t published_version = 0;

  void clear_damage() {
    unpublished_damage.clear();
    unpublished_spans.clear();
  }
  // Everything drawn is drawn afresh.
  void forget() {
    picture = nullptr;
    frame.reset();
    whole_head.reset();
    whole_head_update.reset();
    clear_damage();
  }
};

Publisher::Publisher(Session& session, const Clock& clock)
    : session_(session), clock_(clock), scene_builds_(session.scene_builds()) {
  drawings_.push_back(std::make_shared<Drawing>(Drawing{.scale = session.scale()}));
}

Publisher::~Publisher() = default;

// After the session built its scene afresh, the scaled scenes are made again
// on it (at a scale the new window may be drawn at) and everything is drawn
// afresh.
void Publisher::catch_up() {
  if (scene_builds_ == session_.scene_builds()) return;
  scene_builds_ = session_.scene_builds();
  const std::shared_ptr<Drawing>& own = drawings_.front();
  own->scale = session_.scale();
  const render::PanelScene* scene = session_.scalable_scene();
  const double largest = largest_scale(session_.units());
  for (const auto& d : drawings_) {
    d->forget();
    if (!d->scaled) continue;
    d->scaled.reset();
    d->scale = std::min(d->scale, largest);
    try {
      if (!scene) throw render::RenderError("several windows are shown");
      d->scaled = std::make_unique<render::ScaledScene>(*scene, d->scale);
    } catch (const render::RenderError&) {
      // Too large to draw on the new window, or several windows shown side by
      // side: its watchers are shown the picture's own scale.
      for (auto& [watcher, drawing] : watchers_)
        if (drawing == d) {
          drawing = own;
          ++own->watchers;
          watcher->send(nullptr, Shown::whole, {});
        }
      d->watchers = 0;
    }
  }
  std::erase_if(drawings_, [&](const auto& d) { return d != own && !d->scaled; });
}

double Publisher::scale_for(std::optional<double> asked) const {
  if (!asked || !(*asked > 0) || !session_.scalable_scene()) return drawings_.front()->scale;
  return std::min(*asked, largest_scale(session_.units()));
}

const std::shared_ptr<Publisher::Drawing>& Publisher::drawing_for(std::optional<double> asked) {
  const double scale = scale_for(asked);
  for (const auto& d : drawings_)
    if (d->scale == scale) return d;
  if (live_scales() < live_scale_limit) {
    try {
      auto scaled = std::make_unique<render::ScaledScene>(*session_.scalable_scene(), scale);
      drawings_.push_back(std::make_shared<Drawing>(Drawing{.scale = scale, .scaled = std::move(scaled)}));
      return drawings_.back();
    } catch (const render::RenderError&) {
      // Too large to draw after all (a gauge beyond the window): the nearest live one.
    }
  }
  const auto distance = [scale](const std::shared_ptr<Drawing>& d) { return std::abs(std::log(d->scale / scale)); };
  return *std::min_element(drawings_.begin(), drawings_.end(),
                           [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
}

cairo_surface_t* Publisher::picture(Drawing& d) {
  if (d.picture_version != session_.version() || !d.picture) {
    d.picture = d.scaled ? d.scaled->draw() : session_.draw();
    const int height = cairo_image_surface_get_height(d.picture);
    if (d.spans_height != height) {
      d.unpublished_spans = render::SpanSet(height);
      d.spans_height = height;
    }
    const auto damage = d.scaled ? d.scaled->damage() : session_.damage();
    d.unpublished_damage.insert(d.unpublished_damage.end(), damage.begin(), damage.end());
    d.unpublished_spans.add(d.scaled ? d.scaled->damage_spans() : session_.damage_spans());
    d.picture_version = session_.version();
  }
  return d.picture;
}

std::shared_ptr<const std::string> Publisher::frame(Drawing& d) {
  if (d.frame_version != session_.version() || !d.frame) {
    d.frame = shared_bytes(encoder_.encode(picture(d)));
    d.frame_version = session_.version();
  }
  return d.frame;
}

std::shared_ptr<const std::string> Publisher::frame(std::optional<double> scale) {
  catch_up();
  if (!scale) return frame(*drawings_.front());
  for (auto& d : drawings_)
    if (d->scale == *scale) return frame(*d);
  const render::PanelScene* scene = session_.scalable_scene();
  if (!scene)
    throw render::RenderError("several windows are shown side by side: the picture is drawn at scale " +
                              number_text(drawings_.front()->scale) + " only");
  render::ScaledScene once(*scene, *scale);
  return shared_bytes(encoder_.encode(once.draw()));
}

PushMessage Publisher::whole_message(const std::shared_ptr<Watcher>& watcher,
                                     const std::shared_ptr<const UpdateText>& update) {
  catch_up();
  const auto found = watchers_.find(watcher);
  Drawing& d = found == watchers_.end() ? *drawings_.front() : *found->second;
  const auto png = frame(d);
  if (d.whole_head_version != session_.version() || d.whole_head_update != update || !d.whole_head) {
    const int w = d.scaled ? d.scaled->width() : session_.width();
    const int h = d.scaled ? d.scaled->height() : session_.height();
    json picture = picture_json(true, d.scale, w, h, {{0, 0, w, h}}, {png->size()});
    // Alone, the picture names the update it shows; with an update's fields, those do.
    if (!update) picture["update"] = session_.version();
    d.whole_head = head_of(update ? std::string_view(update->json) : std::string_view(), picture.dump());
    d.whole_head_version = session_.version();
    d.whole_head_update = update;
  }
  return {d.whole_head, png};
}

// What changed since the last update published, a PNG a rectangle: the
// damage's pixels opaque, the rest of the rectangle see-through (a rectangle
// the damage fills, opaque as it stands).
PushMessage Publisher::patch_message(Drawing& d, const UpdateText& update) {
  cairo_surface_t* shown = picture(d);
  render::merge_overlapping(d.unpublished_damage);
  d.unpublished_spans.settle();
  std::string pngs;
  std::vector<std::size_t> sizes;
  for (const render::PixelRect& r : d.unpublished_damage) {
    std::span<const std::uint8_t> png;
    if (covered(d.unpublished_spans, r) == static_cast<long long>(r.width) * r.height) {
      const int stride = cairo_image_surface_get_stride(shown);
      cairo_surface_flush(shown);
      unsigned char* at = cairo_image_surface_get_data(shown) + static_cast<std::ptrdiff_t>(r.y) * stride + r.x * 4;
      const render::Surface part(cairo_image_surface_create_for_data(at, CAIRO_FORMAT_RGB24, r.width, r.height, stride));
      png = encoder_.encode(part.get());
    } else {
      png = encoder_.encode_spans(shown, r.x, r.y, r.width, r.height, d.unpublished_spans);
    }
    pngs.append(png.begin(), png.end());
    sizes.push_back(png.size());
  }
  const std::string picture = picture_json(false, d.scale, cairo_image_surface_get_width(shown),
                                           cairo_image_surface_get_height(shown), d.unpublished_damage, sizes)
                                  .dump();
  return {head_of(update.json, picture), std::make_shared<const std::string>(std::move(pngs))};
}

std::shared_ptr<const UpdateText> Publisher::update_text(const std::vector<LoggedEvent>& events, bool layout,
                                                         bool reload) const {
  json list = json::array();
  for (const LoggedEvent& e : events) list.push_back(event_json(e));
  json text = session_.controls();
  text["update"] = session_.version();
  text["tick"] = session_.ticks();
  text["paused"] = clock_.paused();
  text["speed"] = clock_.speed();
  text["layout"] = layout;
  text["events"] = std::move(list);
  if (reload && session_.last_reload()) {
    const ReloadReport& r = *session_.last_reload();
    text["reload"] = {{"number", r.number}, {"ok", r.ok}, {"what", r.what}, {"time", r.time}, {"message", r.message}};
  }
  auto update = std::make_shared<UpdateText>();
  update->update = session_.version();
  update->json = text.dump();
  update->alone = {head_of(update->json, {}), nullptr};
  return update;
}

// A drawing's first watcher: the next patches start from the picture it is greeted with.
void Publisher::greet(Drawing& d) {
  if (d.watchers != 1) return;
  picture(d);  // drawn now: the damage is counted from this picture on
  d.clear_damage();
  d.published_version = session_.version();
}

void Publisher::join(const std::shared_ptr<Watcher>& watcher, std::optional<double> scale) {
  catch_up();
  const std::shared_ptr<Drawing> d = drawing_for(scale);
  watchers_[watcher] = d;
  ++d->watchers;
  watcher->send(update_text({}, false, false), Shown::whole, {});
  greet(*d);
}

// A drawing one watcher fewer watches; a scaled one nobody watches is dropped.
void Publisher::let_go(const std::shared_ptr<Drawing>& d) {
  if (--d->watchers > 0 || !d->scaled) return;
  std::erase(drawings_, d);
}

void Publisher::leave(const std::shared_ptr<Watcher>& watcher) {
  const auto found = watchers_.find(watcher);
  if (found == watchers_.end()) return;
  const std::shared_ptr<Drawing> d = found->second;
  watchers_.erase(found);
  let_go(d);
}

void Publisher::clear() {
  watchers_.clear();
  drawings_.resize(1);
  drawings_.front()->watchers = 0;
}

void Publisher::show_at(const std::shared_ptr<Watcher>& watcher, std::optional<double> scale) {
  catch_up();
  const auto found = watchers_.find(watcher);
  if (found == watchers_.end()) return;
  if (found->second->scale != scale_for(scale)) {
    // Let go first, so that the scale it leaves makes room for the one it asks for.
    let_go(std::exchange(found->second, nullptr));
    found->second = drawing_for(scale);
    ++found->second->watchers;
  }
  watcher->send(nullptr, Shown::whole, {});
  greet(*found->second);
}

double Publisher::scale_of(const std::shared_ptr<Watcher>& watcher) {
  catch_up();
  const auto found = watchers_.find(watcher);
  return found == watchers_.end() ? drawings_.front()->scale : found->second->scale;
}

void Publisher::publish() {
  catch_up();
  const auto events = session_.take_new_events();
  const bool layout = session_.take_layout_change();
  const bool reload = session_.take_reload_news();
  std::shared_ptr<const UpdateText> text;
  std::map<Drawing*, PushMessage> patches;
  // A copy: a watcher whose send fails at once leaves the set (and a drawing
  // it was the last to watch is kept until the copy goes).
  const std::vector<std::pair<std::shared_ptr<Watcher>, std::shared_ptr<Drawing>>> watching(watchers_.begin(),
                                                                                            watchers_.end());
  for (const auto& [w, d] : watching) {
    if (!text) text = update_text(events, layout, reload);
    const bool changed = session_.version() != d->published_version || layout;
    if (changed && !layout && w->takes_patches()) {
      PushMessage& p = patches[d.get()];
      if (!p.head) p = patch_message(*d, *text);
      w->send(text, Shown::patches, p);
    } else {
      w->send(text, changed ? Shown::whole : Shown::nothing, {});
    }
  }
  for (const auto& d : drawings_) {
    // Nobody holds a picture of a drawing nobody watches to draw patches over;
    // one who comes gets the whole frame.
    if (d->watchers > 0 && (session_.version() != d->published_version || layout))
      picture(*d);  // the damage is counted from this picture on
    d->published_version = session_.version();
    d->clear_damage();
  }
}

}  // namespace zavran::web
