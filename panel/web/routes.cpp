#include "panel/web/routes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "panel/core/files/scenario.h"
#include "panel/core/formats/numbers.h"
#include "panel/core/formats/text.h"
#include "panel/web/page.h"

namespace zavran::web {
namespace {

using nlohmann::json;

// The most ticks one step asks for.
constexpr std::int64_t step_limit = script_tick_limit;

Answer typed(int status, std::string body, std::string_view type) {
  return {.status = status, .type = std::string(type), .body = std::move(body)};
}

Answer json_answer(std::string body) { return typed(200, std::move(body), "application/json"); }

}  // namespace

Answer text_answer(int status, std::string line) {
  return typed(status, std::move(line) + "\n", "text/plain; charset=utf-8");
}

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
      get("/api/state", [this](auto&) { return json_answer(session_.state_json() + "\n"); }),
      get("/api/layout", [this](auto&) { return get_layout(); }),
      get("/api/frame.png", [this](auto&) { return typed(200, *publisher_.frame(), "image/png"); }),
      get("/api/overlay.png",
          [this](auto&) {
            const auto png = session_.overlay_png();
            return typed(200, std::string(png.begin(), png.end()), "image/png");
          }),
      get("/api/recording", [this](auto& r) { return get_recording(r); }),
  };
  for (const PageFile& file : page_files())
    routes_.push_back(
        get(std::string(file.path), [&file](auto&) { return typed(200, std::string(file.body), file.type); }));
}

Answer Routes::answer(const Request& request) {
  if (!host_allowed(request.reached, request.host))
    return text_answer(403, "the Host header names another server: this one answers at " + host_text(request.reached));
  if (request.method == Method::post && !origin_allowed(request.reached, request.origin))
    return text_answer(403, "a request from another site's page is refused");
  const std::string_view path = request.path();
  for (const Route& route : routes_) {
    if (route.path != path) continue;
    if (route.method != request.method) return text_answer(405, route.other_method);
    return route.handle(request);
  }
  return text_answer(404, "no such page: " + panel::shown_text(path));
}

PushAsk Routes::push(const Request& request) const {
  const auto refuse = [](int status, std::string why) {
    Answer a = text_answer(status, std::move(why));
    a.closes = true;
    return PushAsk{.refused = std::move(a)};
  };
  if (!host_allowed(request.reached, request.host)) return refuse(403, "the Host header names another server");
  if (!origin_allowed(request.reached, request.origin))
    return refuse(403, "a push connection from another site's page is refused");
  if (request.path() != "/api/push") return refuse(404, "the push channel is /api/push");
  const std::string_view query = request.query();
  if (!query.empty() && query != "frames=whole")
    return refuse(400, "the push channel takes ?frames=whole or nothing, not '" + panel::shown_text(query) + "'");
  return {.whole_only = query == "frames=whole"};
}

Answer Routes::with_update(Answer answer) const {
  answer.headers.emplace_back("X-Panel-Update", std::to_string(session_.version()));
  return answer;
}

Answer Routes::post_script(const Request& request) {
  // A click aimed with a layout the panel no longer has would reach whatever
  // stands there now.
  if (request.layout && *request.layout != session_.layout_id())
    return text_answer(409, "the panel's layout changed since the page read it: it reads it again");
  const ScriptResult result = session_.run_script(request.body, "script");
  if (!result.ok) return text_answer(result.too_large ? 413 : 400, result.output);
  publisher_.publish();
  return with_update(typed(200, result.output, "text/plain; charset=utf-8"));
}

std::string Routes::clock_json() const {
  json answer = {{"paused", clock_.paused()}, {"tick", session_.ticks()}, {"speed", clock_.speed()}};
  if (const auto p = session_.playing())
    answer["scenario"] = {{"position", p->position}, {"total", p->total}, {"ended", p->ended}, {"error", p->error}};
  else answer["scenario"] = nullptr;
  return answer.dump();
}

Answer Routes::post_clock(const Request& request) {
  std::vector<std::string> w;
  const auto usage = [] { return text_answer(400, "the clock takes pause, run, step [N], seek N, speed X or stop"); };
  if (panel::split_words(std::string(request.body), w) || w.empty() || w.size() > 2) return usage();
  const std::string& command = w[0];
  const bool takes_number = command == "step" || command == "seek" || command == "speed";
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
    if (!session_.playing()) return text_answer(409, "no scenario is playing: POST one to /api/scenario first");
    session_.seek(*position);
    // At its end the clock stops, as when it plays to there.
    if (!session_.scenario_running()) clock_.pause();
  } else {
    const auto n = w.size() == 2 ? panel::parse_integer(w[1], 1, step_limit) : std::optional<std::int64_t>(1);
    if (!n)
      return text_answer(400, "step takes a whole number from 1 to " + std::to_string(step_limit) + ", not '" +
                                  panel::shown_text(w[1]) + "'");
    clock_.pause();
    session_.tick(static_cast<int>(*n));
  }
  publisher_.publish();
  return with_update(json_answer(clock_json()));
}

Answer Routes::post_reload() {
  ReloadReport report = session_.reload(session_.panel_file().empty() ? "module" : "module and panel file");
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
  if (auto fault = session_.show_windows(numbers)) return text_answer(400, *fault);
  publisher_.publish();
  return with_update(json_answer(json{{"layout_id", session_.layout_id()}}.dump()));
}

Answer Routes::post_scenario(const Request& request) {
  if (auto refused = session_.play(request.body, "scenario"))
    return text_answer(refused->too_large ? 413 : 400, refused->output);
  clock_.run();
  publisher_.publish();
  return with_update(json_answer(clock_json()));
}

Answer Routes::get_layout() const {
  json layout = json::parse(session_.layout_json());
  layout["paused"] = clock_.paused();
  layout["speed"] = clock_.speed();
  layout["updates_per_second"] = updates_per_second;
  return json_answer(layout.dump());
}

Answer Routes::get_recording(const Request& request) const {
  const bool for_render = request.query() == "for=render";
  Answer a = typed(200, session_.recording(!for_render), "text/plain; charset=utf-8");
  a.headers.emplace_back("Content-Disposition", for_render ? "attachment; filename=\"session-render.scenario\""
                                                           : "attachment; filename=\"session.scenario\"");
  return a;
}

}  // namespace zavran::web
