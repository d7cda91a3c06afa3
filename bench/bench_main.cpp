// The entry every benchmark binary shares: runs the benchmarks in a throw-away
// HOME so nothing touches the user's defaults or desktop state.
#include <benchmark/benchmark.h>

#include "bench/support.h"

int main(int argc, char** argv) {
  velquin::bench::ScratchHome home;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
