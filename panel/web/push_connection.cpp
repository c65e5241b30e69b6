#include "panel/web/push_connection.h"

#include <array>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <functional>

#include "panel/web/server.h"

namespace zavran::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The most a watcher may send in one message: the page sends the scale it shows
// the window at, and the closing frame.
constexpr std::size_t push_message_limit = 1024;

class PushConnection : public Watcher, public Closable, public std::enable_shared_from_this<PushConnection> {
 public:
  PushConnection(Network& network, tcp::socket socket, std::unique_ptr<ConnectionSlots::Slot> slot, PushAsk ask)
      : network_(network), ws_(std::move(socket)), slot_(std::move(slot)), whole_only_(ask.whole_only), scale_(ask.scale) {}
  void start(UpgradeRequest request);

  void send(std::shared_ptr<const UpdateText> update, Shown shown, PushMessage patches) override;
  bool takes_patches() const override { return !whole_only_ && given_picture_ && !patches_waiting_ && !whole_waiting_; }
  void close() override {
    error_code ignored;
    ws_.next_layer().close(ignored);
  }

 private:
  // An update's message waiting to be written: its fields, and its patches
  // when it has them.
  struct Waiting {
    std::shared_ptr<const UpdateText> update;
    PushMessage patches;
  };
  void pump();
  void read();
  void take_message();
  void refuse(const std::string& why);
  void gone();

  Network& network_;
  // Without the compression extension, which the server never offers: the
  // pictures are PNGs already.
  websocket::stream<tcp::socket, false> ws_;
  std::unique_ptr<ConnectionSlots::Slot> slot_;
  UpgradeRequest request_;  // held while the handshake answers it
  beast::flat_buffer incoming_;
  std::deque<Waiting> waiting_;  // at most push_text_queue
  // What is being written, held until it is.
  std::shared_ptr<const UpdateText> sending_update_;
  PushMessage sending_;
  bool patches_waiting_ = false;  // one of waiting_ holds patches (one at most: see takes_patches)
  bool whole_waiting_ = false;    // the whole frame is to be sent, as it stands when it is
  bool open_ = false, writing_ = false;
  bool whole_only_ = false;        // asked for whole frames only (?frames=whole)
  bool given_picture_ = false;     // a whole frame has been queued to it
  std::optional<double> scale_;    // asked for on the request (?scale=S)
  std::function<void()> closing_;  // the closing frame, once what is being written is
};

void PushConnection::start(UpgradeRequest request) {
  // The handshake and the closing within 30 s; a watcher that has sent
  // nothing for 150 s is pinged, and dropped when 150 s more pass without its answer.
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(push_message_limit);
  request_ = std::move(request);
  ws_.async_accept(request_, [self = shared_from_this()](error_code ec) {
    if (ec) return;
    self->open_ = true;
    self->network_.publisher.join(self, self->scale_);
    self->read();
  });
}

void PushConnection::gone() {
  open_ = false;
  network_.publisher.leave(shared_from_this());
}

void PushConnection::read() {
  ws_.async_read(incoming_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) return self->gone();
    self->take_message();
  });
}

// A message asks for a scale to be shown at; anything else closes the channel with the reason.
void PushConnection::take_message() {
  const std::string text = beast::buffers_to_string(incoming_.data());
  incoming_.clear();
  const WatcherAsk ask =
      ws_.got_text() ? read_watcher_message(text) : WatcherAsk{.refused = "the push channel takes text messages only"};
  if (ask.refused) return refuse(*ask.refused);
  network_.publisher.show_at(shared_from_this(), ask.scale);
  read();
}

// The watcher is let go at once; the closing frame, with the reason, follows
// what is being written.
void PushConnection::refuse(const std::string& why) {
  gone();
  waiting_.clear();
  patches_waiting_ = whole_waiting_ = false;
  const auto close = [self = shared_from_this(), why] {
    self->ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, why.substr(0, 123)),
                          [self](error_code) {});
  };
  if (!writing_) return close();
  closing_ = close;
}

void PushConnection::send(std::shared_ptr<const UpdateText> update, Shown shown, PushMessage patches) {
  if (!open_) return;
  if (shown == Shown::whole) {
    // Patches not yet sent are dropped: the whole frame holds them.
    for (Waiting& w : waiting_) w.patches = {};
    patches_waiting_ = false;
    whole_waiting_ = true;
    given_picture_ = true;
  }
  if (update) {
    if (waiting_.size() >= push_text_queue) {
      // Patches dropped with their update leave the picture to the whole frame.
      if (waiting_.front().patches.head) patches_waiting_ = false, whole_waiting_ = true;
      waiting_.pop_front();
    }
    waiting_.push_back({std::move(update), shown == Shown::patches ? std::move(patches) : PushMessage{}});
    patches_waiting_ = patches_waiting_ || waiting_.back().patches.head;
  }
  pump();
}

// One message at a time, in order: each update's with its patches, or alone;
// the whole frame with the last update waiting (or alone, when none is), made
// as the window stands when it is written.
void PushConnection::pump() {
  if (writing_ || !open_) return;
  if (!waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.patches.head) {
      patches_waiting_ = false;
      sending_ = std::move(next.patches);
    } else if (whole_waiting_ && waiting_.empty()) {
      sending_ = network_.publisher.whole_message(shared_from_this(), next.update);
      whole_waiting_ = false;
    } else {
      sending_ = next.update->alone;
    }
    sending_update_ = std::move(next.update);
  } else if (whole_waiting_) {
    sending_ = network_.publisher.whole_message(shared_from_this(), nullptr);
    whole_waiting_ = false;
  } else {
    return;
  }
  writing_ = true;
  const auto written = [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->sending_ = {};
    self->sending_update_.reset();
    if (ec) return self->gone();
    if (self->closing_) return std::exchange(self->closing_, nullptr)();
    self->pump();
  };
  ws_.binary(true);
  const std::array<asio::const_buffer, 2> message{asio::buffer(*sending_.head),
                                                  sending_.body ? asio::buffer(*sending_.body) : asio::const_buffer()};
  ws_.async_write(message, written);
}

}  // namespace

void start_push(Network& network, tcp::socket socket, UpgradeRequest request,
                std::unique_ptr<ConnectionSlots::Slot> slot, PushAsk ask) {
  auto connection = std::make_shared<PushConnection>(network, std::move(socket), std::move(slot), ask);
  network.opened(connection);
  connection->start(std::move(request));
}

}  // namespace zavran::web
