// The scales `gaugepanel serve` draws at, without a network: read from a
// request's query and a watcher's message row by row, bounded, and the
// publisher drawing each scale once for all its watchers, encoding each
// scale's patches once, keeping at most live_scale_limit besides the window's
// own, and answering every ask with a whole frame. (browser/push.test.mjs
// drives the same through a real WebSocket.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/render/png.h"
#include "panel/render/scene.h"
#include "panel/web/publisher.h"
#include "panel/web/query.h"
#include "panel/web/routes.h"
#include "tests/support/stopped_clock.h"

namespace zavran::web {
namespace {

const std::string small_window = std::string(ZAVRAN_SOURCE_DIR) + "/tests/fixtures/small_window.cfg";

TEST(ServeScale, QueriesAreReadByTheNamesARouteTakes) {
  const struct {
    const char* name;
    std::string_view query;
    std::map<std::string, std::string, std::less<>> values;
    const char* refused;  // nullptr: read
  } cases[] = {
      {"none", "", {}, nullptr},
      {"one", "scale=2.5", {{"scale", "2.5"}}, nullptr},
      {"two, and an empty pair between", "scale=2&&label=24", {{"scale", "2"}, {"label", "24"}}, nullptr},
      {"percent-decoded, + a blank", "scale=%32%2e5&label=a+b", {{"scale", "2.5"}, {"label", "a b"}}, nullptr},
      {"a name the route does not take", "zoom=2", {}, "/api/x takes scale and label: not 'zoom'"},
      {"a name without a value", "scale", {}, "/api/x takes scale and label: scale has no value"},
      {"a name twice", "scale=1&scale=2", {}, "/api/x takes scale and label: scale given twice"},
      {"a stray %", "scale=2%4", {}, "/api/x takes scale and label: scale's value has a '%' without two hex digits after it"},
      {"a name in outside bytes", "\x1b[2J=1", {}, "/api/x takes scale and label: not '\\x1b[2J'"},
  };
  for (const auto& c : cases) {
    const Query q = read_query("/api/x", c.query, {"scale", "label"});
    EXPECT_EQ(q.refused.value_or(""), c.refused ? c.refused : "") << c.name;
    EXPECT_EQ(q.values, c.values) << c.name;
  }
  EXPECT_EQ(read_query("/api/y", "a=1", {}).refused, "/api/y takes no query: not 'a'");
}

TEST(ServeScale, ScalesAreNumbersAboveZeroWithinTheBounds) {
  const struct {
    const char* text;
    std::optional<double> scale;
  } reads[] = {{"2.5", 2.5}, {"16", 16}, {"1e-3", 0.001}, {"0", {}}, {"-1", {}}, {"abc", {}}, {"", {}}, {"inf", {}}};
  for (const auto& r : reads) EXPECT_EQ(read_scale(r.text).scale, r.scale) << r.text;
  EXPECT_EQ(read_scale("abc").refused, "a scale is a number of pixels a panel unit above 0, not 'abc'");

  // The small window (200x120 units) is bounded by render's 16 pixels a unit;
  // the example panel (940x290) by the pixels a drawing may hold.
  const panel::UnitBox small{.width = 200, .height = 120}, wide{.width = 940, .height = 290};
  EXPECT_EQ(largest_scale(small), 16);
  EXPECT_FALSE(scale_refusal(16, small));
  EXPECT_EQ(scale_refusal(16.5, small),
            "scale 16.5 would draw the window 3300x1980 pixels; it is drawn at most at 16 (16 pixels a unit, 16777216 "
            "pixels in all)");
  EXPECT_EQ(scale_refusal(0, small), "a scale is a number of pixels a panel unit above 0, not 0");
  const double largest = largest_scale(wide);
  const panel::PixelRect at_largest = wide.at(largest), past = wide.at(largest * 1.001);
  EXPECT_LE(static_cast<long long>(at_largest.width) * at_largest.height, scaled_pixel_limit);
  EXPECT_GT(static_cast<long long>(past.width) * past.height, scaled_pixel_limit);
  EXPECT_TRUE(scale_refusal(largest * 1.001, wide));

  const struct {
    const char* name;
    std::string_view message;
    std::optional<double> scale;
    bool refused;
  } messages[] = {
      {"a scale", R"({"scale": 3.25})", 3.25, false},
      {"the window's own", R"({"scale": null})", std::nullopt, false},
      {"past the bound: drawn at the largest", R"({"scale": 1e9})", 1e9, false},
      {"zero", R"({"scale": 0})", std::nullopt, true},
      {"a string", R"({"scale": "2"})", std::nullopt, true},
      {"another key", R"({"scale": 2, "zoom": 1})", std::nullopt, true},
      {"not JSON", "scale=2", std::nullopt, true},
      {"empty", "", std::nullopt, true},
  };
  for (const auto& m : messages) {
    const WatcherAsk ask = read_watcher_message(m.message);
    EXPECT_EQ(ask.refused.has_value(), m.refused) << m.name;
    EXPECT_EQ(ask.scale, m.scale) << m.name;
    if (ask.refused) {
      EXPECT_LE(ask.refused->size(), 123u) << m.name << ": a WebSocket's close reason";
    }
  }
}

// A watcher as a push connection is: it holds the picture it was last sent,
// and takes the whole frame when it is due.
struct Recorder : Watcher {
  struct Sent {
    bool text;
    Shown shown;
    std::shared_ptr<const std::string> patches;  // the message's head, the update's fields and the patches' list
  };
  std::vector<Sent> sent;
  bool holds = false, whole_due = false;

