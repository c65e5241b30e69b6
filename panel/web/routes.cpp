/*
 * Turns HTTP requests into calls on the session, the clock and the publisher, and their results
 * into answers. answer() checks the Host header, and for a POST the origin, then hands the request
 * to the first route whose path matches. A POST handler makes its change, publishes it and only
 * then builds its answer of success through with_update(), so that the update number is read after
 * the change. GET handlers publish nothing. A request for the push channel goes through push(),
 * and what a watcher sends later through read_watcher_message(); both only parse and check.
 */
#include "panel/web/routes.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "panel/core/files/gauge_facts.h"
#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/render/art.h"
#include "panel/web/page.h"
#include "panel/web/query.h"

namespace zavran::web {
namespace {

using nlohmann::json;

// The most ticks one step asks for.
constexpr std::int64_t step_limit = script_tick_limit;

Answer typed(int status, std::string body, std::string_view type) {
  return {.status = status, .type = std::string(type), .body = std::move(body)};
}

// For answers of success alone: refusals go out as plain text through text_answer(), so a client
// looks at the status before it parses the body.
Answer json_answer(std::string body) { return typed(200, std::move(body), "application/json"); }

// The overlay's labels asked for in device pixels (?label=PX): enough to read,
// and not so large that one covers the window.
constexpr double label_least = 4, label_most = 96;

// A scale asked of a picture, within the bounds: the scale, or the answer that refuses it.
struct AskedScale {
  // At most one of the two is set. Both are empty when the query has no scale, and the handlers
  // then pass the empty scale on as it is.
  std::optional<double> scale;
  std::optional<Answer> refused;
};

AskedScale asked_scale(const Query& query, const panel::UnitBox& window, std::string_view path) {
  const std::string* text = query.find("scale");
  if (!text) return {};
  const ScaleRead read = read_scale(*text);
  if (!read.scale) return {.refused = text_answer(400, std::string(path) + ": " + read.refused)};
  // read_scale() knows only that the number is above 0; whether it suits a window of this size is
  // decided here, so the same scale can pass for one window and be refused for another.
  if (auto fault = scale_refusal(*read.scale, window))
    return {.refused = text_answer(400, std::string(path) + ": " + *fault)};
  return {.scale = read.scale};
}

// The edits of a save (POST /api/panel), read from its JSON:
//
//   {"window": 0, "edits": [{"move": 4, "x": 230, "y": 40, "width": 100},
//                           {"add": "Airspeed", "x": 10, "y": 10},
//                           {"remove": "gauge07"}]}
//
// A move and a remove name a gauge by its gaugeNN (7 or "gauge07"); an add by
// its name in the module serve runs, which the line names as the window's
// other lines do. An edit may name a window of its own ("window": 1).
struct EditsRead {
  // Filled only when refused is empty: a refusal is built as a fresh EditsRead, so edits read
  // before the faulty one are not handed on.
  std::vector<panel::GaugeEdit> edits;
  std::optional<Answer> refused;
};

// Sent back when the body or an edit has the wrong shape. It has to be kept in step with the
// fields that read_edits() accepts.
constexpr std::string_view panel_form =
    "/api/panel takes {\"window\": N, \"edits\": [{\"move\": NN, \"x\": X, \"y\": Y[, \"width\": W[, \"height\": H]]}, "
    "{\"add\": \"NAME\", \"x\": X, \"y\": Y[, \"width\": W[, \"height\": H]]}, {\"remove\": NN}]}";

// Checks the whole request before anything is saved: the first fault returns, naming the edit by
// its place counted from 1, so a save is never made from the edits before a faulty one. The
// session is asked only for the module name that an add needs.
EditsRead read_edits(std::string_view body, const Session& session) {
  const auto refuse = [](int status, const std::string& why) { return EditsRead{.refused = text_answer(status, why)}; };
  // With exceptions turned off, a body that is not JSON comes back as a discarded value, which the
  // next line tests.
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded()) return refuse(400, "/api/panel: the body is not JSON; " + std::string(panel_form));
  // The order of the tests matters: on a const json, operator[] may be used only for a key that is
  // there, so contains() goes first here and for the fields of each edit below.
  if (!request.is_object() || !request.contains("edits") || !request["edits"].is_array())
    return refuse(400, std::string(panel_form));
  if (request["edits"].size() > save_edit_limit)
    return refuse(413, "/api/panel: at most " + std::to_string(save_edit_limit) + " edits a save");
  // A whole number within bounds, or the refusal naming it.
  const auto whole = [](const json& value, long long low, long long high) -> std::optional<int> {
    // A number written with a fraction or an exponent, such as 7.0, is a float to the JSON library
    // and is refused, even where its value is whole.
    if (!value.is_number_integer()) return std::nullopt;
    const auto n = value.get<long long>();
    if (n < low || n > high) return std::nullopt;
    return static_cast<int>(n);
  };
  // Takes both forms of a gauge number: a string goes to gauge_number(), anything else has to be a
  // whole number from 0 to last_gauge.
  const auto gauge_of = [&](const json& value) -> std::optional<int> {
    if (value.is_string()) return panel::gauge_number(value.get<std::string>());
    return whole(value, 0, panel::last_gauge);
  };
  // The request's own window is the default for edits that name none. It may be left out as long
  // as each edit names its window.
  std::optional<int> window;
  if (request.contains("window")) {
    window = whole(request["window"], 0, panel::last_window);
    if (!window) return refuse(400, "/api/panel: a window is a number from 0 to " + std::to_string(panel::last_window));
  }
  EditsRead read;
  const std::set<std::string> fields = {"window", "move", "add", "remove", "x", "y", "width", "height"};
  for (std::size_t i = 0; i < request["edits"].size(); ++i) {
    const json& e = request["edits"][i];
    const std::string which = "/api/panel: edit " + std::to_string(i + 1) + ": ";
    if (!e.is_object()) return refuse(400, which + "an edit is an object; " + std::string(panel_form));
    // An unknown field is refused and not passed over, so that a misspelt "widht" does not save a
    // gauge without the width asked for.
    for (const auto& [key, value] : e.items())
      if (!fields.count(key)) return refuse(400, which + "no field \"" + panel::shown_text(key) + "\"");
    // Each contains() counts as 0 or 1, so the sum is the number of kinds named: {"x": 1} gives 0
    // and an edit with both move and add gives 2, and both are refused.
    const int kinds = static_cast<int>(e.contains("move")) + e.contains("add") + e.contains("remove");
    if (kinds != 1) return refuse(400, which + "it takes one of move, add and remove");
    panel::GaugeEdit edit;
    // The edit's own window wins over the request's. It has to be settled before the kinds are
    // read, since an add looks up its module by edit.window.
    if (e.contains("window")) {
      const auto w = whole(e["window"], 0, panel::last_window);
      if (!w) return refuse(400, which + "a window is a number from 0 to " + std::to_string(panel::last_window));
      edit.window = *w;
    } else if (window) {
      edit.window = *window;
    } else {
      return refuse(400, which + "it names no window, and the request none for it");
    }
    if (e.contains("remove")) {
      // Known fields and a single kind are already certain here, so the size alone shows whether
      // anything extra came along: {"remove": 7} has 1 field and {"window": 1, "remove": 7} has 2,
      // while an x beside them makes one too many.
      if (e.size() != (e.contains("window") ? 2u : 1u)) return refuse(400, which + "a remove takes the gaugeNN alone");
      const auto gauge = gauge_of(e["remove"]);
      if (!gauge) return refuse(400, which + "remove takes a gaugeNN: 7 or \"gauge07\"");
      edit.what = panel::RemoveGauge{.gauge = *gauge};
      read.edits.push_back(std::move(edit));
      continue;
    }
    panel::Placement at;
    const long long limit = panel::coordinate_limit;
    // A missing coordinate and one that is out of range or not whole both end as nullopt, so one
    // message serves them all. Negative places are allowed, down to -limit.
    const auto x = e.contains("x") ? whole(e["x"], -limit, limit) : std::nullopt;
    const auto y = e.contains("y") ? whole(e["y"], -limit, limit) : std::nullopt;
    if (!x || !y)
      return refuse(
          400, which + "x and y are whole panel units from " + std::to_string(-limit) + " to " + std::to_string(limit));
    at.x = *x;
    at.y = *y;
    // Width and height stay unset when they are left out. A width may come alone, but a height may
    // not, which the check after the height's range sees to.
    if (e.contains("width")) {
      at.width = whole(e["width"], 1, limit);
      if (!at.width) return refuse(400, which + "a width is whole panel units from 1 to " + std::to_string(limit));
    }
    if (e.contains("height")) {
      at.height = whole(e["height"], 1, limit);
      if (!at.height) return refuse(400, which + "a height is whole panel units from 1 to " + std::to_string(limit));
      if (!at.width) return refuse(400, which + "a height needs a width");
    }
    if (e.contains("move")) {
      const auto gauge = gauge_of(e["move"]);
      if (!gauge) return refuse(400, which + "move takes a gaugeNN: 7 or \"gauge07\"");
      edit.what = panel::MoveGauge{.gauge = *gauge, .to = at};
    } else {
      if (!e["add"].is_string() || e["add"].get<std::string>().empty())
        return refuse(400, which + "add takes the name of a gauge of the module serve runs");
      // Only the form of the name is checked here, that it is a string and not empty. Whether the
      // module has such a gauge is not looked up in this function.
      edit.what = panel::AddGauge{
          .module = session.module_as_written(edit.window), .gauge = e["add"].get<std::string>(), .at = at};
    }
    read.edits.push_back(std::move(edit));
  }
  // An empty list passes the loop untouched and would otherwise count as a good save with nothing
  // in it.
  if (read.edits.empty()) return refuse(400, "/api/panel: no edits to save");
  return read;
}

}  // namespace

