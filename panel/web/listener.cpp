/*
 * Accepts connections, hands each to start_http() and works out the addresses the server is known
 * by. bind() must come before start(), whose accept() queues itself again after each connection
 * until stop(). reached_at() gives the one form of an address used in the URLs, the error messages
 * and the requests handed to the routes. Network holds open connections weakly, so that shutdown
 * closes just those still alive.
 */
#include "panel/web/listener.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <stdexcept>

#include "panel/web/http_connection.h"

namespace zavran::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

void Network::opened(const std::shared_ptr<Closable>& connection) {
  // Drops the entries of connections already gone, so the list does not grow with every connection
  // made.
  std::erase_if(open, [](const std::weak_ptr<Closable>& w) { return w.expired(); });
  open.push_back(connection);
}

void Network::close_all() {
  for (auto& w : open)
    if (auto c = w.lock()) c->close();
  open.clear();
  publisher.clear();
}

Reached reached_at(const tcp::endpoint& local) {
  asio::ip::address address = local.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  const std::string text = address.to_string();
  return {.address = address.is_v6() ? "[" + text + "]" : text, .port = local.port(), .loopback = address.is_loopback()};
}

namespace {

// The addresses of this machine's interfaces that a server listening on every
// address (0.0.0.0, or :: for IPv6 too) can be reached at.
std::vector<asio::ip::address> interface_addresses(bool v6) {
  std::vector<asio::ip::address> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address, which the family tests below would
    // dereference.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      found.push_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (v6 && i->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::copy(std::begin(in->sin6_addr.s6_addr), std::end(in->sin6_addr.s6_addr), bytes.begin());
      const asio::ip::address_v6 address(bytes, in->sin6_scope_id);
      // A link-local address means nothing without the interface it belongs to, so no URL is
      // offered for it.
      if (!address.is_link_local()) found.push_back(address);
    }
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::vector<std::string> Listener::reachable_at() const {
  std::vector<std::string> urls;
  error_code ec;
  const tcp::endpoint local = acceptor_.local_endpoint(ec);
  if (ec || !local.address().is_unspecified()) return urls;
  for (const asio::ip::address& a : interface_addresses(local.address().is_v6()))
    urls.push_back("http://" + host_text(reached_at(tcp::endpoint(a, local.port()))) + "/");
  return urls;
}

std::string Listener::bind(const std::string& address_text, std::uint16_t port) {
  error_code ec;
  // Only parses: a name such as "localhost" is not looked up and throws.
  const auto address = asio::ip::make_address(address_text, ec);
  if (ec) throw std::runtime_error("--listen takes an IP address, not '" + address_text + "'");
  const tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol());
  // Has to precede the bind: it lets a restarted server take its port while old connections still
  // linger in the system.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint, ec);
  if (ec == asio::error::address_in_use)
    throw std::runtime_error("cannot listen on " + host_text(reached_at(endpoint)) + ": " + ec.message() +
                             " (--port 0 takes a free one)");
  if (ec) throw std::runtime_error("cannot listen on " + host_text(reached_at(endpoint)) + ": " + ec.message());
  acceptor_.listen(asio::socket_base::max_listen_connections);
  // Read back from the socket, so that port 0 shows the port the system picked.
  return "http://" + host_text(reached_at(acceptor_.local_endpoint())) + "/";
}

void Listener::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (!ec) start_http(network_, std::move(socket));
    accept();
  });
}

// Closing ends the pending accept with an error, but its handler still runs and reads the flag
// through this: the flag is set first, and the listener must outlive that handler.
void Listener::stop() {
  stopping_ = true;
  error_code ignored;
  acceptor_.close(ignored);
}

}  // namespace zavran::web
