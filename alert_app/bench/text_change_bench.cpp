// SPDX-License-Identifier: GPL-3.0-or-later
// The detector's comparison on long texts, next to the floor it should cost: one prefix
// comparison of the same length, and, for contrast, what copying the text would add.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "TextChangeCheck.h"

namespace {

std::u16string makeText(std::size_t units) {
  std::u16string text;
  text.reserve(units + 1);
  const std::u16string words = u"the quick brown fox jumps over the lazy dog ";
  while (text.size() < units) text += words;
  text.resize(units);
  return text;
}

// Typing on at the end of the text: the whole recorded text is compared.
void BM_Comparison(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::u16string recorded = makeText(units);
  const std::u16string current = recorded + u"x";
  const std::u16string_view view = current;
  for (auto _ : state) {
    bool changed = textBeforeCaretChanged(&view, recorded, {units, 0});
    benchmark::DoNotOptimize(changed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units * sizeof(char16_t)));
}

// The floor: one comparison of two prefixes of that length, at memory speed.
void BM_PrefixCompareFloor(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::u16string recorded = makeText(units);
  const std::u16string current = recorded + u"x";
  for (auto _ : state) {
    bool equal = std::memcmp(current.data(), recorded.data(), units * sizeof(char16_t)) == 0;
    benchmark::DoNotOptimize(equal);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units * sizeof(char16_t)));
}

// For contrast: the same comparison after copying both prefixes, as a naive version would.
void BM_CopyingComparison(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::u16string recorded = makeText(units);
  const std::u16string current = recorded + u"x";
  for (auto _ : state) {
    std::u16string a = current.substr(0, units);
    std::u16string b = recorded.substr(0, units);
    bool equal = std::memcmp(a.data(), b.data(), units * sizeof(char16_t)) == 0;
    benchmark::DoNotOptimize(equal);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units * sizeof(char16_t)));
}

BENCHMARK(BM_Comparison)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_PrefixCompareFloor)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_CopyingComparison)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