  void send(std::shared_ptr<const UpdateText> update, Shown shown, PushMessage patches) override {
    sent.push_back({update != nullptr, shown, patches.head});
    if (shown == Shown::whole) whole_due = true;
  }
  bool takes_patches() const override { return holds && !whole_due; }
};

// A message's header.
nlohmann::json header_of(const std::string& message) {
  const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(message[0])) << 24) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(message[1])) << 16) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(message[2])) << 8) |
                             static_cast<unsigned char>(message[3]);
  return nlohmann::json::parse(message.substr(4, length));
}

class Publishing : public ::testing::Test {
 protected:
  Session session{{.module_path = ZAVRAN_MODULE_PATH, .panel_file = small_window}};
  StoppedClock clock;
  Publisher publisher{session, clock};

  std::shared_ptr<Recorder> watcher(std::optional<double> scale) {
    auto w = std::make_shared<Recorder>();
    publisher.join(w, scale);
    return w;
  }
  // The whole frame a watcher is due, taken as its connection takes it.
  nlohmann::json take_whole(const std::shared_ptr<Recorder>& w) {
    EXPECT_TRUE(w->whole_due);
    w->whole_due = false;
    w->holds = true;
    return header_of(*publisher.whole_message(w, nullptr).head);
  }
  void change() {
    ASSERT_TRUE(session.run_script("set 61 150\nset 307 2\n", "script").ok);
    session.tick(30);
    publisher.publish();
  }
};

// Each watcher gets its scale's pictures: the whole frame first, then patches
// encoded once for every watcher of that scale, drawn over it giving the frame
// at that scale; the window's own scale is the default.
TEST_F(Publishing, EachScaleIsDrawnAndEncodedOnceForItsWatchers) {
  const auto own = watcher(std::nullopt), a1 = watcher(6.5), a2 = watcher(6.5), b = watcher(12.25);
  EXPECT_EQ(publisher.live_scales(), 2u);
  const struct {
    const std::shared_ptr<Recorder>& w;
    double scale;
    int width, height;
  } shown[] = {{own, 1, 200, 120}, {a1, 6.5, 1300, 780}, {a2, 6.5, 1300, 780}, {b, 12.25, 2450, 1470}};
  for (const auto& s : shown) {
    const nlohmann::json h = take_whole(s.w);
    EXPECT_EQ(h["whole"], true);
    EXPECT_EQ(h["scale"], s.scale);
    EXPECT_EQ(std::make_pair(h["width"].get<int>(), h["height"].get<int>()), std::make_pair(s.width, s.height));
  }
  change();
  for (const auto& s : shown) {
    ASSERT_EQ(s.w->sent.back().shown, Shown::patches) << s.scale;
    const nlohmann::json h = header_of(*s.w->sent.back().patches);
    EXPECT_EQ(h["scale"], s.scale);
    EXPECT_EQ(h["tick"], session.ticks()) << "the update's fields in the picture's message";
    EXPECT_FALSE(h["patches"].empty()) << s.scale;
  }
  EXPECT_EQ(a1->sent.back().patches, a2->sent.back().patches) << "encoded once for the scale";
  EXPECT_NE(a1->sent.back().patches, b->sent.back().patches);

  // The frame at a scale is the one a scene at that scale draws, as render does.
  render::PanelScene reference(small_window, {.module_path = ZAVRAN_MODULE_PATH, .scale = 12.25});
  ASSERT_TRUE(session.scalable_scene()->panels().size() == 1 && reference.panels().size() == 1);
  reference.panels().front()->variables().set_real(61, 150);
  reference.panels().front()->variables().set_whole(307, 2);
  reference.panels().front()->tick(30);
  const auto png = render::encode_png(reference.draw());
  EXPECT_EQ(*publisher.frame(12.25), std::string(png.begin(), png.end()));
  // A scale nobody is shown is drawn once for the asking, the same way.
  render::PanelScene other(small_window, {.module_path = ZAVRAN_MODULE_PATH, .scale = 3});
  other.panels().front()->variables().set_real(61, 150);
  other.panels().front()->variables().set_whole(307, 2);
  other.panels().front()->tick(30);
  const auto other_png = render::encode_png(other.draw());
  EXPECT_EQ(*publisher.frame(3.0), std::string(other_png.begin(), other_png.end()));
  EXPECT_EQ(publisher.live_scales(), 2u) << "drawn once, not kept";
}

