// The publisher: the session's changes in, the push channel's messages out.
//
// After each change (a tick, a script, a clock command, a reload) it sends
// every watcher the update's text (JSON: update, tick, paused, speed, model,
// the new key events, whether the layout changed and which layout it is, what
// the controls show: each variable's value and the failures on; the scenario
// playing; a reload's report when one came) and, when the picture changed, a picture
// message: the patches of what changed since the update before to a watcher
// that holds that update's picture, the whole frame to one that does not (it
// joined, or fell behind) and to every watcher when the layout changed. Each
// message is encoded once, for every watcher it goes to; the whole frame only
// when a watcher comes to send it, as the window stands then, so that a
// watcher that has fallen behind costs no frame it cannot take.
//
// A picture message is the length of its header (4 bytes, most significant
// first), the header (JSON: the update, whether the picture is whole, the
// window's size and each patch's place and size in bytes), then the patches'
// PNGs one after another (panel/web/README.md).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panel/render/painter.h"
#include "panel/web/clock.h"
#include "panel/web/session.h"

namespace zavran::web {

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
  // The update's text, and what it shows: patches is the message of the
  // patches when shown is Shown::patches.
  virtual void send(std::shared_ptr<const std::string> text, Shown shown, std::shared_ptr<const std::string> patches) = 0;
  // Whether patches over what it holds give the new picture: it holds the
  // picture of the update before, every earlier picture sent or on its way,
  // and it has not asked for whole frames only.
  virtual bool takes_patches() const = 0;
};

class Publisher {
 public:
  Publisher(Session& session, const Clock& clock) : session_(session), clock_(clock) {}
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // A new watcher gets the panel as it stands first: the update's text and the
  // whole frame.
  void join(const std::shared_ptr<Watcher>& watcher);
  void leave(const std::shared_ptr<Watcher>& watcher) { watchers_.erase(watcher); }
  // Every watcher let go, on shutdown.
  void clear() { watchers_.clear(); }

  // Sends what changed since the last update published.
  void publish();

  // The window as it stands, as a PNG (GET /api/frame.png), and as a picture
  // message of the whole frame; each made once an update.
  std::shared_ptr<const std::string> frame();
  std::shared_ptr<const std::string> whole_message();

 private:
  cairo_surface_t* picture();
  std::shared_ptr<const std::string> patch_message();
  std::shared_ptr<const std::string> update_text(const std::vector<LoggedEvent>& events, bool layout, bool reload) const;

  Session& session_;
  const Clock& clock_;
  std::set<std::shared_ptr<Watcher>> watchers_;
  // The window as last drawn, and what changed in it since the last update was
  // published: the union of the damage of every draw since.
  cairo_surface_t* picture_ = nullptr;
  std::uint64_t picture_version_ = ~std::uint64_t{0};
  std::vector<render::PixelRect> unpublished_damage_;
  // The whole frame as a PNG and as a picture message, each made once an update.
  std::shared_ptr<const std::string> frame_, whole_message_;
  std::uint64_t frame_version_ = ~std::uint64_t{0}, whole_message_version_ = ~std::uint64_t{0};
  std::uint64_t published_version_ = 0;
};

}  // namespace zavran::web
