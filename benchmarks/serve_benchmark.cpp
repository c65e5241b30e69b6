// `gaugepanel serve` with 1, 10 and 50 watchers on its push channel: the example
// panel in cruise with the clock running, each watcher a WebSocket client that
// reads every message as a browser would. Measured over a few seconds:
//
//   updates_per_s      the frames a second the slowest watcher received
//   updates_x_floor    that against the floor, the panel's own 18 updates a second
//   server_core_pct    the server's CPU time, per cent of one core
//   core_pct_per_client  the same divided among the watchers
//   post_to_frame_ms   from sending a POST /api/script to the first watcher holding
//                      the frame of the update it made (median and worst of 20)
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

// One watcher: counts frames and remembers the update of the last one.
class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  Watcher(asio::io_context& ioc) : ws_(ioc) {}
  void start(const tcp::endpoint& at, const std::string& host) {
    beast::get_lowest_layer(ws_).connect(at);
    ws_.handshake(host, "/api/push");
    read();
  }
  std::atomic<long> frames{0};
  std::atomic<long> frame_update{0};

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (self->ws_.got_text()) {
        const std::string text = beast::buffers_to_string(self->buffer_.data());
        const auto at = text.find("\"update\":");
        if (at != std::string::npos) self->text_update_ = std::stol(text.substr(at + 9));
      } else {
        self->frame_update = self->text_update_;
        ++self->frames;
      }
      self->buffer_.clear();
      self->read();
    });
  }
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  long text_update_ = 0;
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

void serve_watchers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ServeProcess server;
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server.port());
    asio::io_context ioc(watcher_threads);
    std::vector<std::shared_ptr<Watcher>> watchers;
    for (int i = 0; i < count; ++i) {
      watchers.push_back(std::make_shared<Watcher>(ioc));
      watchers.back()->start(at, server.host());
    }
    // The watchers' side on a few threads, so that reading them is not what is measured.
    std::vector<std::thread> network;
    for (int i = 0; i < watcher_threads; ++i) network.emplace_back([&ioc] { ioc.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every watcher past its first frames

    std::vector<long> frames0;
    for (const auto& w : watchers) frames0.push_back(w->frames);
    const double cpu0 = server.cpu_seconds();
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(measured_time);
    const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    const double cpu = server.cpu_seconds() - cpu0;
    double slowest = 1e9;
    for (int i = 0; i < count; ++i)
      slowest = std::min(slowest, static_cast<double>(watchers[i]->frames - frames0[i]) / seconds);

    std::vector<double> delays;
    for (int i = 0; i < delay_samples; ++i) {
      const auto sent = clock_type::now();
      const long update = post_script(at, server.host(), "set 390 " + std::to_string(1800 + 20 * i) + "\n");
      while (watchers.front()->frame_update < update) std::this_thread::sleep_for(std::chrono::microseconds(100));
      delays.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent).count());
    }
    std::sort(delays.begin(), delays.end());

    ioc.stop();
    for (std::thread& t : network) t.join();
    state.counters["updates_per_s"] = slowest;
    state.counters["updates_x_floor"] = slowest / floor_updates_per_second;
    state.counters["server_core_pct"] = cpu / seconds * 100;
    state.counters["core_pct_per_client"] = cpu / seconds * 100 / count;
    state.counters["post_to_frame_ms_median"] = delays[delays.size() / 2];
    state.counters["post_to_frame_ms_worst"] = delays.back();
  }
}
BENCHMARK(serve_watchers)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
