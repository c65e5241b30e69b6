// A panel tick of every gauge, with every token the gauges read changing each tick,
// measured beside its floor: the same needles' calibration and rate limit in a
// plain loop over plain arrays, each table's angles measured once. A tick at
// rest beside its own floor. And the cost a gauge as the panel grows to ten and
// a hundred times its gauges.
//
// Counters: ns_a_tick, ns_a_gauge, allocations_a_tick; floor_ns_a_tick and
// tick_x_floor, the tick's ratio to its floor measured in the same run. The
// ratio's two sides are each the fastest of many short blocks, run in turn:
// on a shared machine the noise only ever adds time, and it falls on both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "panel/core/run/calibration.h"
#include "panel/core/run/panel.h"
#include "tests/support/allocation_counter.h"

namespace {

using zavran::panel::Panel;
using zavran::testing_support::allocations;

// Every real token the gauges read, written in place each tick; the fuel
// selector's whole token steps through its four tanks.
struct ChangingTokens {
  explicit ChangingTokens(zavran::panel::VariableStore& store) : store(store) {
    for (const auto& v : zavran::panel::known_variables())
      if (double* slot = store.real_slot(v.token)) slots.push_back(slot);
  }
  void step(std::uint64_t tick) {
    // A triangle wave a little different for each token: every value moves.
    const double phase = static_cast<double>(tick % 400);
    const double wave = phase < 200 ? phase : 400 - phase;
    for (std::size_t i = 0; i < slots.size(); ++i) *slots[i] = wave * (1.0 + 0.1 * static_cast<double>(i));
    store.set_whole(307, static_cast<UINT32>(tick / 50 % 4));
  }
  zavran::panel::VariableStore& store;
  std::vector<double*> slots;
};

// Every gauge, placed copies times over under their own aliases.
void place_all(Panel& panel, int copies) {
  for (int copy = 0; copy < copies; ++copy)
    for (GAUGEHDR* g : panel.module().gauges())
      panel.place(g->gauge_name, copy == 0 ? "" : std::string(g->gauge_name) + " #" + std::to_string(copy));
}

// The floor: each needle of the module as plain data, turned by its measured
// dial within its rate limit from a plain array of values.
struct FloorNeedle {
  zavran::panel::Dial dial;
  std::size_t value_index;
  double max_step;
  double turned = 0;
};

void collect_needles(PELEMENT_HEADER e, std::vector<FloorNeedle>& out, std::size_t& index) {
  if (e->element_type == ELEMENT_TYPE_NEEDLE) {
    const auto& n = reinterpret_cast<const ELEMENT_NEEDLE&>(*e);
    out.push_back({zavran::panel::Dial(e->position, n.nonlinearity_table, n.nonlinearity_table_size), index++,
                   static_cast<double>(n.max_degrees_per_tick)});
  }
  if (e->next_element)
    for (int i = 0; e->next_element[i]; ++i) collect_needles(e->next_element[i], out, index);
}

struct Floor {
  explicit Floor(Panel& panel) {
    std::size_t index = 0;
    for (GAUGEHDR* g : panel.module().gauges()) collect_needles(g->elements_list[0], needles, index);
    values.resize(index);
  }
  void step(std::uint64_t tick) {
    const double phase = static_cast<double>(tick % 400);
    const double wave = phase < 200 ? phase : 400 - phase;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = wave * (1.0 + 0.1 * static_cast<double>(i));
    for (FloorNeedle& n : needles) {
      const double target = n.dial.angle(values[n.value_index]);
      n.turned = n.max_step > 0 ? std::clamp(target, n.turned - n.max_step, n.turned + n.max_step) : target;
    }
    benchmark::DoNotOptimize(needles.data());
    benchmark::ClobberMemory();
  }
  std::vector<FloorNeedle> needles;
  std::vector<double> values;
};

// Seconds a tick of each: the fastest of many blocks, the tick's and the
// floor's in turn.
template <class Tick, class FloorTick>
std::pair<double, double> fastest_blocks(Tick tick, FloorTick floor) {
  constexpr int blocks = 200, ticks_a_block = 1000;
  double fastest_tick = 1e9, fastest_floor = 1e9;
  const auto seconds = [](auto body) {
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < ticks_a_block; ++t) body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / ticks_a_block;
  };
  for (int b = 0; b < blocks; ++b) {
    fastest_tick = std::min(fastest_tick, seconds(tick));
    fastest_floor = std::min(fastest_floor, seconds(floor));
  }
  return {fastest_tick, fastest_floor};
}