// Takes an object with the single key scale. Text that is not JSON parses to a discarded value,
// which is no object, so it meets the same refusal as a wrong key. A null scale gives an ask with
// neither a scale nor a reason, which is how a watcher takes back the scale it asked for before.
WatcherAsk read_watcher_message(std::string_view text) {
  const auto refused = [](std::string why) { return WatcherAsk{.refused = std::move(why)}; };
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object() || message.size() != 1 || !message.contains("scale"))
    return refused("the push channel takes {\"scale\": S} or {\"scale\": null}");
  const json& scale = message["scale"];
  if (scale.is_null()) return {};
  if (!scale.is_number() || !(scale.get<double>() > 0))
    return refused("a scale is a number of pixels a panel unit above 0");
  return {.scale = scale.get<double>()};
}

// Adds the closing newline itself, so callers pass the line without one.
Answer text_answer(int status, std::string line) {
  return typed(status, std::move(line) + "\n", "text/plain; charset=utf-8");
}

// Builds the table that answer() searches from the top. The handlers capture this, so the Routes
// object has to stay where it was built for as long as they may be called, and the session,
// publisher and clock have to outlive it.
Routes::Routes(Session& session, Publisher& publisher, Clock& clock)
    : session_(session), publisher_(publisher), clock_(clock) {
  const auto get = [](std::string path, std::function<Answer(const Request&)> handle) {
    return Route{Method::get, path, path + " answers GET only", std::move(handle)};
  };
  routes_ = {
      {Method::post, "/api/script", "POST scenario lines to /api/script", [this](auto& r) { return post_script(r); }},
      {Method::post, "/api/clock", "POST pause, run, step N, seek N, speed X or stop to /api/clock",
       [this](auto& r) { return post_clock(r); }},
      {Method::post, "/api/reload", "POST to /api/reload", [this](auto&) { return post_reload(); }},
      {Method::post, "/api/windows", "POST window numbers to /api/windows", [this](auto& r) { return post_windows(r); }},
      {Method::post, "/api/scenario", "POST a scenario to /api/scenario", [this](auto& r) { return post_scenario(r); }},
      {Method::post, "/api/panel", "POST the window and its edits to /api/panel, as JSON",
       [this](auto& r) { return post_panel(r); }},
      get("/api/state", [this](auto&) { return json_answer(session_.state_json() + "\n"); }),
      get("/api/layout", [this](auto&) { return get_layout(); }),
      get("/api/frame.png", [this](auto& r) { return get_frame(r); }),
      get("/api/overlay.png", [this](auto& r) { return get_overlay(r); }),
      get("/api/gauge", [this](auto& r) { return get_gauge(r); }),
      get("/api/recording", [this](auto& r) { return get_recording(r); }),
  };
  // The handler keeps a reference to the page file and copies the body for each request, so the
  // entries of page_files() have to live as long as the routes. They stand after the API's routes,
  // which win if a path is the same.
  for (const PageFile& file : page_files())
    routes_.push_back(
        get(std::string(file.path), [&file](auto&) { return typed(200, std::string(file.body), file.type); }));
}

