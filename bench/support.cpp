/*
 * Generates repeatable name and rule lists for benchmarks and measures their results.
 * sortedConfiguration takes its rules from syntheticRules at the default seed, which in turn takes
 * names from applicationNames. Each call seeds its own generator, so nothing is shared, but adding
 * or reordering a draw changes the names that follow.
 */
#include "bench/support.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

namespace velquin::bench {

namespace {

constexpr std::array<std::string_view, 24> kSyllables = {
    "ca", "lo", "ri", "ven", "tor", "ma", "xi", "bel", "no", "sa", "quin", "de",
    "fra", "mo", "lu", "pex", "ta", "zor", "ke", "van", "si", "dru", "el", "op"};
constexpr std::array<std::string_view, 8> kSuffixes = {"", "", "", " Pro", " Studio", " Lite", " Editor", " 浏览器"};
constexpr std::array<std::string_view, 16> kHanzi = {"微", "信", "钉", "飞", "书", "网", "易", "云",
                                                     "音", "乐", "腾", "讯", "会", "议", "百", "度"};

}  // namespace

std::vector<std::string> applicationNames(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  // Both bounds are inclusive; size must not be zero, or size - 1 wraps round.
  auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t kind = pick(24);
    std::string name;
    if (kind < 4) {
      for (std::size_t n = 2 + pick(3); n > 0; --n) name += kHanzi[pick(kHanzi.size())];
    } else if (kind == 4 && !names.empty()) {
      // The first name has nothing to copy, so kind 4 then falls through to the syllables.
      name = names[pick(names.size())];  // the same application name twice
    } else {
      for (std::size_t n = 2 + pick(3); n > 0; --n) name += kSyllables[pick(kSyllables.size())];
      // Works because every syllable starts with a lowercase ASCII letter: "ca" becomes "Ca".
      if (kind < 18) name[0] = static_cast<char>(name[0] - 'a' + 'A');
      // Replaces one byte with the three UTF-8 bytes of the full-width letter.
      if (kind == 5) name.replace(0, 1, "\uff21");  // a full-width first letter
      name += kSuffixes[pick(kSuffixes.size())];
      if (kind >= 14) {
        name += ' ';
        name += std::to_string(1 + pick(30));
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<Rule> syntheticRules(std::size_t count, unsigned seed) {
  std::vector<std::string> names = applicationNames(count, seed);
  std::vector<Rule> rules;
  rules.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The index keeps identifiers distinct even where names repeat.
    rules.push_back(Rule{"com.example.app" + std::to_string(i), std::move(names[i]),
                         i % 3 == 0 ? Mode::traditional : Mode::simplified});
  }
  return rules;
}

Configuration sortedConfiguration(std::size_t count) {
  Configuration configuration;
  configuration.rules = syntheticRules(count);
  configuration.sortRules();
  return configuration;
}

std::size_t decodedBytes(const Configuration& configuration) {
  auto heap = [](const std::string& text) {
    // An empty string's capacity is the inline buffer; anything larger is on the heap, plus one
    // byte for the terminator.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
  };
  std::size_t bytes = configuration.rules.capacity() * sizeof(Rule) + heap(configuration.simplifiedID) +
                      heap(configuration.traditionalID);
  for (const Rule& rule : configuration.rules) bytes += heap(rule.bundleID) + heap(rule.name);
  return bytes;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Adding 0.5 before truncating rounds to nearest: 200 samples at 0.99 give 197.51, index 197. p
  // must not be negative.
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

}  // namespace velquin::bench
