#include "panel/web/server.h"

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <ostream>
#include <stdexcept>
#include <string>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/text.h"
#include "panel/web/connection_slots.h"
#include "panel/web/file_watch.h"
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
  double speed() const override { return speed_; }
  void set_speed(double speed) override {
    speed_ = speed;
    owed_ = 0;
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
        // At another speed than 1, some ticks of the clock make no update
        // and some several.
        owed_ += speed_;
        const int count = static_cast<int>(owed_);
        owed_ -= count;
        if (count > 0) {
          const bool playing = session_.scenario_running();
          session_.tick(count);
          // A scenario that ends stops the clock on its last update.
          if (playing && !session_.scenario_running()) paused_ = true;
          publisher_->publish();
        }
      }
      schedule();
    });
  }

  asio::steady_timer timer_;
  Session& session_;
  Publisher* publisher_ = nullptr;
  std::chrono::steady_clock::time_point next_;
  bool paused_, stopping_ = false;
  double speed_ = 1, owed_ = 0;
};

// How long a module or panel file that does not load is given to be written
// whole before its error is shown: a file replaced in steps may be caught
// between them.
constexpr auto reload_retry = std::chrono::milliseconds(500);

class Server {
 public:
  Server(const ServeOptions& options, std::ostream& err)
      : session_({.module_path = options.module_path,
                  .panel_file = options.panel_file,
                  .window = options.window,
                  .lenient = options.lenient,
                  .scale = options.scale}),
        ticker_(ioc_, session_, options.paused),
        slots_(options.connections, waiting_limit(options.connections)),
        network_{.routes = routes_,
                 .publisher = publisher_,
                 .slots = slots_,
                 .timeouts = {.header = options.header_timeout, .request = request_timeout, .drain = drain_timeout}},
        watch_(ioc_, watched(options), [this](const std::vector<bool>& which) { changed(which); }) {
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

  void run(std::ostream& err) {
    if (auto fault = watch_.start())
      err << "gaugepanel: warning: " << panel::escaped(*fault) << ": the page's Reload reads the files anew\n";
    listener_.start();
    signals_.async_wait([this](error_code ec, int) {
      if (!ec) stop();
    });
    ticker_.start(publisher_);
    ioc_.run();
  }

  std::uint64_t ticks() const { return session_.ticks(); }

 private:
  // What changed, as the page says it: the module, the panel file, or both.
  static std::vector<std::string> watched(const ServeOptions& o) {
    std::vector<std::string> files{o.module_path};
    if (!o.panel_file.empty()) files.push_back(o.panel_file);
    return files;
  }
  void changed(const std::vector<bool>& which) {
    const bool module = which[0], panel = which.size() > 1 && which[1];
    // A save of the page's has read the file it wrote.
    if (!module && session_.panel_file_as_read()) return;
    reload(module && panel ? "module and panel file" : module ? "module" : "panel file", true);
  }
  void reload(const std::string& what, bool retry) {
    ReloadReport report = session_.reload(what);
    if (!report.ok && retry) {
      retry_.expires_after(reload_retry);
      retry_.async_wait([this, what](error_code ec) {
        if (!ec) reload(what, false);
      });
      return;
    }
    session_.report(report);
    publisher_.publish();
  }

  void stop() {
    watch_.stop();
    retry_.cancel();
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
  ConnectionSlots slots_;
  Network network_;
  Listener listener_{ioc_, network_};
  asio::signal_set signals_{ioc_, SIGINT, SIGTERM};
  FileWatch watch_;
  asio::steady_timer retry_{ioc_};
};

}  // namespace

namespace {

// Room in the process's open files for every connection kept and the files
// the server holds besides (the listener, the module, the event queue): the
// limit raised as far as the system lets it, or an error saying how far that is.
void make_room_for(std::size_t connections) {
  const rlim_t needed = connections + 64;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= needed) return;
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed)
    throw std::runtime_error("--connections " + std::to_string(connections) + " needs " + std::to_string(needed) +
                             " open files, and this process may have at most " + std::to_string(files.rlim_max) +
                             " (ulimit -Hn)");
  const rlim_t had = files.rlim_cur;
  files.rlim_cur = needed;
  if (setrlimit(RLIMIT_NOFILE, &files) != 0)
    throw std::runtime_error("--connections " + std::to_string(connections) + " needs " + std::to_string(needed) +
                             " open files, and the limit could not be raised from " + std::to_string(had) +
                             " (ulimit -n)");
}

}  // namespace

int serve(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  make_room_for(options.connections);
  Server server(options, err);
  const std::string url = server.bind(options.listen, options.port);
  if (!asio::ip::make_address(options.listen).is_loopback())
    err << "gaugepanel: warning: listening on " << options.listen
        << ": anyone who can reach this address can drive the panel\n";
  out << "gaugepanel: serving the panel at " << url << std::endl;
  for (const std::string& reachable : server.reachable_at())
    out << "gaugepanel: reachable at " << reachable << std::endl;
  server.run(err);
  out << "gaugepanel: stopped after " << server.ticks() << " updates" << std::endl;
  return 0;
}

}  // namespace zavran::web