Answer Routes::answer(const Request& request) {
  // Asked of every request before its path is looked at, so a request with a foreign Host learns
  // nothing of which pages exist.
  if (!host_allowed(request.reached, request.host))
    return text_answer(403, "the Host header names another server: this one answers at " + host_text(request.reached));
  // Browsers let a page send a simple POST to another site without asking that site first, so the
  // origin has to be checked before a handler changes anything.
  if (request.method == Method::post && !origin_allowed(request.reached, request.origin))
    return text_answer(403, "a request from another site's page is refused");
  const std::string_view path = request.path();
  for (const Route& route : routes_) {
    // The first route with the path settles the answer, by its handler or by 405. A second route
    // for the same path with another method would not be reached, so a path can serve one method
    // only.
    if (route.path != path) continue;
    if (route.method != request.method) return text_answer(405, route.other_method);
    return route.handle(request);
  }
  return text_answer(404, "no such page: " + panel::shown_text(path));
}

// Reads the upgrade request into what the watcher asks for, or into a refusal to send in place of
// the upgrade. Unlike answer(), it checks the origin although the request is a GET, because
// browsers do not hold WebSocket connections to the same-origin rule.
PushAsk Routes::push(const Request& request) const {
  const auto refuse = [](int status, std::string why) {
    Answer a = text_answer(status, std::move(why));
    // Each refusal here is marked to close the connection, which the answers of the ordinary
    // routes are not.
    a.closes = true;
    return PushAsk{.refused = std::move(a)};
  };
  if (!host_allowed(request.reached, request.host)) return refuse(403, "the Host header names another server");
  if (!origin_allowed(request.reached, request.origin))
    return refuse(403, "a push connection from another site's page is refused");
  if (request.path() != "/api/push") return refuse(404, "the push channel is /api/push");
  const Query query = read_query("/api/push", request.query(), {"frames", "scale"});
  if (query.refused) return refuse(400, *query.refused);
  PushAsk ask;
  if (const std::string* frames = query.find("frames")) {
    if (*frames != "whole")
      return refuse(400, "/api/push takes frames=whole or no frames, not '" + panel::shown_text(*frames) + "'");
    ask.whole_only = true;
  }
  if (const std::string* scale = query.find("scale")) {
    const ScaleRead read = read_scale(*scale);
    if (!read.scale) return refuse(400, "/api/push: " + read.refused);
    ask.scale = read.scale;
  }
  return ask;
}

