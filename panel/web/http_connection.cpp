/*
 * Runs one HTTP connection as a chain of asynchronous steps: read() sets up a fresh parser,
 * on_read() sorts out errors and checks the headers, answer() asks the routes, and write() sends
 * the result, then reads again, shuts down or drains. Each pending operation holds a shared
 * pointer to the connection, so a step that starts no other lets it go, which closes the socket
 * and gives back the slot. read() needs the slot that start() stores, so it must not run once a
 * push connection has taken that slot over.
 */
#include "panel/web/http_connection.h"

#include <array>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <optional>

#include "panel/web/push_connection.h"
#include "panel/web/server.h"

namespace zavran::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Response = http::response<http::string_body>;

// Every answer, a page's or an error's, keeps the browser to the server's own files.
// One that keeps the connection open says for how long the next request's
// headers are waited for (whole seconds, rounded down), so that a client lets
// the connection go before the server drops it, rather than sending a request
// on it as it closes.
Response to_response(const Answer& answer, unsigned version, bool keep_alive, std::chrono::milliseconds idle) {
  Response r{static_cast<http::status>(answer.status), version};
  r.set(http::field::server, "gaugepanel");
  r.set(http::field::content_type, answer.type);
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("X-Frame-Options", "DENY");
  r.set("Content-Security-Policy",
        "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'");
  // Set after the defaults, so an answer's own header of the same name replaces the one above.
  for (const auto& [name, value] : answer.headers) r.set(name, value);
  r.body() = answer.body;
  r.keep_alive(keep_alive && !answer.closes);
  if (r.keep_alive()) r.set("Keep-Alive", "timeout=" + std::to_string(idle.count() / 1000));
  // Has to follow the body, as it works out Content-Length from it.
  r.prepare_payload();
  return r;
}

// A header's value, named by its field or by its name.
template <typename Name>
std::optional<std::string_view> field(const UpgradeRequest& request, Name name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

// The views handed over point into the upgrade request, so it must stay in place while they are
// read.
Request plain(const UpgradeRequest& request, const Reached& reached) {
  const auto method = request.method();
  return {.method = method == http::verb::get    ? Method::get
                    : method == http::verb::post ? Method::post
                                                 : Method::other,
          .target = std::string_view(request.target().data(), request.target().size()),
          .host = field(request, http::field::host),
          .origin = field(request, http::field::origin),
          .layout = field(request, boost::beast::string_view("X-Panel-Layout")),
          .body = request.body(),
          .reached = reached};
}

// Errors of one kind share a single category object, so comparing addresses tells a parser's
// complaint from a socket's error.
bool is_http_error(const error_code& ec) {
  return &ec.category() == &make_error_code(http::error::bad_method).category();
}

class HttpConnection : public Closable, public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(Network& network, tcp::socket socket) : network_(network), stream_(std::move(socket)) {}
  void start(std::unique_ptr<ConnectionSlots::Slot> slot) {
    slot_ = std::move(slot);
    read();
  }
  void close() override { stream_.close(); }

 private:
  void read();
  void read_some();
  void on_read(error_code ec);
  std::optional<Answer> refused_headers() const;
  void answer();
  void write(const Answer& answer, unsigned version, bool keep_alive, bool then_drain);
  void refuse(int status, std::string why) { write(text_answer(status, std::move(why)), 11, false, true); }
  void drain();
  void drain_more();

  Network& network_;
  beast::tcp_stream stream_;
  std::unique_ptr<ConnectionSlots::Slot> slot_;
  // Kept from one request to the next, since it may already hold the start of the following one.
  // Its fixed maximum makes a chunk line that does not fit end in buffer_overflow.
  beast::flat_buffer buffer_{chunk_line_limit};
  std::optional<http::request_parser<http::string_body>> parser_;
  // Set once per request, so the header checks and the change of timeout run a single time however
  // many reads the body takes.
  bool past_headers_ = false;
  // The chunk extensions of the request read so far; past chunk_line_limit in all, it is refused.
  std::size_t extensions_ = 0;
  bool extensions_over_ = false;
  // The parser refers to this function rather than copying it, so it has to be a member and not a
  // local of read().
  std::function<void(std::uint64_t, beast::string_view, error_code&)> on_chunk_;
  // Held here because the asynchronous write reads from it until it completes.
  std::shared_ptr<Response> response_;
  std::array<char, 4096> scrap_{};
};

void HttpConnection::read() {
  slot_->waiting();
  past_headers_ = false;
  extensions_ = 0;
  extensions_over_ = false;
  parser_.emplace();
  parser_->header_limit(header_limit);
  parser_->body_limit(body_limit);
  on_chunk_ = [this](std::uint64_t, beast::string_view extensions, error_code& ec) {
    extensions_ += extensions.size();
    if (extensions_ > chunk_line_limit) {
      extensions_over_ = true;
      // The error stops the parser; the flag lets on_read() answer 431 where the code alone would
      // give 400.
      ec = http::error::bad_chunk_extension;
    }
  };
  parser_->on_chunk_header(on_chunk_);
  // The headers' time runs from here, however slowly they come.
  stream_.expires_after(network_.timeouts.header);
  read_some();
}

