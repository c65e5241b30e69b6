// `gaugepanel serve`: the live panel over HTTP, for the page built into the
// program and for scripts.
//
//   GET  /                 the page (its script and style beside it)
//   GET  /api/state        every placed gauge as a show line
//   GET  /api/layout       the window, the gauges' rectangles and mouse rectangles,
//                          the variables and failure keys they read
//   GET  /api/frame.png    the window as render draws it
//   GET  /api/recording    the session as a scenario (?for=render leaves out the places)
//   POST /api/script       scenario lines in, the show lines out; a bad line is 400
//                          with its message, and none of the lines runs
//   POST /api/clock        "pause", "run" or "step [N]"
//   GET  /api/push         a WebSocket: a JSON text per update, then its picture: the
//                          patches of what changed, or the whole frame (README)
//
// The server is for the machine it runs on: it binds 127.0.0.1 unless told
// otherwise, answers only requests whose Host is the address it was reached at,
// takes POSTs and push connections only from its own page (Origin absent or its
// own), and bounds every size. One thread runs the panel and the network; a
// watcher that cannot keep up misses frames, and nobody else waits for it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "panel/render/scene.h"

namespace zavran::web {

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
};

// Updates a second of the panel's clock.
constexpr int updates_per_second = 18;

// Bounds on what a client may send or hold.
constexpr std::size_t body_limit = 1 << 20;     // a script body; larger answers 413
constexpr std::size_t header_limit = 16 << 10;  // the request line and headers; larger answers 431
constexpr std::size_t connection_limit = 128;   // open connections, page and push together
constexpr std::size_t push_text_queue = 64;     // update texts waiting for a slow watcher

// Builds the panel, runs the script, binds, prints the URL on out and serves
// until SIGINT or SIGTERM; returns 0. Warnings go to err. Throws for a panel
// that cannot be built, a script line that fails, or an address that cannot be bound.
int serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zavran::web
