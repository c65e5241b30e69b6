// The routes: what each request the server takes does, in one table of method,
// path and handler, with the Host and Origin rules (access.h) before any of it.
// Requests and answers are plain values here; the HTTP connection reads them
// from the wire and writes them back (with the headers every answer carries).
//
// A new request is a row in the table Routes' constructor builds: its method,
// its path, what a request of another method is told, and its handler, which
// takes the request and returns the answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/web/access.h"
#include "panel/web/clock.h"
#include "panel/web/publisher.h"
#include "panel/web/session.h"

namespace zavran::web {

enum class Method { get, post, other };

struct Request {
  Method method = Method::other;
  std::string_view target;  // the path and, after '?', the query
  std::optional<std::string_view> host, origin;
  std::optional<std::string_view> layout;  // X-Panel-Layout: the layout a click was aimed with
  std::string_view body;
  Reached reached;  // the address and port the client reached the server at

  std::string_view path() const { return target.substr(0, target.find('?')); }
  std::string_view query() const {
    const std::size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  }
};

struct Answer {
  int status = 200;
  std::string type;  // the Content-Type
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond those every answer carries
  bool closes = false;                                       // the connection closes after it
};

// A text answer of one line.
Answer text_answer(int status, std::string line);

// What a push request asks for: the channel, with whole frames only or not, at
// a scale (?scale=S: device pixels per panel unit; nothing: the window's own),
// or the answer that refuses it.
struct PushAsk {
  std::optional<Answer> refused;
  bool whole_only = false;
  std::optional<double> scale;
};

// What a watcher's message on the push channel asks for: {"scale": S} to be
// shown the window at scale S from now on, {"scale": null} at the window's
// own; or why it is refused (a line short enough for a WebSocket's close).
struct WatcherAsk {
  std::optional<double> scale;
  std::optional<std::string> refused;
};
WatcherAsk read_watcher_message(std::string_view text);

class Routes {
 public:
  Routes(Session& session, Publisher& publisher, Clock& clock);

  // The answer to a request that is not a push channel's.
  Answer answer(const Request& request);
  // The push channel's request (GET /api/push with Upgrade: websocket).
  PushAsk push(const Request& request) const;

 private:
  struct Route {
    Method method;
    std::string path;
    std::string other_method;  // what a request of another method is told
    std::function<Answer(const Request&)> handle;
  };
  Answer post_script(const Request& request);
  Answer post_clock(const Request& request);
  Answer post_reload();
  Answer post_windows(const Request& request);
  Answer post_scenario(const Request& request);
  Answer post_panel(const Request& request);
  std::string clock_json() const;
  Answer get_layout() const;
  Answer get_recording(const Request& request) const;
  Answer get_frame(const Request& request);
  Answer get_overlay(const Request& request);
  Answer get_gauge(const Request& request);
  // The update the answer's change made, for a caller that waits for its picture.
  Answer with_update(Answer answer) const;

  Session& session_;
  Publisher& publisher_;
  Clock& clock_;
  std::vector<Route> routes_;
};

}  // namespace zavran::web
