// The publisher: the session's changes in, the push channel's messages out.
//
// After each change (a tick, a script, a clock command, a reload) it sends
// every watcher one message: the update's fields (JSON: update, tick, paused,
// speed, model, the new key events, whether the layout changed and which
// layout it is, what the controls show: each variable's value and the failures
// on; the scenario playing; a reload's report when one came) and, when the
// picture changed, its picture in the same message: the patches of what
// changed since the update before to a watcher that holds that update's
// picture, the whole frame to one that does not (it joined, asked for another
// scale, or fell behind) and to every watcher when the layout changed. Each
// message is made once, for every watcher it goes to; the whole frame only
// when a watcher comes to send it, as the window stands then, so that a
// watcher that has fallen behind costs no frame it cannot take.
//
// Each watcher is shown the window at the scale it asks for (device pixels per
// panel unit: the size it shows the window at on its screen), or at the
// window's own. The window is drawn once a scale, for all the watchers of that
// scale, each scale's patches encoded once: one page's zoom never changes what
// another is sent. At most live_scale_limit scales are drawn besides the
// window's own; a watcher asking for another is shown the live one nearest,
// and a scale is dropped with its last watcher.
//
// A patch is a rectangle of what changed, as the painter reports it: its
// pixels that the damage holds (the footprints, old and new, of what moved)
// opaque, the others see-through, so that drawn over the picture before it
// gives the new one.
//
// A message is the length of its header (4 bytes, most significant first),
// the header (JSON: the update's fields, and for a picture whether it is
// whole, the scale and size it is drawn at, and each patch's place and size in
// bytes), then the patches' PNGs one after another (panel/web/README.md).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/render/painter.h"
#include "panel/render/png.h"
#include "panel/web/clock.h"
#include "panel/web/session.h"

namespace zavran::web {

// The scales a window is drawn at for a watcher or GET /api/frame.png?scale=:
// above 0, at most render's 16 pixels a panel unit, and the picture within
// scaled_pixel_limit pixels (a scale's drawing holds a few pictures its size).
constexpr double scale_ceiling = 16;
constexpr long long scaled_pixel_limit = 16LL << 20;
constexpr std::size_t live_scale_limit = 4;

// The largest scale a window of these panel units may be drawn at.
double largest_scale(const panel::UnitBox& window);
// Why a window may not be drawn at scale ("scale 40 draws the window 37600x11600
// pixels; it may have at most 16777216 here: at most 7.8"), or nothing.
std::optional<std::string> scale_refusal(double scale, const panel::UnitBox& window);

// One message of the push channel: its head (the header's length, 4 bytes
// most significant first, then the JSON header) and its body (the PNGs the
// header lists, one after another; null for a message without a picture),
// each shared by every watcher it goes to.
struct PushMessage {
  std::shared_ptr<const std::string> head, body;
};

// An update as every watcher is told it, made once: its fields as JSON, and
// the message that is those fields alone (an update that leaves the picture
// as it was, or one sent while the watcher's picture waits).
struct UpdateText {
  std::uint64_t update;
  std::string json;
  PushMessage alone;
};

// What an update shows a watcher of its picture.
enum class Shown {
  nothing,  // the picture stands as it was
  patches,  // the patches of what changed, over the picture of the update before
  whole,    // the whole frame: the publisher's whole_message() when the watcher sends it
};

// A watcher on the push channel, as the publisher sees it.
class Watcher {
 public:
  virtual ~Watcher() = default;
  // The update (null: none, a picture alone), and what it shows: patches is
  // the update's message with its patches when shown is Shown::patches.
  virtual void send(std::shared_ptr<const UpdateText> update, Shown shown, PushMessage patches) = 0;
  // Whether patches over what it holds give the new picture: it holds the
  // picture of the update before, every earlier picture sent or on its way,
  // and it has not asked for whole frames only.
  virtual bool takes_patches() const = 0;
};

class Publisher {
 public:
  Publisher(Session& session, const Clock& clock);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // A new watcher gets the panel as it stands first: the update's fields and
  // the whole frame, at scale (nothing: the window's own).
  void join(const std::shared_ptr<Watcher>& watcher, std::optional<double> scale = std::nullopt);
  void leave(const std::shared_ptr<Watcher>& watcher);
  // Every watcher let go, on shutdown.
  void clear();

  // The watcher is shown the window at scale from now on (nothing: the
  // window's own): the whole frame at it next, then its patches; every ask is
  // answered by a whole frame, so that a watcher can wait for it. A scale past
  // the largest is drawn at the largest; one that no live scale has, at the
  // live one nearest when live_scale_limit are live.
  void show_at(const std::shared_ptr<Watcher>& watcher, std::optional<double> scale);
  // The scale a watcher's pictures are drawn at, and how many scales are drawn
  // besides the window's own.
  double scale_of(const std::shared_ptr<Watcher>& watcher);
  std::size_t live_scales() const { return drawings_.size() - 1; }

  // Sends what changed since the last update published.
  void publish();

  // The window as it stands, as a PNG (GET /api/frame.png): at the window's own
  // scale, or at another (scale_refusal() says which may be drawn; at a scale no
  // watcher is shown, drawn once for the asking). Each made once an update.
  std::shared_ptr<const std::string> frame(std::optional<double> scale = std::nullopt);
  // The whole frame at the watcher's scale as a message: with the update's
  // fields (the update is the last one published), or as a picture alone
  // (null: the answer to an ask for a scale).
  PushMessage whole_message(const std::shared_ptr<Watcher>& watcher, const std::shared_ptr<const UpdateText>& update);

 private:
  struct Drawing;
  void catch_up();
  cairo_surface_t* picture(Drawing& d);
  std::shared_ptr<const std::string> frame(Drawing& d);
  PushMessage patch_message(Drawing& d, const UpdateText& update);
  std::shared_ptr<const UpdateText> update_text(const std::vector<LoggedEvent>& events, bool layout, bool reload) const;
  // The scale a watcher asking for scale is drawn at when there is room: the
  // window's own, or the scale within the bounds; and the drawing it is shown,
  // made when there is room.
  double scale_for(std::optional<double> scale) const;
  const std::shared_ptr<Drawing>& drawing_for(std::optional<double> scale);
  void greet(Drawing& d);
  void let_go(const std::shared_ptr<Drawing>& d);

  Session& session_;
  const Clock& clock_;
  // The window's own scale first, then the live ones.
  std::vector<std::shared_ptr<Drawing>> drawings_;
  std::map<std::shared_ptr<Watcher>, std::shared_ptr<Drawing>> watchers_;
  std::uint64_t scene_builds_ = 0;  // the session's, when the scaled scenes were made
  render::PngEncoder encoder_;      // every PNG the publisher makes, its room kept
};

}  // namespace zavran::web
