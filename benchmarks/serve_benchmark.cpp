// `gaugepanel serve` with 1, 10 and 50 watchers on its push channel: the example
// panel in cruise with the clock running, each watcher a WebSocket client that
// reads every message as a browser would; still (moving:0, the needles stand where
// cruise leaves them) or moving (moving:1, the four engine speeds and the
// airspeed are set back and forth twice a second, so that the tachometers' and
// the airspeed's needles are always on their way). Measured over a few seconds, with the
// watchers taking patches as the page does, then on a fresh server with the
// same number asking for whole frames only (?frames=whole), the measure the
// patches are compared with:
//
//   updates_per_s      the pictures a second the slowest watcher received
//   updates_x_floor    that against the floor, the panel's own 18 updates a second
//   bytes_per_s_per_watcher  what a watcher received a second, on average
//   server_core_pct    the server's CPU time, per cent of one core
//   core_pct_per_client  the same divided among the watchers
//   bytes_x_whole, core_x_whole  the bytes a watcher and the server's CPU against
//                      the same with whole frames; whole_bytes_per_s_per_watcher and
//                      whole_server_core_pct are those
//   post_to_frame_ms   from sending a POST /api/script to the first watcher holding
//                      the picture of the update it made (median and worst of 20)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

constexpr double floor_updates_per_second = 18;
constexpr auto measured_time = std::chrono::seconds(3);
constexpr int delay_samples = 20;
constexpr int watcher_threads = 4;

// The server as a child process, stopped with SIGINT as Ctrl-C would.
class ServeProcess {
 public:
  ServeProcess() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";
      execl(ZAVRAN_GAUGEPANEL_PATH, "gaugepanel", "serve", "--port", "0", "--panel", (examples + "panel.cfg").c_str(),
            "--script", (examples + "cruise.scenario").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* from = fdopen(out[0], "r");
    char line[512];
    const std::regex url(R"(http://127\.0\.0\.1:(\d+)/)");
    while (std::fgets(line, sizeof line, from)) {
      std::cmatch m;
      if (std::regex_search(line, m, url)) {
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
        break;
      }
    }
    out_ = from;
    if (!port_) throw std::runtime_error("gaugepanel serve printed no URL");
  }
  ~ServeProcess() {
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::fclose(out_);
  }
  std::uint16_t port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The CPU time the server has used, user and system, in seconds.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) {
        stime = std::stod(field);
        break;
      }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  FILE* out_ = nullptr;
};

// The update a JSON text names, 0 when it names none.
long update_in(std::string_view text) {
  const auto at = text.find("\"update\":");
  return at == std::string_view::npos ? 0 : std::stol(std::string(text.substr(at + 9, 24)));
}

// One watcher: counts pictures and bytes, and remembers the update of the last
// picture (its header's, after the 4 bytes of the header's length).
class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  Watcher(asio::io_context& ioc) : ws_(ioc) {}
  void start(const tcp::endpoint& at, const std::string& host, const std::string& target) {
    beast::get_lowest_layer(ws_).connect(at);
    ws_.handshake(host, target);
    read();
  }
  std::atomic<long> frames{0};
  std::atomic<long> frame_update{0};
  std::atomic<long long> bytes{0};

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t size) {
      if (ec) return;
      self->bytes += static_cast<long long>(size);
      if (!self->ws_.got_text()) {
        const auto data = self->buffer_.data();
        const auto* p = static_cast<const unsigned char*>(data.data());
        const std::size_t length = data.size() < 4 ? 0 : (std::size_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        if (4 + length <= data.size())
          self->frame_update = update_in(std::string_view(reinterpret_cast<const char*>(p) + 4, length));
        ++self->frames;
      }
      self->buffer_.clear();
      self->read();
    });
  }
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

// POSTs a script and returns the update it made.
long post_script(const tcp::endpoint& at, const std::string& host, const std::string& body) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(at);
  http::request<http::string_body> request{http::verb::post, "/api/script", 11};
  request.set(http::field::host, host);
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  if (response.result() != http::status::ok) throw std::runtime_error("POST failed: " + response.body());
  return std::stol(std::string(response["X-Panel-Update"]));
}

// What one server did for count watchers over the measured time.
struct Measure {
  double slowest_updates_per_s = 0, bytes_per_s_per_watcher = 0, core_pct = 0;
  std::vector<double> delays;  // sorted
};

