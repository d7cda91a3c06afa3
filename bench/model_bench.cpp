// The rule model at 10 to 10,000 rules: lookup, upsert, sort, the JSON
// document both ways, and the store's save and load through the user
// defaults. Each reports its fitted complexity over the four sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support.h"
#include "model/store.h"
#include "platform/foundation/user_defaults.h"

namespace velquin::bench {
namespace {

std::size_t sizeOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// An application without a rule: the lookup walks the whole list.
void BM_ModeFor(benchmark::State& state) {
  const Configuration configuration = sortedConfiguration(sizeOf(state));
  const std::string missing = "com.example.unruled";
  for (auto _ : state) benchmark::DoNotOptimize(configuration.modeFor(missing));
  state.SetComplexityN(state.range(0));
}

// Re-upserting an existing application under another name: every call removes
// one rule and places its replacement, so the list keeps its size and order.
void BM_UpsertRule(benchmark::State& state) {
  const std::size_t n = sizeOf(state);
  Configuration configuration = sortedConfiguration(n);
  const std::vector<std::string> names = applicationNames(512, 7);
  std::size_t step = 0;
  for (auto _ : state) {
    const std::size_t target = (step * 7919) % n;
    configuration.upsertRule(
        Rule{"com.example.app" + std::to_string(target), names[step % names.size()], Mode::traditional});
    ++step;
  }
  if (configuration.rules.size() != n) state.SkipWithError("upsert changed the number of rules");
  state.SetComplexityN(state.range(0));
}

// The first upsert after reading a list stored in another order sorts it all;
// sortRules on a shuffled list is that cost.
void BM_SortRulesShuffled(benchmark::State& state) {
  const std::size_t n = sizeOf(state);
  std::vector<Rule> shuffled = sortedConfiguration(n).rules;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  Configuration configuration;
  for (auto _ : state) {
    state.PauseTiming();
    configuration.rules = shuffled;
    state.ResumeTiming();
    configuration.sortRules();
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(state.range(0));
}

void BM_EncodeJSON(benchmark::State& state) {
  const Configuration configuration = sortedConfiguration(sizeOf(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = configuration.encodeJSON();
    bytes = encoded->size();
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
  state.SetComplexityN(state.range(0));
}

void BM_DecodeJSON(benchmark::State& state) {
  const std::size_t n = sizeOf(state);
  const platform::Data document = sortedConfiguration(n).encodeJSON().value();
  for (auto _ : state) {
    auto decoded = Configuration::decodeJSON(document);
    if (!decoded || decoded->rules.size() != n) {
      state.SkipWithError("the document did not decode");
      break;
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetComplexityN(state.range(0));
}

std::shared_ptr<Store> benchStore() {
  return std::make_shared<Store>(platform::UserDefaults::initWithSuiteName("org.velquin.bench.store"));
}

void BM_StoreSave(benchmark::State& state) {
  const Configuration configuration = sortedConfiguration(sizeOf(state));
  auto store = benchStore();
  for (auto _ : state) {
    if (!store->save(configuration)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
}

void BM_StoreLoad(benchmark::State& state) {
  const std::size_t n = sizeOf(state);
  auto store = benchStore();
  if (!store->save(sortedConfiguration(n))) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto loaded = store->load();
    if (!loaded || loaded->rules.size() != n) {
      state.SkipWithError("the stored configuration did not load");
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.SetComplexityN(state.range(0));
}

// The part of a load that is the user defaults' own: the stored document's
// bytes read back, without decoding them.
void BM_DefaultsReadDocument(benchmark::State& state) {
  const std::size_t n = sizeOf(state);
  auto store = benchStore();
  const platform::Data document = sortedConfiguration(n).encodeJSON().value();
  if (!store->save(sortedConfiguration(n))) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto bytes = store->defaults()->dataForKey(std::string(Store::key));
    if (!bytes || *bytes != document) {
      state.SkipWithError("the stored bytes did not read back");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetComplexityN(state.range(0));
}

#define VELQUIN_RULE_SIZES(bm) \
  BENCHMARK(bm)->RangeMultiplier(10)->Range(10, 10'000)->Unit(benchmark::kMicrosecond)->Complexity()

VELQUIN_RULE_SIZES(BM_ModeFor);
VELQUIN_RULE_SIZES(BM_UpsertRule);
VELQUIN_RULE_SIZES(BM_SortRulesShuffled);
VELQUIN_RULE_SIZES(BM_EncodeJSON);
VELQUIN_RULE_SIZES(BM_DecodeJSON);
VELQUIN_RULE_SIZES(BM_StoreSave);
VELQUIN_RULE_SIZES(BM_StoreLoad);
VELQUIN_RULE_SIZES(BM_DefaultsReadDocument);

}  // namespace
}  // namespace velquin::bench
