// One panel tick of the four tachometers: refresh, calibration, rate limit and
// the routines each placed gauge runs.
#include <benchmark/benchmark.h>

#include "panel/core/panel.h"

namespace {

void four_tachometers(benchmark::State& state) {
  zavran::panel::Panel panel(ZAVRAN_MODULE_PATH);
  for (int engine = 1; engine <= 4; ++engine) panel.place("Tachometer " + std::to_string(engine));
  double rpm = 0;
  for (auto _ : state) {
    rpm = rpm > 2800 ? 0 : rpm + 7;  // keeps the needles moving at their rate limit
    for (UINT32 token : {390u, 429u, 468u, 507u}) panel.variables().set_real(token, rpm);
    panel.tick();
  }
  benchmark::DoNotOptimize(panel.display("Tachometer 1").elements[2].turned);
}
BENCHMARK(four_tachometers);

}  // namespace

BENCHMARK_MAIN();
