// gaugepanel serve [--panel FILE [--window N] [--lenient]] [--port P] [--listen ADDR]
//                  [--paused] [--script FILE] [--scale S] [--connections N]
//
// The live panel in a browser: prints the URL and serves until interrupted.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "panel/cli/commands.h"
#include "panel/core/files/panel_config.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/web/server.h"

namespace zavran::cli {
namespace {

// The largest scale asked of a live window: its frames are drawn 18 times a second.
constexpr double serve_scale_limit = 8;

// Gathers the options of the live panel as text, turns them into checked ServeOptions and hands
// these to web::serve. CLI11 fills ServeWords while parsing; read() runs later, when the returned
// function is called, and throws a UsageError at the first value out of range. The defaults are
// text too and pass through the same checks as typed values. One setting, the wait for a request's
// headers, comes from the environment instead of the command line.
struct ServeWords {
  std::string panel_file, script, listen = "127.0.0.1", port = "8018", window = "0", scale,
                                  connections = std::to_string(web::default_connection_limit);
  bool paused = false, lenient = false;
};

web::ServeOptions read(const ServeWords& w, const Invocation& in) {
  // The plain words are copied as they are; window, port, connections, scale and the header wait
  // are set below, each after its own check.
  web::ServeOptions o{.module_path = in.module_path,
                      .panel_file = w.panel_file,
                      .lenient = w.lenient,
                      .script_file = w.script,
                      .listen = w.listen,
                      .paused = w.paused};
  const auto window = panel::parse_integer(w.window, 0, panel::last_window);
  if (!window)
    throw UsageError("--window takes a window number from 0 to " + std::to_string(panel::last_window) + ", not '" +
                     panel::shown_text(w.window) + "'");
  o.window = static_cast<int>(*window);
  // Judged by value, not by whether the option was typed: --window 0 without --panel passes,
  // --window 1 does not.
  if (o.panel_file.empty() && (o.window != 0 || o.lenient))
    throw UsageError("serve: --window and --lenient belong to --panel");
  // The range is that of 16 bits, so the cast below loses nothing.
  const auto port = panel::parse_integer(w.port, 0, 65535);
  if (!port)
    throw UsageError("--port takes a port number from 0 (any free one) to 65535, not '" + panel::shown_text(w.port) + "'");
  o.port = static_cast<std::uint16_t>(*port);
  const auto connections = panel::parse_integer(w.connections, web::least_connection_limit, web::most_connection_limit);
  if (!connections)
    throw UsageError("--connections takes a number of connections from " + std::to_string(web::least_connection_limit) +
                     " to " + std::to_string(web::most_connection_limit) + ", not '" +
                     panel::shown_text(w.connections) + "'");
  o.connections = static_cast<std::size_t>(*connections);
  // An empty word means that --scale was not given, and o.scale then keeps the default of
  // ServeOptions.
  if (!w.scale.empty()) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would have a good number refused.
    errno = 0;
    const double s = std::strtod(w.scale.c_str(), &end);
    // end stands at the first character not read, so "2x" stops at the x and "abc" at its start,
    // and both are refused. ERANGE catches numbers too large or too small for a double, such as
    // 1e999. isfinite is needed for "nan", which would pass both comparisons because each of them
    // is false for it.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(s) || s <= 0 || s > serve_scale_limit)
      throw UsageError("--scale takes a number above 0 and at most " +
                       std::to_string(static_cast<int>(serve_scale_limit)) + ", not '" + panel::shown_text(w.scale) +
                       "'");
    o.scale = s;
  }
  // For tests: a short wait for a request's headers, in milliseconds.
  if (const char* wait = std::getenv("GAUGEPANEL_HEADER_TIMEOUT_MS")) {
    // Reached only when the variable is set; otherwise the default wait stands. A bad value ends
    // the command as a bad option would, and the upper bound of 600000 is ten minutes.
    const auto ms = panel::parse_integer(wait, 1, 600'000);
    if (!ms)
      throw UsageError("GAUGEPANEL_HEADER_TIMEOUT_MS takes milliseconds from 1 to 600000, not '" +
                       panel::shown_text(wait) + "'");
    o.header_timeout = std::chrono::milliseconds(*ms);
  }
  return o;
}

}  // namespace

Run define_serve(CLI::App& sub, CommandHelp& help) {
  // Shared with the returned function, because the options write into these fields after
  // define_serve has returned.
  auto w = std::make_shared<ServeWords>();
  sub.add_option("--panel", w->panel_file, "show a window of a panel file (default: every gauge in rows)")
      ->type_name("FILE")
      ->group(what_to_show);
  sub.add_option("--window", w->window, "the panel file's window to show (default 0)")->type_name("N")->group(what_to_show);
  sub.add_flag("--lenient", w->lenient, "warn for each panel-file line that cannot be drawn, and show the rest")
      ->group(what_to_show);
  sub.add_option("--scale", w->scale,
                 "the window's own pixels per panel unit, as 1:1 shows it and /api/frame.png draws it (default 2.51, "
                 "or the background's own); a page is drawn at the size it shows the window")
      ->type_name("S")
      ->group(what_to_show);
  sub.add_option("--script", w->script, "a scenario run on the panel before it is served")
      ->type_name("FILE")
      ->group(state_group);
  sub.add_flag("--paused", w->paused, "start with the clock stopped")->group(state_group);
  sub.add_option("--port", w->port, "the port to listen on (default 8018; 0 takes a free one)")
      ->type_name("P")
      ->group(listening_group);
  // The default in this text comes from the same constant that fills ServeWords, so the two change
  // together; the 8018 in the text of --port is written by hand.
  sub.add_option(
         "--connections", w->connections,
         "the connections kept open, pages, scripts and push watchers together (default " +
             std::to_string(web::default_connection_limit) +
             "); when all are open, the one waiting longest for its request makes room, or a new one is turned away")
      ->type_name("N")
      ->group(listening_group);
  sub.add_option("--listen", w->listen,
                 "the address to listen on (default 127.0.0.1); another opens the panel to whoever reaches it")
      ->type_name("ADDR")
      ->group(listening_group);
  help.about = {
      "Prints its address and serves until Ctrl-C or SIGTERM. The page shows the window live, drawn at the "
      "size it shows it (fit, 1:1, zoom, pan), or any of the panel file's windows, several at once; takes "
      "clicks on the gauges, sets variables and failures, inspects a gauge's elements, tables and mouse "
      "rectangles, plays scenarios in time, and saves what was done as a session that loads back. In edit "
      "mode it places gauges (move, resize, add from the module's palette, remove) and writes them into the "
      "panel file as gaugepanel edit does, the file as it was kept as FILE.bak. When the module or the panel "
      "file changes, serve loads it anew and replays the session on it."};
  help.examples = {
      {"gaugepanel serve --panel examples/panel.cfg", "the example panel at http://127.0.0.1:8018/"},
      {"gaugepanel serve --script examples/cruise.scenario --paused --port 0",
       "every gauge in rows, in cruise, on a free port, the clock stopped"},
      {"gaugepanel serve --listen 0.0.0.0", "open to the network: it prints the addresses it can be reached at"},
  };
  // The bounds for connections, scale and window are built from the constants read() checks
  // against. The port's range is typed out in both places, so a change to one needs the other. The
  // cast to int prints the scale's limit as "8", where to_string of a double would give
  // "8.000000".
  help.limits = {
      {"--connections N", std::to_string(web::least_connection_limit) + " to " +
                              std::to_string(web::most_connection_limit) +
                              ", within the process's open files (ulimit -n; raised to the hard limit if need be)"},
      {"--port P", "0 to 65535"},
      {"--scale S", "above 0, at most " + std::to_string(static_cast<int>(serve_scale_limit))},
      {"--window N", "0 to " + std::to_string(panel::last_window)},
  };
  help.statuses = {
      {"0", "stopped by Ctrl-C or SIGTERM"},
      {"2",
       "a wrong command line, a panel file or scenario that cannot be read or is wrong, or a port that cannot "
       "be listened on: one line on standard error says which"},
  };
  // The arguments are worked out before the call, so a wrong value throws from read() before
  // web::serve is entered. Its result becomes the command's own.
  return [w](const Invocation& in) { return web::serve(read(*w, in), std::cout, std::cerr); };
}

}  // namespace zavran::cli
