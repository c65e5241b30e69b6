// The connections' side of the server: the listener, and what every
// connection reaches (the routes, the publisher, the slots, the timeouts).
// Each kind of connection is its own type in its own file: http_connection
// (requests and answers) and push_connection (the WebSocket push channel).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "panel/web/access.h"
#include "panel/web/connection_slots.h"
#include "panel/web/publisher.h"
#include "panel/web/routes.h"

namespace zavran::web {

struct Timeouts {
  std::chrono::milliseconds header;   // from opening, or the last answer, to a request's headers
  std::chrono::milliseconds request;  // the rest of a request, and its answer, each
  std::chrono::milliseconds drain;    // reading what a refused client still sends
};

// What a connection can be asked to do on shutdown.
struct Closable {
  virtual ~Closable() = default;
  virtual void close() = 0;
};

// What every connection reaches.
struct Network {
  Routes& routes;
  Publisher& publisher;
  ConnectionSlots& slots;
  Timeouts timeouts;
  std::vector<std::weak_ptr<Closable>> open;  // closed on shutdown

  void opened(const std::shared_ptr<Closable>& connection);
  void close_all();
};

// Where a client reached the server, from the connection's local end (an IPv4
// address mapped into IPv6, as a dual-stack socket has it, as the IPv4 address).
Reached reached_at(const boost::asio::ip::tcp::endpoint& local);

class Listener {
 public:
  Listener(boost::asio::io_context& ioc, Network& network) : acceptor_(ioc), network_(network) {}
  // Binds; returns the URL. Throws for an address that is not one or cannot be bound.
  std::string bind(const std::string& address, std::uint16_t port);
  // When it listens on every address (0.0.0.0, or :: for IPv6 too), the URLs of
  // this machine's interfaces it can be reached at; otherwise none.
  std::vector<std::string> reachable_at() const;
  void start() { accept(); }
  void stop();

 private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  Network& network_;
  bool stopping_ = false;
};

}  // namespace zavran::web
