#include "panel/web/server.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/render/png.h"
#include "panel/web/page.h"
#include "panel/web/session.h"

namespace zavran::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using nlohmann::json;

// How long a connection may sit between requests, and how long a refused one is
// read from before it is closed (so that the client sees the answer, not a reset).
constexpr auto idle_timeout = std::chrono::seconds(30);
constexpr auto drain_timeout = std::chrono::seconds(2);
// The most a push client may send: the page sends nothing but the closing frame.
constexpr std::size_t push_message_limit = 1024;
// The most ticks one step asks for.
constexpr std::int64_t step_limit = script_tick_limit;

std::string host_text(const asio::ip::address& address, std::uint16_t port) {
  const std::string a = address.to_string();
  return (address.is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(port);
}

// The addresses of this machine's interfaces that a server listening on every
// address (0.0.0.0, or :: for IPv6 too) can be reached at.
std::vector<asio::ip::address> interface_addresses(bool v6) {
  std::vector<asio::ip::address> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      found.push_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (v6 && i->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::copy(std::begin(in->sin6_addr.s6_addr), std::end(in->sin6_addr.s6_addr), bytes.begin());
      const asio::ip::address_v6 address(bytes, in->sin6_scope_id);
      if (!address.is_link_local()) found.push_back(address);
    }
  }
  freeifaddrs(list);
  return found;
}

// What a connection can be asked to do on shutdown.
struct Closable {
  virtual ~Closable() = default;
  virtual void close() = 0;
};

class Server;

// One watcher on the push channel. Its texts wait in a short queue and only its
// latest picture is kept, so a watcher that reads slowly sees fewer pictures.
// A watcher takes the patches of an update only when it holds the picture of
// the update before, every earlier picture sent or on its way: one still waiting
// is replaced by the whole frame.
class PushClient : public Closable, public std::enable_shared_from_this<PushClient> {
 public:
  PushClient(Server& server, beast::tcp_stream stream, std::shared_ptr<void> slot, bool whole_only)
      : server_(server), ws_(std::move(stream)), slot_(std::move(slot)), whole_only_(whole_only) {}
  void start(Request request);
  // The update's text, and its picture message when its picture changed.
  void send(std::shared_ptr<const std::string> text, std::shared_ptr<const std::string> picture);
  bool takes_patches() const { return !whole_only_ && given_picture_ && !picture_; }
  void close() override {
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void pump();
  void read();

  Server& server_;
  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<void> slot_;
  Request request_;  // the upgrade request, held while the handshake answers it
  beast::flat_buffer incoming_;
  std::deque<std::shared_ptr<const std::string>> texts_;
  std::shared_ptr<const std::string> picture_, sending_;
  bool open_ = false, writing_ = false;
  bool whole_only_ = false;     // asked for whole frames only (?frames=whole)
  bool given_picture_ = false;  // a whole frame has been queued to it
};

class HttpConnection : public Closable, public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(Server& server, tcp::socket socket, std::shared_ptr<void> slot)
      : server_(server), stream_(std::move(socket)), slot_(std::move(slot)) {}
  void read();
  void close() override {
    error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void on_read(error_code ec);
  void write(Response response, bool then_drain);
  void drain();

  Server& server_;
  beast::tcp_stream stream_;
  std::shared_ptr<void> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  std::array<char, 4096> scrap_{};
};

class Server {
 public:
  Server(const ServeOptions& options, std::ostream& err)
      : options_(options),
        session_({.module_path = options.module_path,
                  .panel_file = options.panel_file,
                  .window = options.window,
                  .lenient = options.lenient,
                  .scale = options.scale}),
        acceptor_(ioc_),
        clock_(ioc_),
        signals_(ioc_, SIGINT, SIGTERM),
        paused_(options.paused) {
    for (const std::string& warning : session_.warnings())
      err << "gaugepanel: warning: " << panel::escaped(warning) << '\n';
    if (!options.script_file.empty()) {
      const auto result =
          session_.run_script(panel::read_scenario(options.script_file), panel::scenario_source(options.script_file));
      if (!result.ok) throw panel::ScenarioError(result.output);
    }
  }