// Has to be called after the change and the publish, because it reads the session's version at the
// moment of the call.
Answer Routes::with_update(Answer answer) const {
  answer.headers.emplace_back("X-Panel-Update", std::to_string(session_.version()));
  return answer;
}

Answer Routes::post_script(const Request& request) {
  // A click aimed with a layout the panel no longer has would reach whatever
  // stands there now.
  if (request.layout && *request.layout != session_.layout_id())
    return text_answer(409, "the panel's layout changed since the page read it: it reads it again");
  // The session tells a script that is too large apart from one that fails, and the answer does so
  // by 413 and 400. In both cases nothing is published from here.
  const ScriptResult result = session_.run_script(request.body, "script");
  if (!result.ok) return text_answer(result.too_large ? 413 : 400, result.output);
  publisher_.publish();
  return with_update(typed(200, result.output, "text/plain; charset=utf-8"));
}

// The answer shared by post_clock() and post_scenario(), read after their change. Its scenario is
// null when none is playing, so a client tests that before it reads the position.
std::string Routes::clock_json() const {
  json answer = {{"paused", clock_.paused()}, {"tick", session_.ticks()}, {"speed", clock_.speed()}};
  if (const auto p = session_.playing())
    answer["scenario"] = {{"position", p->position}, {"total", p->total}, {"ended", p->ended}, {"error", p->error}};
  else answer["scenario"] = nullptr;
  return answer.dump();
}

