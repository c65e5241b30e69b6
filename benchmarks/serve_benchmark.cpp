// `gaugepanel serve` with 1, 10, 50 and 200 watchers on its push channel: the
// example panel in cruise with the clock running, each watcher a WebSocket
// client that reads every message as a browser would; still (moving:0, the
// needles stand where cruise leaves them) or moving (moving:1, the four engine
// speeds and the airspeed are set back and forth twice a second, so that the
// tachometers' and the airspeed's needles are always on their way). Measured
// over a few seconds, with the watchers taking patches as the page does, then
// (up to 50 watchers) on a fresh server with the same number asking for whole
// frames only (?frames=whole), the measure the patches are compared with:
//
//   updates_per_s      the pictures a second the slowest watcher received
//   updates_x_floor    that against the floor, the panel's own 18 updates a second
//   bytes_per_s_per_watcher  what a watcher received a second, on average
//   server_core_pct    the server's CPU time, per cent of one core (it runs on one thread)
//   core_pct_per_client  the same divided among the watchers
//   update_cpu_ms      the server's CPU time an update, for all its watchers
//   update_x_budget    that against the time an update has at 18 a second (1/18 s)
//   bytes_x_whole, core_x_whole  the bytes a watcher and the server's CPU against
//                      the same with whole frames; whole_bytes_per_s_per_watcher and
//                      whole_server_core_pct are those
//   post_to_frame_ms   from sending a POST /api/script to the first watcher holding
//                      the picture of the update it made (median and worst of 20)
//
// Then serve_patch_bytes: the publisher in this process, the same motion, the
// bytes of each update's patches beside the XOR of its frame with the one
// before compressed as one PNG (patch_x_xor).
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

#include "panel/render/png.h"
#include "panel/web/publisher.h"
#include "panel/web/session.h"
#include "tests/support/stopped_clock.h"