  // Binds; returns the URL.
  std::string bind() {
    error_code ec;
    const auto address = asio::ip::make_address(options_.listen, ec);
    if (ec) throw std::runtime_error("--listen takes an IP address, not '" + options_.listen + "'");
    const tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint, ec);
    if (ec == asio::error::address_in_use)
      throw std::runtime_error("cannot listen on " + host_text(address, options_.port) + ": " + ec.message() +
                               " (--port 0 takes a free one)");
    if (ec) throw std::runtime_error("cannot listen on " + host_text(address, options_.port) + ": " + ec.message());
    acceptor_.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    return "http://" + host_text(address, port_) + "/";
  }

  void run() {
    accept();
    signals_.async_wait([this](error_code ec, int) {
      if (!ec) stop();
    });
    next_tick_ = std::chrono::steady_clock::now();
    schedule_tick();
    ioc_.run();
  }

  asio::io_context& ioc() { return ioc_; }
  Session& session() { return session_; }
  std::uint16_t port() const { return port_; }

  // The Host values that name this server as a client reached it at: the
  // connection's local address with the port, and localhost when that is a
  // loopback address.
  bool host_allowed(const tcp::endpoint& local, std::string_view host) const {
    if (host == host_text(local.address(), port_)) return true;
    return local.address().is_loopback() && host == "localhost:" + std::to_string(port_);
  }
  // A cross-origin request from a page elsewhere carries that page's origin.
  bool origin_allowed(const tcp::endpoint& local, const Request& request) const {
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) return true;
    const std::string_view o(origin->value().data(), origin->value().size());
    return o.starts_with("http://") && host_allowed(local, o.substr(7));
  }

  Response handle(const Request& request, const tcp::endpoint& local);
  void upgrade(beast::tcp_stream stream, Request request, std::shared_ptr<void> slot, bool whole_only);
  void add_client(const std::shared_ptr<PushClient>& c) { clients_.insert(c); }
  void remove_client(const std::shared_ptr<PushClient>& c) { clients_.erase(c); }
  // What a new watcher gets first: the panel as it stands. When it is the only
  // watcher, the next patches start from this picture.
  void greet(PushClient& client) {
    client.send(update_text({}, false), whole_message());
    if (clients_.size() == 1) {
      unpublished_damage_.clear();
      published_version_ = session_.version();
    }
  }

 private:
  void accept();
  void schedule_tick();
  void stop();
  void publish();
  cairo_surface_t* picture();
  std::shared_ptr<const std::string> frame();
  std::shared_ptr<const std::string> whole_message();
  std::shared_ptr<const std::string> patch_message();
  std::shared_ptr<const std::string> update_text(const std::vector<LoggedEvent>& events, bool layout) const;
  Response script(const Request& request);
  Response clock(const Request& request);

  ServeOptions options_;
  asio::io_context ioc_;
  Session session_;
  tcp::acceptor acceptor_;
  asio::steady_timer clock_;
  asio::signal_set signals_;
  std::chrono::steady_clock::time_point next_tick_;
  std::uint16_t port_ = 0;
  bool paused_ = false, stopping_ = false;
  std::size_t connections_ = 0;
  std::vector<std::weak_ptr<Closable>> open_;
  std::set<std::shared_ptr<PushClient>> clients_;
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

// ---------------------------------------------------------------------------
// Answers

Response answer(const Request& request, http::status status, std::string body, std::string_view type) {
  Response r{status, request.version()};
  r.set(http::field::server, "gaugepanel");
  r.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("X-Frame-Options", "DENY");
  r.set("Content-Security-Policy",
        "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'");
  r.body() = std::move(body);
  r.keep_alive(request.keep_alive());
  r.prepare_payload();
  return r;
}

Response text(const Request& request, http::status status, std::string body) {
  return answer(request, status, std::move(body) + "\n", "text/plain; charset=utf-8");
}

Response refusal(unsigned version, http::status status, std::string why) {
  Request request{http::verb::get, "/", version};
  Response r = text(request, status, std::move(why));
  r.keep_alive(false);
  return r;
}

