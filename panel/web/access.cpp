/*
 * Decides by exact text comparison whether a request names this server: the address and port the
 * connection came in at are written out as a Host value, and the Origin rule reuses the Host rule.
 */
#include "panel/web/access.h"

namespace zavran::web {

std::string host_text(const Reached& at) { return at.address + ":" + std::to_string(at.port); }

bool host_allowed(const Reached& at, std::optional<std::string_view> host) {
  if (!host) return false;
  const std::string port = ":" + std::to_string(at.port);
  for (const std::string& name : {at.address, std::string(at.loopback ? "localhost" : "")}) {
    if (name.empty()) continue;
    if (*host == name + port) return true;
    if (at.port == 80 && *host == name) return true;
  }
  return false;
}

bool origin_allowed(const Reached& at, std::optional<std::string_view> origin) {
  if (!origin) return true;
  constexpr std::string_view scheme = "http://";
  return origin->starts_with(scheme) && host_allowed(at, origin->substr(scheme.size()));
}

}  // namespace zavran::web
