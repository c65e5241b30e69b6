// Who may drive `gaugepanel serve`, without a network: the Host and Origin
// rules row by row, the routes applying them to POSTs and to the push channel,
// and the connection slots that keep the last of them for clients past their
// headers. (browser/safety.test.mjs sends the same through real requests.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "panel/web/access.h"
#include "panel/web/connection_slots.h"
#include "panel/web/routes.h"
#include "tests/support/stopped_clock.h"

namespace zavran::web {
namespace {

const Reached loopback{.address = "127.0.0.1", .port = 8018, .loopback = true};
const Reached loopback6{.address = "[::1]", .port = 8018, .loopback = true};
const Reached listening{.address = "192.168.1.5", .port = 8018, .loopback = false};  // --listen 192.168.1.5
const Reached on_80{.address = "127.0.0.1", .port = 80, .loopback = true};

struct RuleCase {
  const char* name;
  const Reached& at;
  std::optional<std::string_view> value;  // the header's value; nothing when it is absent
  bool allowed;
};

TEST(ServeAccess, HostNamesTheServerAsItWasReached) {
  const RuleCase cases[] = {
      {"its address and port", loopback, "127.0.0.1:8018", true},
      {"localhost and its port", loopback, "localhost:8018", true},
      {"its IPv6 address and port", loopback6, "[::1]:8018", true},
      {"localhost and its port, reached on IPv6", loopback6, "localhost:8018", true},
      {"the --listen address and port", listening, "192.168.1.5:8018", true},
      {"port 80 left out", on_80, "127.0.0.1", true},
      {"localhost on port 80, left out", on_80, "localhost", true},
      {"port 80 given", on_80, "localhost:80", true},
      {"localhost on another port", loopback, "localhost:8019", false},
      {"its address on another port", loopback, "127.0.0.1:8019", false},
      {"its address without the port", loopback, "127.0.0.1", false},
      {"localhost without the port", loopback, "localhost", false},
      {"localhost, suffixed", loopback, "localhost:8018.attacker.example", false},
      {"its address, suffixed", loopback, "127.0.0.1:8018.attacker.example", false},
      {"a name beginning with localhost", loopback, "localhost.attacker.example:8018", false},
      {"a rebound name", loopback, "attacker.example:8018", false},
      {"localhost, reached on another address", listening, "localhost:8018", false},
      {"the IPv6 loopback, reached on IPv4", loopback, "[::1]:8018", false},
      {"the IPv4 loopback, reached on IPv6", loopback6, "127.0.0.1:8018", false},
      {"the port padded", loopback, "127.0.0.1:08018", false},
      {"empty", loopback, "", false},
      {"absent", loopback, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.at, c.value), c.allowed) << c.name;
}

TEST(ServeAccess, OriginIsTheServersOwnPage) {
  const RuleCase cases[] = {
      {"absent: a script, not a page", loopback, std::nullopt, true},
      {"its address and port", loopback, "http://127.0.0.1:8018", true},
      {"localhost and its port", loopback, "http://localhost:8018", true},
      {"its IPv6 address and port", loopback6, "http://[::1]:8018", true},
      {"the --listen address and port", listening, "http://192.168.1.5:8018", true},
      {"port 80 left out", on_80, "http://localhost", true},
      {"localhost on another port: another local site", loopback, "http://localhost:8019", false},
      {"its address on another port", loopback, "http://127.0.0.1:8019", false},
      {"localhost without the port", loopback, "http://localhost", false},
      {"null: a sandboxed page or a file", loopback, "null", false},
      {"another scheme", loopback, "https://127.0.0.1:8018", false},
      {"a path after the port", loopback, "http://127.0.0.1:8018/", false},
      {"suffixed", loopback, "http://localhost:8018.attacker.example", false},
      {"another site", loopback, "http://attacker.example", false},
      {"localhost, reached on another address", listening, "http://localhost:8018", false},
      {"no scheme", loopback, "127.0.0.1:8018", false},
      {"empty", loopback, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.at, c.value), c.allowed) << c.name;
}

// The routes apply the rules to each request: Host to every one, Origin to
// POSTs and the push channel, not to a page's GETs.
TEST(ServeAccess, RoutesApplyTheRulesToPostsAndThePushChannel) {
  Session session({.module_path = ZAVRAN_MODULE_PATH});
  StoppedClock clock;
  Publisher publisher(session, clock);
  Routes routes(session, publisher, clock);
  const std::string own = "127.0.0.1:8018";
  const std::string other_local = "http://localhost:8019";
  const struct {
    const char* name;
    Method method;
    const char* target;
    std::optional<std::string> host, origin;
    int status;  // the push channel's accepted as 101
  } cases[] = {
      {"script, own Host, no Origin", Method::post, "/api/script", own, std::nullopt, 200},
      {"script, own origin", Method::post, "/api/script", own, "http://" + own, 200},
      {"script, localhost origin", Method::post, "/api/script", own, "http://localhost:8018", 200},
      {"script, localhost Host", Method::post, "/api/script", "localhost:8018", std::nullopt, 200},
      {"script, another local site's origin", Method::post, "/api/script", own, other_local, 403},
      {"script, localhost Host on another port", Method::post, "/api/script", "localhost:8019", std::nullopt, 403},
      {"script, null origin", Method::post, "/api/script", own, "null", 403},
      {"script, no Host", Method::post, "/api/script", std::nullopt, std::nullopt, 403},
      {"clock, another local site's origin", Method::post, "/api/clock", own, other_local, 403},
      {"reload, another local site's origin", Method::post, "/api/reload", own, other_local, 403},
      {"windows, another local site's origin", Method::post, "/api/windows", own, other_local, 403},
      {"scenario, another local site's origin", Method::post, "/api/scenario", own, other_local, 403},
      {"scenario, own origin", Method::post, "/api/scenario", own, "http://" + own, 200},
      {"state, another local site's origin", Method::get, "/api/state", own, other_local, 200},
      {"state, localhost Host on another port", Method::get, "/api/state", "localhost:8019", std::nullopt, 403},
      {"push, own origin", Method::get, "/api/push", own, "http://" + own, 101},
      {"push, localhost origin", Method::get, "/api/push", own, "http://localhost:8018", 101},
      {"push, no Origin", Method::get, "/api/push", own, std::nullopt, 101},
      {"push, another local site's origin", Method::get, "/api/push", own, other_local, 403},
      {"push, null origin", Method::get, "/api/push", own, "null", 403},
      {"push, localhost Host on another port", Method::get, "/api/push", "localhost:8019", std::nullopt, 403},
      {"push, a suffixed Host", Method::get, "/api/push", own + ".attacker.example", std::nullopt, 403},
      {"push at a scale, own origin", Method::get, "/api/push?scale=2.5", own, "http://" + own, 101},
      {"push at a scale, another local site's origin", Method::get, "/api/push?scale=2.5", own, other_local, 403},
      {"push at a scale that is no number", Method::get, "/api/push?scale=big", own, std::nullopt, 400},
      {"gauge, another local site's origin: a GET", Method::get, "/api/gauge?alias=Airspeed", own, other_local, 200},
      {"gauge, localhost Host on another port", Method::get, "/api/gauge?alias=Airspeed", "localhost:8019",
       std::nullopt, 403},
      {"frame at a scale, localhost Host on another port", Method::get, "/api/frame.png?scale=1", "localhost:8019",
       std::nullopt, 403},
  };
  for (const auto& c : cases) {
    const Request request{.method = c.method,
                          .target = c.target,
                          .host = c.host ? std::optional<std::string_view>(*c.host) : std::nullopt,
                          .origin = c.origin ? std::optional<std::string_view>(*c.origin) : std::nullopt,
                          .body = "tick 0\n",
                          .reached = loopback};
    if (request.path() == "/api/push") {
      const PushAsk ask = routes.push(request);
      EXPECT_EQ(ask.refused ? ask.refused->status : 101, c.status) << c.name;
      EXPECT_TRUE(!ask.refused || ask.refused->closes) << c.name;
    } else {
      EXPECT_EQ(routes.answer(request).status, c.status) << c.name;
    }
  }
}

// A run of the slots: each step takes a slot for a new connection, or moves
// one already taken on; the connections dropped are named as they go.
struct Slots {
  ConnectionSlots slots{4, 2};
  std::vector<std::unique_ptr<ConnectionSlots::Slot>> held;
  std::vector<int> dropped;