void HttpConnection::read_some() {
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
}

// The order of the tests matters: the limits are HTTP errors too, so they must be caught before
// the general 400.
void HttpConnection::on_read(error_code ec) {
  if (ec == http::error::body_limit)
    return refuse(413, "the body is larger than " + std::to_string(body_limit) + " bytes");
  if (ec == http::error::header_limit)
    return refuse(431, "the request's headers are larger than " + std::to_string(header_limit) + " bytes");
  if (ec == http::error::buffer_overflow || extensions_over_)
    return refuse(431, "a chunk's line, the chunks' extensions or the trailer are larger than " +
                           std::to_string(chunk_line_limit) + " bytes");
  // The client closed between requests or partway through one, or took too long: nothing is
  // answered, and returning without a new operation releases the connection.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout) {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    return;
  }
  if (ec && is_http_error(ec)) return refuse(400, "the request is not well-formed HTTP: " + ec.message());
  if (ec) return;  // reset, or closed here
  if (!past_headers_ && parser_->is_header_done()) {
    past_headers_ = true;
    slot_->past_headers();
    if (auto refused = refused_headers()) return write(*refused, 11, false, true);
    // The rest of the request gets its own allowance, counted from the end of the headers, not
    // what the header timeout had left.
    stream_.expires_after(network_.timeouts.request);
  }
  if (!parser_->is_done()) return read_some();
  answer();
}

// What the parser lets through and the server does not take.
std::optional<Answer> HttpConnection::refused_headers() const {
  const auto& request = parser_->get();
  if (request.count(http::field::host) > 1) return text_answer(400, "the request names two Hosts");
  if (request.count(http::field::origin) > 1) return text_answer(400, "the request names two Origins");
  if (request.count(http::field::transfer_encoding) > 0 && !parser_->chunked())
    return text_answer(400, "the request's Transfer-Encoding does not end in chunked");
  return std::nullopt;
}

void HttpConnection::answer() {
  UpgradeRequest request = parser_->release();
  error_code ec;
  const tcp::endpoint local = stream_.socket().local_endpoint(ec);
  if (ec) return;
  const Request asked = plain(request, reached_at(local));
  if (beast::websocket::is_upgrade(request)) {
    PushAsk push = network_.routes.push(asked);
    if (push.refused) return write(*push.refused, request.version(), false, false);
    // The push connection takes over the socket, so this stream's deadline is lifted first. slot_
    // is empty afterwards, and no further read starts here.
    stream_.expires_never();
    return start_push(network_, stream_.release_socket(), std::move(request), std::move(slot_), push);
  }
  write(network_.routes.answer(asked), request.version(), request.keep_alive(), false);
}

void HttpConnection::write(const Answer& answer, unsigned version, bool keep_alive, bool then_drain) {
  response_ = std::make_shared<Response>(to_response(answer, version, keep_alive, network_.timeouts.header));
  stream_.expires_after(network_.timeouts.request);
  http::async_write(stream_, *response_, [self = shared_from_this(), then_drain](error_code ec, std::size_t) {
    if (ec) return;
    if (then_drain) return self->drain();
    // Asks the response, not the argument, because an answer can insist on closing by itself.
    if (!self->response_->keep_alive()) {
      error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    self->read();
  });
}

// After a refusal the client may still be sending what was refused: read and
// drop it for a moment (however much it sends), so that closing does not reset
// the connection before the client has read the answer.
void HttpConnection::drain() {
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // One deadline covers the whole drain: drain_more() does not renew it, so a client that keeps
  // sending is still cut off.
  stream_.expires_after(network_.timeouts.drain);
  drain_more();
}

void HttpConnection::drain_more() {
  // Each read overwrites scrap_; the first error, the timeout's included, ends the chain and so
  // closes the socket.
  stream_.async_read_some(asio::buffer(scrap_), [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec) self->drain_more();
  });
}

}  // namespace

void start_http(Network& network, tcp::socket socket) {
  auto connection = std::make_shared<HttpConnection>(network, std::move(socket));
  // A weak pointer, as the connection owns the slot and the slot owns this function: a shared one
  // would form a ring that keeps itself alive.
  auto slot = network.slots.take([weak = std::weak_ptr<HttpConnection>(connection)] {
    if (auto c = weak.lock()) c->close();
  });
  if (!slot) return;  // every slot taken: closed unanswered, the client may try again
  network.opened(connection);
  connection->start(std::move(slot));
}

}  // namespace zavran::web