// Checks the words first, then the number, and only then touches the clock or the session, so a
// refused command changes nothing. Each accepted command, pause included, comes down to the one
// publish at the end.
Answer Routes::post_clock(const Request& request) {
  std::vector<std::string> w;
  const auto usage = [] { return text_answer(400, "the clock takes pause, run, step [N], seek N, speed X or stop"); };
  if (panel::split_words(std::string(request.body), w) || w.empty() || w.size() > 2) return usage();
  const std::string& command = w[0];
  const bool takes_number = command == "step" || command == "seek" || command == "speed";
  // Settles which commands take a second word: "pause 3" is refused, and so is "seek" alone, while
  // "step" may stand with or without its number. The w[1] read for speed and seek below relies on
  // this.
  if ((command != "pause" && command != "run" && command != "stop" && !takes_number) ||
      (w.size() == 2 && !takes_number) || (w.size() == 1 && (command == "seek" || command == "speed")))
    return usage();
  if (command == "pause") {
    clock_.pause();
  } else if (command == "run") {
    clock_.run();
  } else if (command == "stop") {
    session_.stop_playing();
  } else if (command == "speed") {
    const auto speed = panel::parse_real(w[1]).value;
    if (!speed || *speed < slowest_speed || *speed > fastest_speed)
      return text_answer(400, "speed takes a number from 1/16 to 16, not '" + panel::shown_text(w[1]) + "'");
    clock_.set_speed(*speed);
  } else if (command == "seek") {
    const auto position = panel::parse_integer(w[1], 0, play_tick_limit);
    if (!position)
      return text_answer(400, "seek takes an update of the scenario from 0 to " + std::to_string(play_tick_limit) +
                                  ", not '" + panel::shown_text(w[1]) + "'");
    // 409 and not 400, since the command is well formed and only the present state rules it out:
    // the same seek works once a scenario plays.
    if (!session_.playing()) return text_answer(409, "no scenario is playing: POST one to /api/scenario first");
    session_.seek(*position);
    // At its end the clock stops, as when it plays to there.
    if (!session_.scenario_running()) clock_.pause();
  } else {
    // "step" alone is one tick. The upper bound is also what the cast to int below relies on.
    const auto n = w.size() == 2 ? panel::parse_integer(w[1], 1, step_limit) : std::optional<std::int64_t>(1);
    if (!n)
      return text_answer(400, "step takes a whole number from 1 to " + std::to_string(step_limit) + ", not '" +
                                  panel::shown_text(w[1]) + "'");
    // A step leaves the clock paused even if it was running before, so the panel stands at the
    // tick that was asked for.
    clock_.pause();
    session_.tick(static_cast<int>(*n));
  }
  publisher_.publish();
  return with_update(json_answer(clock_json()));
}

Answer Routes::post_reload() {
  ReloadReport report = session_.reload(session_.panel_file().empty() ? "module" : "module and panel file");
  // Reported and published before the outcome is tested, so that a reload that failed is made
  // known as well; its own answer is then 422 with the message and carries no update number.
  session_.report(report);
  publisher_.publish();
  if (!report.ok) return text_answer(422, report.message);
  return with_update(json_answer(json{
      {"number", report.number},
      {"ok", report.ok},
      {"what", report.what},
      {"time", report.time},
      {"message", report.message}}.dump()));
}