Response Server::handle(const Request& request, const tcp::endpoint& local) {
  const auto host = request.find(http::field::host);
  const std::string_view host_value =
      host == request.end() ? std::string_view() : std::string_view(host->value().data(), host->value().size());
  if (!host_allowed(local, host_value))
    return text(request, http::status::forbidden,
                "the Host header names another server: this one answers at " + host_text(local.address(), port_));
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view path = target.substr(0, target.find('?'));
  const std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
  const bool get = request.method() == http::verb::get;
  const bool post = request.method() == http::verb::post;
  if (post && !origin_allowed(local, request))
    return text(request, http::status::forbidden, "a request from another site's page is refused");

  if (path == "/api/script") {
    if (!post) return text(request, http::status::method_not_allowed, "POST scenario lines to /api/script");
    return script(request);
  }
  if (path == "/api/clock") {
    if (!post) return text(request, http::status::method_not_allowed, "POST pause, run or step N to /api/clock");
    return clock(request);
  }
  if (!get) return text(request, http::status::method_not_allowed, std::string(path) + " answers GET only");
  if (path == "/api/state") return answer(request, http::status::ok, session_.state_json() + "\n", "application/json");
  if (path == "/api/layout") {
    json layout = json::parse(session_.layout_json());
    layout["paused"] = paused_;
    layout["updates_per_second"] = updates_per_second;
    return answer(request, http::status::ok, layout.dump(), "application/json");
  }
  if (path == "/api/frame.png") return answer(request, http::status::ok, *frame(), "image/png");
  if (path == "/api/overlay.png") {
    const auto png = session_.overlay_png();
    return answer(request, http::status::ok, std::string(png.begin(), png.end()), "image/png");
  }
  if (path == "/api/recording") {
    const bool for_render = query == "for=render";
    Response r = answer(request, http::status::ok, session_.recording(!for_render), "text/plain; charset=utf-8");
    r.set(http::field::content_disposition, for_render ? "attachment; filename=\"session-render.scenario\""
                                                       : "attachment; filename=\"session.scenario\"");
    return r;
  }
  if (const PageFile* file = find_page_file(path))
    return answer(request, http::status::ok, std::string(file->body), file->type);
  return text(request, http::status::not_found, "no such page: " + panel::shown_text(path));
}

Response Server::script(const Request& request) {
  const ScriptResult result = session_.run_script(request.body(), "script");
  if (!result.ok) return text(request, http::status::bad_request, result.output);
  publish();
  Response r = answer(request, http::status::ok, result.output, "text/plain; charset=utf-8");
  r.set("X-Panel-Update", std::to_string(session_.version()));
  return r;
}

Response Server::clock(const Request& request) {
  std::vector<std::string> w;
  if (panel::split_words(request.body(), w) || w.empty() || w.size() > 2 ||
      (w[0] != "pause" && w[0] != "run" && w[0] != "step") || (w[0] != "step" && w.size() != 1))
    return text(request, http::status::bad_request, "the clock takes pause, run or step [N]");
  if (w[0] == "pause") {
    paused_ = true;
  } else if (w[0] == "run") {
    if (paused_) next_tick_ = std::chrono::steady_clock::now();
    paused_ = false;
  } else {
    const auto n = w.size() == 2 ? panel::parse_integer(w[1], 1, step_limit) : std::optional<std::int64_t>(1);
    if (!n)
      return text(request, http::status::bad_request,
                  "step takes a whole number from 1 to " + std::to_string(step_limit) + ", not '" +
                      panel::shown_text(w[1]) + "'");
    paused_ = true;
    session_.tick(static_cast<int>(*n));
  }
  publish();
  Response r = answer(request, http::status::ok, json{{"paused", paused_}, {"tick", session_.ticks()}}.dump(),
                      "application/json");
  r.set("X-Panel-Update", std::to_string(session_.version()));
  return r;
}

// ---------------------------------------------------------------------------
// The clock and the push channel

void Server::schedule_tick() {
  // Each tick is due a fixed period after the one before, so that late ticks
  // do not drift the rate; a clock that fell far behind starts afresh.
  const auto period = std::chrono::nanoseconds(1'000'000'000 / updates_per_second);
  next_tick_ += period;
  const auto now = std::chrono::steady_clock::now();
  if (next_tick_ + 4 * period < now) next_tick_ = now;
  clock_.expires_at(next_tick_);
  clock_.async_wait([this](error_code ec) {
    if (ec || stopping_) return;
    if (!paused_) {
      session_.tick(1);
      publish();
    }
    schedule_tick();
  });
}

// The PNG of a rectangle of an image surface, read in place.
std::vector<std::uint8_t> encode_part(cairo_surface_t* picture, const render::PixelRect& r) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  unsigned char* at = cairo_image_surface_get_data(picture) + static_cast<std::ptrdiff_t>(r.y) * stride + r.x * 4;
  const render::Surface part(
      cairo_image_surface_create_for_data(at, cairo_image_surface_get_format(picture), r.width, r.height, stride));
  return render::encode_png(part.get());
}