// Sets the engine speeds and the airspeed back and forth until stopped.
class Mover {
 public:
  Mover(const tcp::endpoint& at, std::string host)
      : thread_([this, at, host = std::move(host)] {
          for (int i = 0; !stop_; ++i) {
            const std::string rpm = i % 2 ? "1500" : "2700", speed = i % 2 ? "150" : "300";
            std::string body;
            for (const char* token : {"390", "429", "468", "507"})
              body += "set " + std::string(token) + " " + rpm + "\n";
            post_script(at, host, body + "set 61 " + speed + "\n");
            for (int k = 0; k < 10 && !stop_; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~Mover() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Measure measure(int count, const std::string& target, bool delays, bool moving) {
  Measure m;
  ServeProcess server;
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server.port());
  asio::io_context ioc(watcher_threads);
  std::vector<std::shared_ptr<Watcher>> watchers;
  for (int i = 0; i < count; ++i) {
    watchers.push_back(std::make_shared<Watcher>(ioc));
    watchers.back()->start(at, server.host(), target);
  }
  // The watchers' side on a few threads, so that reading them is not what is measured.
  std::vector<std::thread> network;
  for (int i = 0; i < watcher_threads; ++i) network.emplace_back([&ioc] { ioc.run(); });
  std::optional<Mover> mover;
  if (moving) mover.emplace(at, server.host());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every watcher past its first frames

  std::vector<long> frames0;
  std::vector<long long> bytes0;
  for (const auto& w : watchers) {
    frames0.push_back(w->frames);
    bytes0.push_back(w->bytes);
  }
  const double cpu0 = server.cpu_seconds();
  const auto t0 = clock_type::now();
  std::this_thread::sleep_for(measured_time);
  const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  const double cpu = server.cpu_seconds() - cpu0;
  m.slowest_updates_per_s = 1e9;
  long long bytes = 0;
  for (int i = 0; i < count; ++i) {
    m.slowest_updates_per_s =
        std::min(m.slowest_updates_per_s, static_cast<double>(watchers[i]->frames - frames0[i]) / seconds);
    bytes += watchers[i]->bytes - bytes0[i];
  }
  m.bytes_per_s_per_watcher = static_cast<double>(bytes) / seconds / count;
  m.core_pct = cpu / seconds * 100;

  for (int i = 0; delays && i < delay_samples; ++i) {
    const auto sent = clock_type::now();
    const long update = post_script(at, server.host(), "set 390 " + std::to_string(1800 + 20 * i) + "\n");
    while (watchers.front()->frame_update < update) std::this_thread::sleep_for(std::chrono::microseconds(100));
    m.delays.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent).count());
  }
  std::sort(m.delays.begin(), m.delays.end());
  mover.reset();
  ioc.stop();
  for (std::thread& t : network) t.join();
  return m;
}

void serve_watchers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool moving = state.range(1) != 0;
  for (auto _ : state) {
    const Measure patches = measure(count, "/api/push", true, moving);
    const Measure whole = measure(count, "/api/push?frames=whole", false, moving);
    state.counters["updates_per_s"] = patches.slowest_updates_per_s;
    state.counters["updates_x_floor"] = patches.slowest_updates_per_s / floor_updates_per_second;
    state.counters["bytes_per_s_per_watcher"] = patches.bytes_per_s_per_watcher;
    state.counters["server_core_pct"] = patches.core_pct;
    state.counters["core_pct_per_client"] = patches.core_pct / count;
    state.counters["whole_bytes_per_s_per_watcher"] = whole.bytes_per_s_per_watcher;
    state.counters["whole_server_core_pct"] = whole.core_pct;
    state.counters["whole_updates_per_s"] = whole.slowest_updates_per_s;
    state.counters["bytes_x_whole"] = patches.bytes_per_s_per_watcher / whole.bytes_per_s_per_watcher;
    state.counters["core_x_whole"] = patches.core_pct / whole.core_pct;
    state.counters["post_to_frame_ms_median"] = patches.delays[patches.delays.size() / 2];
    state.counters["post_to_frame_ms_worst"] = patches.delays.back();
  }
}
BENCHMARK(serve_watchers)
    ->ArgNames({"watchers", "moving"})
    ->ArgsProduct({{1, 10, 50}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