// At most live_scale_limit scales besides the window's own: one more asked for
// is shown the live one nearest; a scale goes with its last watcher, making
// room; every ask is answered by a whole frame, at the scale drawn.
TEST_F(Publishing, LiveScalesAreBoundedAndGoWithTheirLastWatcher) {
  std::vector<std::shared_ptr<Recorder>> w;
  for (const double s : {2.0, 4.0, 8.0, 15.0}) w.push_back(watcher(s));
  EXPECT_EQ(publisher.live_scales(), live_scale_limit);
  const auto fifth = watcher(7.0);
  EXPECT_EQ(publisher.scale_of(fifth), 8.0) << "the nearest live one";
  const auto near_own = watcher(1.1);
  EXPECT_EQ(publisher.scale_of(near_own), 1.0) << "the window's own is live too";
  EXPECT_EQ(publisher.live_scales(), live_scale_limit);

  // A scale past the largest is drawn at the largest.
  publisher.show_at(w[3], 100);
  EXPECT_EQ(publisher.scale_of(w[3]), 16.0);
  EXPECT_EQ(publisher.live_scales(), live_scale_limit) << "15 went with its last watcher, 16 came";

  // The one watcher of 2 asks for 3: 2 goes, so 3 has room.
  publisher.show_at(w[0], 3.0);
  EXPECT_EQ(publisher.scale_of(w[0]), 3.0);
  // An ask answered by a whole frame without an update's fields, the same scale too.
  for (const double s : {3.0, 3.0}) {
    w[0]->sent.clear();
    publisher.show_at(w[0], s);
    ASSERT_EQ(w[0]->sent.size(), 1u);
    EXPECT_FALSE(w[0]->sent[0].text);
    EXPECT_EQ(w[0]->sent[0].shown, Shown::whole);
    EXPECT_EQ(take_whole(w[0])["scale"], 3.0);
  }
  // The window's own again.
  publisher.show_at(w[0], std::nullopt);
  EXPECT_EQ(publisher.scale_of(w[0]), 1.0);
  EXPECT_EQ(publisher.live_scales(), live_scale_limit - 1);

  // Watchers leave: their scales go, and the fifth's 8 stays while it watches.
  publisher.leave(w[2]);
  EXPECT_EQ(publisher.live_scales(), live_scale_limit - 1);
  publisher.leave(fifth);
  EXPECT_EQ(publisher.live_scales(), live_scale_limit - 2);
  publisher.clear();
  EXPECT_EQ(publisher.live_scales(), 0u);
}

// A watcher that asked for another scale takes no patches until it has taken
// the whole frame at it: patches of the scale it left would not fit.
TEST_F(Publishing, AWatcherAtANewScaleGetsTheWholeFrameBeforePatches) {
  const auto w = watcher(5);
  take_whole(w);
  publisher.show_at(w, 9);
  change();
  EXPECT_EQ(w->sent.back().shown, Shown::whole);
  EXPECT_EQ(take_whole(w)["scale"], 9.0);
  change();
  ASSERT_EQ(w->sent.back().shown, Shown::patches);
  EXPECT_EQ(header_of(*w->sent.back().patches)["scale"], 9.0);
}

}  // namespace
}  // namespace zavran::web
