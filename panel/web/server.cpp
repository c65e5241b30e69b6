#include "panel/web/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <ostream>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/text.h"
#include "panel/web/connection_slots.h"
#include "panel/web/listener.h"
#include "panel/web/publisher.h"
#include "panel/web/routes.h"
#include "panel/web/session.h"

namespace zavran::web {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// How long a refused client is read from before its connection closes, so
// that it sees the answer rather than a reset.
constexpr auto drain_timeout = std::chrono::seconds(2);

// The panel's clock on the network's thread: a tick, and its update published,
// every 1/updates_per_second while it runs.
class Ticker : public Clock {
 public:
  Ticker(asio::io_context& ioc, Session& session, bool paused) : timer_(ioc), session_(session), paused_(paused) {}

  bool paused() const override { return paused_; }
  void pause() override { paused_ = true; }
  void run() override {
    if (paused_) next_ = std::chrono::steady_clock::now();
    paused_ = false;
  }

  void start(Publisher& publisher) {
    publisher_ = &publisher;
    next_ = std::chrono::steady_clock::now();
    schedule();
  }
  void stop() {
    stopping_ = true;
    timer_.cancel();
  }

 private:
  void schedule() {
    // Each tick is due a fixed period after the one before, so that late ticks
    // do not drift the rate; a clock that fell far behind starts afresh.
    const auto period = std::chrono::nanoseconds(1'000'000'000 / updates_per_second);
    next_ += period;
    const auto now = std::chrono::steady_clock::now();
    if (next_ + 4 * period < now) next_ = now;
    timer_.expires_at(next_);
    timer_.async_wait([this](error_code ec) {
      if (ec || stopping_) return;
      if (!paused_) {
        session_.tick(1);
        publisher_->publish();
      }
      schedule();
    });
  }

  asio::steady_timer timer_;
  Session& session_;
  Publisher* publisher_ = nullptr;
  std::chrono::steady_clock::time_point next_;
  bool paused_, stopping_ = false;
};

class Server {
 public:
  Server(const ServeOptions& options, std::ostream& err)
      : session_({.module_path = options.module_path,
                  .panel_file = options.panel_file,
                  .window = options.window,
                  .lenient = options.lenient,
                  .scale = options.scale}),
        ticker_(ioc_, session_, options.paused),
        network_{.routes = routes_,
                 .publisher = publisher_,
                 .slots = slots_,
                 .timeouts = {.header = options.header_timeout, .request = request_timeout, .drain = drain_timeout}} {
    for (const std::string& warning : session_.warnings())
      err << "gaugepanel: warning: " << panel::escaped(warning) << '\n';
    if (!options.script_file.empty()) {
      const auto result =
          session_.run_script(panel::read_scenario(options.script_file), panel::scenario_source(options.script_file));
      if (!result.ok) throw panel::ScenarioError(result.output);
    }
  }

  std::string bind(const std::string& address, std::uint16_t port) { return listener_.bind(address, port); }
  std::vector<std::string> reachable_at() const { return listener_.reachable_at(); }

  void run() {
    listener_.start();
    signals_.async_wait([this](error_code ec, int) {
      if (!ec) stop();
    });
    ticker_.start(publisher_);
    ioc_.run();
  }

  std::uint64_t ticks() const { return session_.ticks(); }

 private:
  void stop() {
    listener_.stop();
    ticker_.stop();
    network_.close_all();
    error_code ignored;
    signals_.cancel(ignored);
  }

  asio::io_context ioc_;
  Session session_;
  Ticker ticker_;
  Publisher publisher_{session_, ticker_};
  Routes routes_{session_, publisher_, ticker_};
  ConnectionSlots slots_{connection_limit, waiting_limit};
  Network network_;
  Listener listener_{ioc_, network_};
  asio::signal_set signals_{ioc_, SIGINT, SIGTERM};
};

}  // namespace

int serve(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  Server server(options, err);
  const std::string url = server.bind(options.listen, options.port);
  if (!asio::ip::make_address(options.listen).is_loopback())
    err << "gaugepanel: warning: listening on " << options.listen
        << ": anyone who can reach this address can drive the panel\n";
  out << "gaugepanel: serving the panel at " << url << std::endl;
  for (const std::string& reachable : server.reachable_at())
    out << "gaugepanel: reachable at " << reachable << std::endl;
  server.run();
  out << "gaugepanel: stopped after " << server.ticks() << " updates" << std::endl;
  return 0;
}

}  // namespace zavran::web