namespace zavran {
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
  explicit ServeProcess(const std::string& connections) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";
      execl(ZAVRAN_GAUGEPANEL_PATH, "gaugepanel", "serve", "--port", "0", "--panel", (examples + "panel.cfg").c_str(),
            "--script", (examples + "cruise.scenario").c_str(), "--connections", connections.c_str(),
            static_cast<char*>(nullptr));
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

// One watcher: counts messages (one an update), pictures and bytes, and
// remembers the update of the last picture (its header's, after the 4 bytes of
// the header's length).
class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  Watcher(asio::io_context& ioc) : ws_(ioc) {}
  void start(const tcp::endpoint& at, const std::string& host, const std::string& target) {
    beast::get_lowest_layer(ws_).connect(at);
    ws_.handshake(host, target);
    read();
  }
  std::atomic<long> messages{0}, frames{0};
  std::atomic<long> frame_update{0};
  std::atomic<long long> bytes{0};

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t size) {
      if (ec) return;
      self->bytes += static_cast<long long>(size);
      ++self->messages;
      const auto data = self->buffer_.data();
      const auto* p = static_cast<const unsigned char*>(data.data());
      const std::size_t length = data.size() < 4 ? 0 : (std::size_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      if (4 + length <= data.size()) {
        const std::string_view header(reinterpret_cast<const char*>(p) + 4, length);
        if (header.find("\"patches\":") != std::string_view::npos) {
          self->frame_update = update_in(header);
          ++self->frames;
        }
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
  double cpu_ms_per_update = 0;  // the server's CPU over the updates it published
  std::vector<double> delays;    // sorted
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
  // Room for every watcher, the mover's and the delays' requests.
  ServeProcess server(std::to_string(std::max(128, count + 16)));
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

  std::vector<long> frames0, messages0;
  std::vector<long long> bytes0;
  for (const auto& w : watchers) {
    frames0.push_back(w->frames);
    messages0.push_back(w->messages);
    bytes0.push_back(w->bytes);
  }
  const double cpu0 = server.cpu_seconds();
  const auto t0 = clock_type::now();
  std::this_thread::sleep_for(measured_time);
  const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  const double cpu = server.cpu_seconds() - cpu0;
  m.slowest_updates_per_s = 1e9;
  long long bytes = 0;
  long updates = 0;  // published: the most messages any watcher got, one an update
  for (int i = 0; i < count; ++i) {
    m.slowest_updates_per_s =
        std::min(m.slowest_updates_per_s, static_cast<double>(watchers[i]->frames - frames0[i]) / seconds);
    bytes += watchers[i]->bytes - bytes0[i];
    updates = std::max(updates, watchers[i]->messages - messages0[i]);
  }
  m.cpu_ms_per_update = cpu * 1000 / static_cast<double>(std::max(updates, 1L));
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

// Whole frames to more watchers than this would measure the watchers' side:
// 200 of them would take some 5 GB a second.
constexpr int whole_frames_watcher_limit = 50;

void serve_watchers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool moving = state.range(1) != 0;
  for (auto _ : state) {
    const Measure patches = measure(count, "/api/push", true, moving);
    state.counters["updates_per_s"] = patches.slowest_updates_per_s;
    state.counters["updates_x_floor"] = patches.slowest_updates_per_s / floor_updates_per_second;
    state.counters["bytes_per_s_per_watcher"] = patches.bytes_per_s_per_watcher;
    state.counters["server_core_pct"] = patches.core_pct;
    state.counters["core_pct_per_client"] = patches.core_pct / count;
    state.counters["update_cpu_ms"] = patches.cpu_ms_per_update;
    state.counters["update_x_budget"] = patches.cpu_ms_per_update / (1000 / floor_updates_per_second);
    state.counters["post_to_frame_ms_median"] = patches.delays[patches.delays.size() / 2];
    state.counters["post_to_frame_ms_worst"] = patches.delays.back();
    if (count > whole_frames_watcher_limit) continue;
    const Measure whole = measure(count, "/api/push?frames=whole", false, moving);
    state.counters["whole_bytes_per_s_per_watcher"] = whole.bytes_per_s_per_watcher;
    state.counters["whole_server_core_pct"] = whole.core_pct;
    state.counters["whole_updates_per_s"] = whole.slowest_updates_per_s;
    state.counters["bytes_x_whole"] = patches.bytes_per_s_per_watcher / whole.bytes_per_s_per_watcher;
    state.counters["core_x_whole"] = patches.core_pct / whole.core_pct;
  }
}
BENCHMARK(serve_watchers)
    ->ArgNames({"watchers", "moving"})
    ->ArgsProduct({{1, 10, 50, 200}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A watcher that keeps up, as a push connection that has written all it was
// sent: it takes the whole frame when it is due, then patches, and counts the
// bytes of the pictures the patches' messages hold.
class PatchCounter : public web::Watcher {
 public:
  explicit PatchCounter(web::Publisher& publisher) : publisher_(publisher) {}
  void send(std::shared_ptr<const web::UpdateText> update, web::Shown shown, web::PushMessage patches) override {
    if (shown == web::Shown::whole) whole_due_ = true;
    if (shown != web::Shown::patches) return;
    // The picture's part of the message: its PNGs, and the header beyond the update's fields.
    bytes += patches.body->size() + patches.head->size() - update->alone.head->size();
    ++updates;
  }
  bool takes_patches() const override { return !whole_due_; }
  void take_whole(const std::shared_ptr<web::Watcher>& self) {
    if (!whole_due_) return;
    publisher_.whole_message(self, nullptr);
    whole_due_ = false;
  }
  long long bytes = 0;
  long updates = 0;

 private:
  web::Publisher& publisher_;
  bool whole_due_ = false;
};

// The bytes of serve's patches beside their floor, the XOR of each frame with
// the one before as one PNG of the window (what changed, and zeros elsewhere),
// compressed as the patches are. The publisher in this process, the example
// panel in cruise, the engine speeds and the airspeed set back and forth every
// 9 updates (twice a second at 18), as the moving rows above; `xor_of_nothing`
// is what the zeros of a frame that did not change take alone.
void serve_patch_bytes(benchmark::State& state) {
  const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";
  web::Session session({.module_path = ZAVRAN_MODULE_PATH, .panel_file = examples + "panel.cfg"});
  std::ifstream cruise(examples + "cruise.scenario");
  const std::string lines((std::istreambuf_iterator<char>(cruise)), std::istreambuf_iterator<char>());
  if (!session.run_script(lines, "cruise.scenario").ok) throw std::runtime_error("cruise.scenario failed");
  web::StoppedClock clock;
  web::Publisher publisher(session, clock);
  const auto watcher = std::make_shared<PatchCounter>(publisher);
  publisher.join(watcher, std::nullopt);
  watcher->take_whole(watcher);

  render::PngEncoder encoder;
  cairo_surface_t* shown = session.draw();
  const int width = cairo_image_surface_get_width(shown), height = cairo_image_surface_get_height(shown);
  const int stride = cairo_image_surface_get_stride(shown);
  const std::size_t words = static_cast<std::size_t>(stride / 4) * height;
  std::vector<std::uint32_t> before(words), xored(words);
  const auto pixels = [&] {
    cairo_surface_flush(shown);
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shown));
  };
  std::copy_n(pixels(), words, before.begin());
  const render::Surface xor_picture(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(xored.data()),
                                                                        CAIRO_FORMAT_RGB24, width, height, stride));
  const std::size_t nothing = encoder.encode(xor_picture.get()).size();

  long long xor_bytes = 0;
  constexpr int updates = 360;
  for (auto _ : state) {
    for (int i = 0; i < updates; ++i) {
      if (i % 9 == 0) {
        const bool low = (i / 9) % 2 != 0;
        std::string body;
        for (const char* token : {"390", "429", "468", "507"})
          body += "set " + std::string(token) + (low ? " 1500\n" : " 2700\n");
        session.run_script(body + (low ? "set 61 150\n" : "set 61 300\n"), "mover");
      }
      session.tick(1);
      publisher.publish();
      shown = session.draw();  // the picture the publisher drew, drawn again over nothing that changed
      const std::uint32_t* now = pixels();
      for (std::size_t k = 0; k < words; ++k) xored[k] = now[k] ^ before[k];
      std::copy_n(now, words, before.begin());
      cairo_surface_mark_dirty(xor_picture.get());
      xor_bytes += static_cast<long long>(encoder.encode(xor_picture.get()).size());
    }
  }
  const double n = static_cast<double>(watcher->updates);
  state.counters["patch_bytes_per_update"] = static_cast<double>(watcher->bytes) / n;
  state.counters["xor_bytes_per_update"] = static_cast<double>(xor_bytes) / n;
  state.counters["patch_x_xor"] = static_cast<double>(watcher->bytes) / static_cast<double>(xor_bytes);
  state.counters["xor_of_nothing_bytes"] = static_cast<double>(nothing);
}
BENCHMARK(serve_patch_bytes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zavran

BENCHMARK_MAIN();