  bool take() {
    const int n = static_cast<int>(held.size());
    held.push_back(slots.take([this, n] { dropped.push_back(n); }));
    return held.back() != nullptr;
  }
};

TEST(ServeAccess, SlotsKeepTheLastForConnectionsPastTheirHeaders) {
  Slots s;
  ASSERT_TRUE(s.take());  // 0, then past its headers: a watcher
  s.held[0]->past_headers();
  ASSERT_TRUE(s.take());  // 1, waiting
  ASSERT_TRUE(s.take());  // 2, waiting: the waiting room is full
  EXPECT_EQ(s.slots.waiting(), 2u);
  // A third waiting one drops the one that has waited longest.
  ASSERT_TRUE(s.take());  // 3
  EXPECT_EQ(s.dropped, std::vector<int>{1});
  EXPECT_TRUE(s.held[1]->dropped());
  EXPECT_EQ(s.slots.open(), 3u);
  // A connection answered waits again, behind those waiting already.
  s.held[2]->past_headers();
  s.held[3]->past_headers();
  s.held[2]->waiting();
  ASSERT_TRUE(s.take());  // 4: 0, 2, 3, 4 hold all four slots
  ASSERT_TRUE(s.take());  // 5: all slots held, 2 has waited longest
  EXPECT_EQ(s.dropped, (std::vector<int>{1, 2}));
  // Every slot past its headers: a new connection is refused, and nobody dropped.
  s.held[4]->past_headers();
  s.held[5]->past_headers();
  EXPECT_FALSE(s.take());  // 6
  EXPECT_EQ(s.dropped, (std::vector<int>{1, 2}));
  // One that goes gives its slot back; one dropped gives nothing back twice.
  s.held[0].reset();
  s.held[1].reset();
  EXPECT_EQ(s.slots.open(), 3u);
  EXPECT_TRUE(s.take());  // 7
  EXPECT_EQ(s.slots.open(), 4u);
}

}  // namespace
}  // namespace zavran::web
