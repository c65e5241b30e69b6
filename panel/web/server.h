// `gaugepanel serve`: the live panel over HTTP, for the page built into the
// program and for scripts (panel/web/README.md has the interface in full).
//
//   GET  /                 the page (its script and style beside it)
//   GET  /api/state        every placed gauge as a show line
//   GET  /api/layout       the window, the gauges' rectangles and mouse rectangles,
//                          the variables and failure keys they read
//   GET  /api/frame.png    the window as render draws it
//   GET  /api/overlay.png  the designer's overlay of the placed gauges alone
//   GET  /api/recording    the session as a scenario (?for=render leaves out the places)
//   POST /api/script       scenario lines in, the show lines out; a bad line is 400
//                          with its message, one past a bound 413, and none of the lines runs
//   POST /api/clock        "pause", "run", "step [N]", "seek N", "speed X" or "stop"
//   POST /api/scenario     a scenario played in time from its start
//   POST /api/windows      the numbers of the windows to show
//   POST /api/reload       the module and the panel file read anew, the session replayed
//   GET  /api/push         a WebSocket: one binary message an update, its fields and its
//                          picture: the patches of what changed, or the whole frame
//
// The server is for the machine it runs on: it binds 127.0.0.1 unless told
// otherwise, answers only requests whose Host is the address it was reached at,
// takes POSTs and push connections only from its own page (Origin absent or its
// own), and bounds every size and every wait. One thread runs the panel and the
// network; a watcher that cannot keep up misses frames, and nobody else waits for it.
//
// It is in three parts: the connections (listener, http_connection,
// push_connection: the only files that see Boost, with file_watch, which
// watches the module and the panel file), the publisher (publisher: the
// session's changes to the push channel's messages) and the routes (routes:
// one table of method, path and handler, after the rules of access.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace zavran::web {

// The connections kept open, page and push together (`serve --connections`):
// by default 128, from 4 to 4096, each holding one of the process's open files.
constexpr std::size_t default_connection_limit = 128;
constexpr std::size_t least_connection_limit = 4, most_connection_limit = 4096;
// Of them, the most that may be waiting for a request's headers, three in four
// (96 of 128): the last slots are kept for connections past theirs (see
// connection_slots.h).
constexpr std::size_t waiting_limit(std::size_t connections) { return connections * 3 / 4; }

struct ServeOptions {
  std::string module_path;
  std::string panel_file;  // empty: every gauge of the module in rows
  int window = 0;
  bool lenient = false;
  std::optional<double> scale;  // pixels per panel unit; the scene's default when empty
  std::string script_file;      // run before serving
  std::string listen = "127.0.0.1";
  std::uint16_t port = 8018;  // 0 takes a free one
  bool paused = false;
  std::chrono::milliseconds header_timeout{5000};  // see below
  std::size_t connections = default_connection_limit;
};

// Bounds on what a client may send or hold.
constexpr std::size_t body_limit = 1 << 20;     // a script body, chunked or not; larger answers 413
constexpr std::size_t header_limit = 16 << 10;  // the request line and headers; larger answers 431
// A chunked body's trailer, and each chunk's line (its size and extensions),
// are held whole while they are read: each is bounded by the same size, and
// the extensions of all the chunks together too; larger answers 431.
constexpr std::size_t chunk_line_limit = header_limit;
constexpr std::size_t push_text_queue = 64;  // updates waiting for a slow watcher
// How long a connection may take to send a request's headers, from when it
// opens or was last answered (the default of ServeOptions::header_timeout;
// the environment's GAUGEPANEL_HEADER_TIMEOUT_MS sets it, for tests); then the
// rest of the request, and its answer, each.
constexpr auto request_timeout = std::chrono::seconds(30);

// Builds the panel, runs the script, binds, prints the URL on out and serves
// until SIGINT or SIGTERM; returns 0. Warnings go to err. Throws for a panel
// that cannot be built, a script line that fails, or an address that cannot be bound.
int serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zavran::web