// A picture message: the length of its header (4 bytes, most significant
// first), the header (JSON: the update, whether the picture is whole, the
// window's size and each patch's place and size in bytes), then the patches'
// PNGs one after another.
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

cairo_surface_t* Server::picture() {
  if (picture_version_ != session_.version() || !picture_) {
    picture_ = session_.draw();
    const auto damage = session_.damage();
    unpublished_damage_.insert(unpublished_damage_.end(), damage.begin(), damage.end());
    picture_version_ = session_.version();
  }
  return picture_;
}

std::shared_ptr<const std::string> Server::frame() {
  if (frame_version_ != session_.version() || !frame_) {
    const auto png = render::encode_png(picture());
    frame_ = std::make_shared<const std::string>(png.begin(), png.end());
    frame_version_ = session_.version();
  }
  return frame_;
}

std::shared_ptr<const std::string> Server::whole_message() {
  if (whole_message_version_ != session_.version() || !whole_message_) {
    const auto png = frame();
    const int w = session_.width(), h = session_.height();
    whole_message_ = picture_message(session_.version(), true, w, h, {{0, 0, w, h}}, {*png});
    whole_message_version_ = session_.version();
  }
  return whole_message_;
}

// What changed since the last update published, as a PNG a rectangle.
std::shared_ptr<const std::string> Server::patch_message() {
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

std::shared_ptr<const std::string> Server::update_text(const std::vector<LoggedEvent>& events, bool layout) const {
  json list = json::array();
  for (const LoggedEvent& e : events) list.push_back({{"tick", e.tick}, {"event", e.event}, {"value", e.value}});
  return std::make_shared<const std::string>(json{
      {"update", session_.version()},
      {"tick", session_.ticks()},
      {"paused", paused_},
      {"model", session_.model()},
      {"layout", layout},
      {"events", list}}.dump());
}

// Each update whose picture changed goes to a watcher as the patches of what
// changed when it holds the update before, as the whole frame when it does not
// or the layout changed. Each is encoded once, for every watcher it goes to.
void Server::publish() {
  const auto events = session_.take_new_events();
  const bool layout = session_.take_layout_change();
  if (clients_.empty()) {
    // Nobody holds a picture to draw patches over; one who joins gets the whole frame.
    unpublished_damage_.clear();
    return;
  }
  const auto message = update_text(events, layout);
  const bool changed = session_.version() != published_version_ || layout;
  std::shared_ptr<const std::string> patches, whole;
  // A copy: a send that fails at once takes the client off the set.
  const std::vector<std::shared_ptr<PushClient>> watching(clients_.begin(), clients_.end());
  for (const auto& c : watching) {
    std::shared_ptr<const std::string> shown;
    if (changed && !layout && c->takes_patches()) {
      if (!patches) patches = patch_message();
      shown = patches;
    } else if (changed) {
      if (!whole) whole = whole_message();
      shown = whole;
    }
    c->send(message, shown);
  }
  if (changed) picture();  // the damage is counted from this picture on
  published_version_ = session_.version();
  unpublished_damage_.clear();
}

void Server::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (!ec) {
      if (connections_ >= connection_limit) {
        socket.close(ec);  // full: the client may try again
      } else {
        ++connections_;
        auto slot = std::shared_ptr<void>(nullptr, [this](void*) { --connections_; });
        auto c = std::make_shared<HttpConnection>(*this, std::move(socket), std::move(slot));
        std::erase_if(open_, [](const std::weak_ptr<Closable>& w) { return w.expired(); });
        open_.push_back(c);
        c->read();
      }
    }
    accept();
  });
}

void Server::upgrade(beast::tcp_stream stream, Request request, std::shared_ptr<void> slot, bool whole_only) {
  auto c = std::make_shared<PushClient>(*this, std::move(stream), std::move(slot), whole_only);
  open_.push_back(c);
  c->start(std::move(request));
}

void Server::stop() {
  stopping_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  clock_.cancel();
  for (auto& w : open_)
    if (auto c = w.lock()) c->close();
  clients_.clear();
  signals_.cancel(ignored);
}

// ---------------------------------------------------------------------------
// Connections