void run_ticks(benchmark::State& state, Panel& panel, std::size_t gauges) {
  ChangingTokens tokens(panel.variables());
  tokens.step(0);
  panel.tick(2);  // the first updates done
  std::uint64_t tick = 1;
  const long allocated_before = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    tokens.step(++tick);
    panel.tick();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_a_tick"] = seconds * 1e9;
  state.counters["ns_a_gauge"] = seconds * 1e9 / static_cast<double>(gauges);
  state.counters["allocations_a_tick"] = static_cast<double>(allocations.load() - allocated_before) / iterations;
}

void every_gauge_every_token(benchmark::State& state) {
  Panel panel(ZAVRAN_MODULE_PATH);
  place_all(panel, 1);
  run_ticks(state, panel, panel.module().gauges().size());
  ChangingTokens tokens(panel.variables());
  Floor floor(panel);
  std::uint64_t tick = 0, floor_tick = 0;
  const auto [tick_seconds, floor_seconds] = fastest_blocks(
      [&] {
        tokens.step(++tick);
        panel.tick();
      },
      [&] { floor.step(++floor_tick); });
  state.counters["fastest_ns_a_tick"] = tick_seconds * 1e9;
  state.counters["floor_ns_a_tick"] = floor_seconds * 1e9;
  state.counters["tick_x_floor"] = tick_seconds / floor_seconds;
}
BENCHMARK(every_gauge_every_token)->UseRealTime();

// A tick of every gauge at rest: every token held where it stands and every
// needle come to rest, beside its floor, the same needles in a plain loop over
// plain arrays: each its value, one compare and one interpolation, along the
// line its table follows about the value or the one after (both taken from
// its dial once). rest_x_floor, the fastest blocks' ratio.
struct RestingNeedle {
  double value;
  double split;  // below it, the first line
  double from[2], start[2], rate[2];
  double angle = 0;
  // The line dial follows from value on, as its first value, its angle there
  // and its degrees a unit.
  void line(int i, const zavran::panel::Dial& dial, double at) {
    from[i] = at, start[i] = dial.angle(at), rate[i] = dial.angle(at + 1) - start[i];
  }
  void turn() {
    const int i = value < split ? 0 : 1;
    angle = start[i] + (value - from[i]) * rate[i];
  }
};

void at_rest(benchmark::State& state) {
  Panel panel(ZAVRAN_MODULE_PATH);
  place_all(panel, 1);
  ChangingTokens tokens(panel.variables());
  tokens.step(150);
  panel.tick(4000);  // every needle come round within its rate limit
  // The display's needles, in the order the floor found them in the records.
  const Floor dials(panel);
  std::vector<RestingNeedle> needles;
  for (const zavran::panel::DisplayGauge* g : panel.displays())
    for (const zavran::panel::DisplayElement& e : g->elements)
      if (e.kind == zavran::panel::ElementKind::needle) {
        RestingNeedle& n = needles.emplace_back(RestingNeedle{.value = e.value, .split = e.value + 0.5});
        const zavran::panel::Dial& dial = dials.needles.at(needles.size() - 1).dial;
        n.line(0, dial, e.value), n.line(1, dial, n.split);
      }
  const long allocated_before = allocations.load();
  for (auto _ : state) panel.tick();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocations_a_tick"] = static_cast<double>(allocations.load() - allocated_before) / iterations;
  const auto [tick_seconds, floor_seconds] = fastest_blocks([&] { panel.tick(); },
                                                            [&] {
                                                              for (RestingNeedle& n : needles) n.turn();
                                                              benchmark::DoNotOptimize(needles.data());
                                                              benchmark::ClobberMemory();
                                                            });
  state.counters["needles"] = static_cast<double>(needles.size());
  state.counters["gauges_at_rest"] = static_cast<double>(panel.gauges_at_rest());
  state.counters["fastest_ns_a_tick"] = tick_seconds * 1e9;
  state.counters["floor_ns_a_tick"] = floor_seconds * 1e9;
  state.counters["rest_x_floor"] = tick_seconds / floor_seconds;
}
BENCHMARK(at_rest)->UseRealTime();

// The gauge table placed once, ten and a hundred times: ns_a_gauge stays flat.
void placements(benchmark::State& state) {
  Panel panel(ZAVRAN_MODULE_PATH);
  const int copies = static_cast<int>(state.range(0));
  place_all(panel, copies);
  run_ticks(state, panel, panel.module().gauges().size() * static_cast<std::size_t>(copies));
}
BENCHMARK(placements)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