Answer Routes::post_windows(const Request& request) {
  std::vector<std::string> w;
  std::string body(request.body);
  // Commas count as blanks, so "0,1" and "0 1" both give the windows 0 and 1.
  std::replace(body.begin(), body.end(), ',', ' ');
  if (panel::split_words(body, w) || w.empty() || w.size() > panel::last_window + 1)
    return text_answer(400, "POST the numbers of the windows to show, such as 0 or 0 1");
  std::vector<int> numbers;
  for (const std::string& word : w) {
    const auto n = panel::parse_integer(word, 0, panel::last_window);
    if (!n)
      return text_answer(400, "a window number runs from 0 to " + std::to_string(panel::last_window) + ", not '" +
                                  panel::shown_text(word) + "'");
    numbers.push_back(static_cast<int>(*n));
  }
  // A number given twice gets through the parse above; the list goes to show_windows() as it was
  // written, and a fault it returns ends the request before the publish.
  if (auto fault = session_.show_windows(numbers)) return text_answer(400, *fault);
  publisher_.publish();
  // The new layout_id goes back because later scripts and saves may carry it, and are refused with
  // 409 when it no longer matches.
  return with_update(json_answer(json{{"layout_id", session_.layout_id()}}.dump()));
}

Answer Routes::post_scenario(const Request& request) {
  // The scenario has to be accepted before the clock is started: a refused one returns here and
  // leaves the clock as it was, while an accepted one runs even if the clock was paused.
  if (auto refused = session_.play(request.body, "scenario"))
    return text_answer(refused->too_large ? 413 : 400, refused->output);
  clock_.run();
  publisher_.publish();
  return with_update(json_answer(clock_json()));
}

// The edits written into the panel file serve was started with, then the file
// read again as any change of it is: the lines changed, and the reload's report.
Answer Routes::post_panel(const Request& request) {
  // Edits aimed at gauges by numbers of a layout the panel no longer has
  // might move others.
  if (request.layout && *request.layout != session_.layout_id())
    return text_answer(409, "the panel's layout changed since the page read it: it reads it again");
  const EditsRead read = read_edits(request.body, session_);
  if (read.refused) return *read.refused;
  const PanelSave saved = session_.save_panel(read.edits);
  // Any status but 200 goes back with the save's own message, before saved.reload is touched. The
  // code below relies on save_panel() filling reload whenever the status is 200.
  if (saved.status != 200) return text_answer(saved.status, "/api/panel: " + saved.message);
  publisher_.publish();
  json changes = json::array();
  json notes = json::array();
  // Flattens the accounts into one list of changes and one of notes. Each change carries its
  // account's key, so several lines changed for one edit can still be told to belong together.
  for (const panel::EditAccount& account : saved.accounts) {
    for (const panel::LineChange& c : account.changes)
      changes.push_back(
          {{"key", account.key}, {"line", c.line}, {"new_line", c.new_line}, {"before", c.before}, {"after", c.after}});
    for (const std::string& note : account.notes) notes.push_back(note);
  }
  const ReloadReport& report = *saved.reload;
  // The status is 200 once the file is saved, even if the reload after it failed, so a client has
  // to look at reload.ok. The layout_id is read after the save, for use in the next request.
  return with_update(json_answer(json{
      {"changes", changes},
      {"notes", notes},
      {"layout_id", session_.layout_id()},
      {"reload",
       {{"number", report.number}, {"ok", report.ok}, {"what", report.what}, {"time", report.time}, {"message", report.message}}}}
                                     .dump()));
}

Answer Routes::get_layout() const {
  // Starts from the session's own layout and adds what the session's text is not relied on for:
  // the clock's state and the scales. A key of the same name in that text would be overwritten.
  json layout = json::parse(session_.layout_json());
  layout["paused"] = clock_.paused();
  layout["speed"] = clock_.speed();
  layout["updates_per_second"] = updates_per_second;
  const panel::UnitBox units = session_.units();
  layout["scale"] = session_.scale();
  layout["units"] = {{"width", units.width}, {"height", units.height}};
  // Windows shown side by side are drawn at their own scale only.
  layout["largest_scale"] = session_.scalable_scene() ? largest_scale(units) : session_.scale();
  return json_answer(layout.dump());
}

Answer Routes::get_frame(const Request& request) {
  const Query query = read_query("/api/frame.png", request.query(), {"scale"});
  if (query.refused) return text_answer(400, *query.refused);
  const AskedScale asked = asked_scale(query, session_.units(), "/api/frame.png");
  if (asked.refused) return *asked.refused;
  // A scale can pass the bounds above and the picture still fail to draw; that failure becomes a
  // 400 with the renderer's reason and does not leave the handler.
  try {
    return typed(200, *publisher_.frame(asked.scale), "image/png");
  } catch (const render::RenderError& e) {
    return text_answer(400, std::string("/api/frame.png: ") + e.what());
  }
}

