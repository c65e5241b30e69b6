// The long value soak, run by hand (tests/support/value_soak.h; make test runs a short
// one): four million random value vectors through every gauge, extremes and
// non-finite values among them, each checked as the test checks it. The run
// fails (and prints each fault) when any gauge shows an unsound state.
//
//   build/native/benchmarks/value_soak [--benchmark_filter=...]
//
// Counters: vectors (run in all), faults (0 for a sound module), and the rate.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "tests/support/value_soak.h"

namespace {

constexpr std::size_t vectors = 4'000'000;
constexpr std::size_t batch = 10'000;

void BM_ValueSoak(benchmark::State& state) {
  zavran::panel::Panel panel(ZAVRAN_MODULE_PATH);
  zavran::soak::place_every_gauge(panel);
  zavran::soak::Soak soak(panel, static_cast<std::uint64_t>(state.range(0)));
  std::size_t faults = 0;
  for (auto _ : state) {
    for (const std::string& fault : soak.run(batch)) {
      std::fprintf(stderr, "value_soak: %s\n", fault.c_str());
      ++faults;
    }
  }
  state.counters["vectors"] = static_cast<double>(soak.rounds_run());
  state.counters["faults"] = static_cast<double>(faults);
  state.counters["vectors_per_second"] =
      benchmark::Counter(static_cast<double>(soak.rounds_run()), benchmark::Counter::kIsRate);
  if (faults) state.SkipWithError("gauges showed unsound states (printed above)");
}
// Each seed its own four million vectors.
BENCHMARK(BM_ValueSoak)->Arg(20261224)->Iterations(vectors / batch)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
