// The entry every benchmark binary shares: runs the benchmarks in a throw-away
// HOME so nothing touches the user's defaults or desktop state.
#include <benchmark/benchmark.h>

#include "tests/support/home.h"

int main(int argc, char** argv) {
  velquin::testing::TemporaryHome home;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