// One placed gauge for the inspector: what describe --json says of its
// records, and its state as /api/state shows it, by the same code.
Answer Routes::get_gauge(const Request& request) {
  const Query query = read_query("/api/gauge", request.query(), {"alias"});
  if (query.refused) return text_answer(400, *query.refused);
  const std::string* alias = query.find("alias");
  if (!alias) return text_answer(400, "/api/gauge takes alias: the placed gauge's, as /api/layout names it");
  // Gathers the names passed on the way, only to suggest a near one when the search finds nothing.
  std::vector<std::string> aliases;
  // Only shown windows are searched, so a gauge of a hidden window is answered with 404, although
  // it is placed.
  for (const WindowSet::Window& w : session_.windows().windows()) {
    if (!w.shown) continue;
    for (const render::PanelScene::Placed& p : w.scene->placed()) {
      const panel::DisplayGauge* display = p.panel->find_display(p.alias);
      if (!display) continue;  // taken off the panel by a script
      aliases.push_back(p.alias);
      if (p.alias != *alias) continue;
      const GAUGEHDR* records = p.panel->module().find(display->name);
      if (!records) break;
      const json shown = json::parse(session_.state_json());
      // Stays null when the session's state lists no gauge of this alias, and goes out as null.
      json state;
      for (const json& g : shown["gauges"])
        if (g["alias"] == *alias) state = g;
      // Where the picture shows it, as /api/layout has it.
      const int x = w.place.x + p.rect.x, y = w.place.y + p.rect.y;
      return json_answer(json{
          {"alias", p.alias},
          {"name", display->name},
          {"rect", {{"x", x}, {"y", y}, {"width", p.rect.width}, {"height", p.rect.height}}},
          {"describe", json::parse(panel::facts_json(panel::gauge_facts(*records)))},
          {"state", state}}.dump());
    }
  }
  // An empty result means that no name is near enough, and the answer then leaves out the
  // suggestion.
  const std::string near = panel::nearest_name(*alias, aliases);
  return text_answer(404, "/api/gauge: no placed gauge \"" + panel::shown_text(*alias) + "\"" +
                              (near.empty() ? "" : " (did you mean \"" + panel::shown_text(near) + "\"?)"));
}

Answer Routes::get_overlay(const Request& request) {
  const Query query = read_query("/api/overlay.png", request.query(), {"scale", "label"});
  if (query.refused) return text_answer(400, *query.refused);
  const AskedScale asked = asked_scale(query, session_.units(), "/api/overlay.png");
  if (asked.refused) return *asked.refused;
  // 0 stands for no label size asked. It lies below label_least, so it cannot be mistaken for a
  // size from the query.
  double label = 0;
  if (const std::string* text = query.find("label")) {
    const auto read = panel::parse_real(*text);
    // Both ends are allowed: 4 and 96 pass, 3.9 and 96.5 do not.
    if (!read.value || *read.value < label_least || *read.value > label_most)
      return text_answer(
          400, "/api/overlay.png: label takes a height in pixels from " + std::to_string(static_cast<int>(label_least)) +
                   " to " + std::to_string(static_cast<int>(label_most)) + ", not '" + panel::shown_text(*text) + "'");
    label = *read.value;
  }
  const auto png = session_.overlay_png(asked.scale, label);
  return typed(200, std::string(png.begin(), png.end()), "image/png");
}

Answer Routes::get_recording(const Request& request) const {
  // The query is compared as a whole and not read by read_query(), so only exactly "for=render"
  // picks that form. Any other query, or none, gives the ordinary recording and is not refused.
  const bool for_render = request.query() == "for=render";
  Answer a = typed(200, session_.recording(!for_render), "text/plain; charset=utf-8");
  // The attachment header makes a browser save the text under this name and not show it as a page.
  a.headers.emplace_back("Content-Disposition", for_render ? "attachment; filename=\"session-render.scenario\""
                                                           : "attachment; filename=\"session.scenario\"");
  return a;
}

}  // namespace zavran::web
