// Who may drive the bench: the Host and Origin rules, as pure functions of the
// address a client reached the server at and the header values it sent. No
// network types here, so that a plain test reads the rules row by row.
//
// A page of another site in the same browser can send requests to this server.
// Through a name of its own rebound to 127.0.0.1 its requests carry that name in
// Host; from anywhere else they carry its origin. So:
//
// - Host names this server as the client reached it: the address the connection
//   came in at and its port ("127.0.0.1:8018", "[::1]:8018", "192.168.1.5:8018"
//   for --listen 192.168.1.5), or localhost and the port when that address is a
//   loopback one. On port 80 the port may be left out, as browsers leave it out.
// - A POST or a push connection carries no Origin (a script, not a page), or
//   "http://" and a Host value as above: not "null", another scheme, another
//   port, a longer name or anything after the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavran::web {

// Where a client reached the server: the connection's local address and port.
struct Reached {
  std::string address;  // as a URL writes it: "127.0.0.1", "[::1]"
  std::uint16_t port = 0;
  bool loopback = false;
};

// "ADDRESS:PORT", as the URL and the refusals name the server.
std::string host_text(const Reached& at);

// Whether a Host value names the server; a request without Host is refused.
bool host_allowed(const Reached& at, std::optional<std::string_view> host);

// Whether a request with this Origin (or none) may POST or open the push channel.
bool origin_allowed(const Reached& at, std::optional<std::string_view> origin);

}  // namespace zavran::web
