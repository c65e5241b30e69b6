#include "panel/web/publisher.h"

#include <nlohmann/json.hpp>

#include "panel/render/png.h"

namespace zavran::web {
namespace {

using nlohmann::json;

// The PNG of a rectangle of an image surface, read in place.
std::vector<std::uint8_t> encode_part(cairo_surface_t* picture, const render::PixelRect& r) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  unsigned char* at = cairo_image_surface_get_data(picture) + static_cast<std::ptrdiff_t>(r.y) * stride + r.x * 4;
  const render::Surface part(
      cairo_image_surface_create_for_data(at, cairo_image_surface_get_format(picture), r.width, r.height, stride));
  return render::encode_png(part.get());
}

std::shared_ptr<const std::string> picture_message(std::uint64_t update, bool whole, int width, int height,
                                                   const std::vector<render::PixelRect>& places,
                                                   const std::vector<std::string_view>& pngs) {
  json patches = json::array();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const render::PixelRect& r = places[i];
    patches.push_back({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}, {"size", pngs[i].size()}});
    bytes += pngs[i].size();
  }
  const std::string header =
      json{{"update", update}, {"whole", whole}, {"width", width}, {"height", height}, {"patches", patches}}.dump();
  std::string message;
  message.reserve(4 + header.size() + bytes);
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((header.size() >> shift) & 0xFF));
  message += header;
  for (std::string_view png : pngs) message += png;
  return std::make_shared<const std::string>(std::move(message));
}

}  // namespace

Publisher::~Publisher() = default;

cairo_surface_t* Publisher::picture() {
  if (picture_version_ != session_.version() || !picture_) {
    picture_ = session_.draw();
    const auto damage = session_.damage();
    unpublished_damage_.insert(unpublished_damage_.end(), damage.begin(), damage.end());
    picture_version_ = session_.version();
  }
  return picture_;
}

std::shared_ptr<const std::string> Publisher::frame() {
  if (frame_version_ != session_.version() || !frame_) {
    const auto png = render::encode_png(picture());
    frame_ = std::make_shared<const std::string>(png.begin(), png.end());
    frame_version_ = session_.version();
  }
  return frame_;
}

std::shared_ptr<const std::string> Publisher::whole_message() {
  if (whole_message_version_ != session_.version() || !whole_message_) {
    const auto png = frame();
    const int w = session_.width(), h = session_.height();
    whole_message_ = picture_message(session_.version(), true, w, h, {{0, 0, w, h}}, {*png});
    whole_message_version_ = session_.version();
  }
  return whole_message_;
}

// What changed since the last update published, as a PNG a rectangle.
std::shared_ptr<const std::string> Publisher::patch_message() {
  cairo_surface_t* shown = picture();
  render::merge_overlapping(unpublished_damage_);
  std::vector<std::string> pngs;
  for (const render::PixelRect& r : unpublished_damage_) {
    const auto png = encode_part(shown, r);
    pngs.emplace_back(png.begin(), png.end());
  }
  return picture_message(session_.version(), false, session_.width(), session_.height(), unpublished_damage_,
                         {pngs.begin(), pngs.end()});
}

std::shared_ptr<const std::string> Publisher::update_text(const std::vector<LoggedEvent>& events, bool layout,
                                                          bool reload) const {
  json list = json::array();
  for (const LoggedEvent& e : events) list.push_back({{"tick", e.tick}, {"event", e.event}, {"value", e.value}});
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
  return std::make_shared<const std::string>(text.dump());
}

// When it is the only watcher, the next patches start from the picture it is greeted with.
void Publisher::join(const std::shared_ptr<Watcher>& watcher) {
  watchers_.insert(watcher);
  watcher->send(update_text({}, false, false), Shown::whole, nullptr);
  if (watchers_.size() == 1) {
    picture();  // drawn now: the damage is counted from this picture on
    unpublished_damage_.clear();
    published_version_ = session_.version();
  }
}

void Publisher::publish() {
  const auto events = session_.take_new_events();
  const bool layout = session_.take_layout_change();
  const bool reload = session_.take_reload_news();
  if (watchers_.empty()) {
    // Nobody holds a picture to draw patches over; one who joins gets the whole frame.
    unpublished_damage_.clear();
    return;
  }
  const auto message = update_text(events, layout, reload);
  const bool changed = session_.version() != published_version_ || layout;
  std::shared_ptr<const std::string> patches;
  // A copy: a watcher whose send fails at once leaves the set.
  const std::vector<std::shared_ptr<Watcher>> watching(watchers_.begin(), watchers_.end());
  for (const auto& w : watching) {
    if (changed && !layout && w->takes_patches()) {
      if (!patches) patches = patch_message();
      w->send(message, Shown::patches, patches);
    } else {
      w->send(message, changed ? Shown::whole : Shown::nothing, nullptr);
    }
  }
  if (changed) picture();  // the damage is counted from this picture on
  published_version_ = session_.version();
  unpublished_damage_.clear();
}

}  // namespace zavran::web