void HttpConnection::read() {
  parser_.emplace();
  parser_->header_limit(header_limit);
  parser_->body_limit(body_limit);
  stream_.expires_after(idle_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpConnection::on_read(error_code ec) {
  if (ec == http::error::body_limit) {
    return write(
        refusal(11, http::status::payload_too_large, "the body is larger than " + std::to_string(body_limit) + " bytes"),
        true);
  }
  if (ec == http::error::header_limit) {
    return write(refusal(11, http::status::request_header_fields_too_large,
                         "the request's headers are larger than " + std::to_string(header_limit) + " bytes"),
                 true);
  }
  if (ec == http::error::end_of_stream || ec) {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    return;
  }
  Request request = parser_->release();
  error_code local_ec;
  const tcp::endpoint local = stream_.socket().local_endpoint(local_ec);
  if (local_ec) return;
  if (websocket::is_upgrade(request)) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
    const auto host = request.find(http::field::host);
    Response refused;
    if (host == request.end() ||
        !server_.host_allowed(local, std::string_view(host->value().data(), host->value().size())))
      refused = refusal(request.version(), http::status::forbidden, "the Host header names another server");
    else if (!server_.origin_allowed(local, request))
      refused =
          refusal(request.version(), http::status::forbidden, "a push connection from another site's page is refused");
    else if (path != "/api/push")
      refused = refusal(request.version(), http::status::not_found, "the push channel is /api/push");
    else if (!query.empty() && query != "frames=whole")
      refused = refusal(request.version(), http::status::bad_request,
                        "the push channel takes ?frames=whole or nothing, not '" + panel::shown_text(query) + "'");
    if (refused.result() != http::status::ok) return write(std::move(refused), false);
    stream_.expires_never();
    return server_.upgrade(std::move(stream_), std::move(request), std::move(slot_), query == "frames=whole");
  }
  write(server_.handle(request, local), false);
}

void HttpConnection::write(Response response, bool then_drain) {
  response_ = std::make_shared<Response>(std::move(response));
  stream_.expires_after(idle_timeout);
  http::async_write(stream_, *response_, [self = shared_from_this(), then_drain](error_code ec, std::size_t) {
    if (ec) return;
    if (then_drain) return self->drain();
    if (!self->response_->keep_alive()) {
      error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    self->buffer_.consume(0);
    self->read();
  });
}

// After a refusal the client may still be sending the body it was refused: read
// and drop it for a moment, so that closing does not reset the connection
// before the client has read the answer.
void HttpConnection::drain() {
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(drain_timeout);
  stream_.async_read_some(asio::buffer(scrap_), [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec) self->drain();
  });
}

void PushClient::start(Request request) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(push_message_limit);
  request_ = std::move(request);
  ws_.async_accept(request_, [self = shared_from_this()](error_code ec) {
    if (ec) return;
    self->open_ = true;
    self->server_.add_client(self);
    self->server_.greet(*self);
    self->read();
  });
}

void PushClient::read() {
  ws_.async_read(incoming_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) {
      self->open_ = false;
      self->server_.remove_client(self);
      return;
    }
    self->incoming_.clear();
    self->read();
  });
}

void PushClient::send(std::shared_ptr<const std::string> text, std::shared_ptr<const std::string> picture) {
  if (!open_) return;
  if (texts_.size() >= push_text_queue) texts_.pop_front();
  texts_.push_back(std::move(text));
  if (picture) {
    picture_ = std::move(picture);  // an older picture not yet sent is dropped: this one is whole
    given_picture_ = true;
  }
  pump();
}

void PushClient::pump() {
  if (writing_ || !open_) return;
  if (!texts_.empty()) {
    sending_ = std::move(texts_.front());
    texts_.pop_front();
    ws_.text(true);
  } else if (picture_) {
    sending_ = std::move(picture_);
    picture_.reset();
    ws_.binary(true);
  } else {
    return;
  }
  writing_ = true;
  ws_.async_write(asio::buffer(*sending_), [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->sending_.reset();
    if (ec) {
      self->open_ = false;
      self->server_.remove_client(self);
      return;
    }
    self->pump();
  });
}

}  // namespace

int serve(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  Server server(options, err);
  const std::string url = server.bind();
  const auto address = asio::ip::make_address(options.listen);
  if (!address.is_loopback())
    err << "gaugepanel: warning: listening on " << options.listen
        << ": anyone who can reach this address can drive the panel\n";
  out << "gaugepanel: serving the panel at " << url << std::endl;
  if (address.is_unspecified())
    for (const asio::ip::address& a : interface_addresses(address.is_v6()))
      out << "gaugepanel: reachable at http://" << host_text(a, server.port()) << "/" << std::endl;
  server.run();
  out << "gaugepanel: stopped after " << server.session().ticks() << " updates" << std::endl;
  return 0;
}

}  // namespace zavran::web
