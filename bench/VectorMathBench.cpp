// VectorMath's sinf/cosf and powf(10, x) at each width against the library calls, side by side:
// 512 values per call, as a knob glide gives them (w0 of 20 Hz to 20 kHz at 48000 Hz, log-spaced;
// gains of -40 dB to +10 dB over 40). "per_value" is the time per value (for SinCos, one sine and
// one cosine; seconds with an SI prefix: 12n is 12 nanoseconds). SinCos/library is the library
// width, whose sinf and cosf of one value the compiler makes a single sincosf call;
// SinCos/library_separate calls sinf and cosf apart, as the filter designs do. LoadCheck is the
// check that VectorMath runs at first use, for one width.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "TROVEK/VectorMath.h"

namespace
{

using VectorMath::Width;

constexpr int kCount = 512;

void ReportPerValue(benchmark::State& state)
{
  state.counters["per_value"] = benchmark::Counter(
    kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

std::vector<float> GlideW0()
{
  std::vector<float> w(kCount);
  for (int i = 0; i < kCount; ++i)
  {
    const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / (kCount - 1));
    w[static_cast<size_t>(i)] = (f * 6.2831855f) / 48000.0f;
  }
  return w;
}

void SinCos(benchmark::State& state, Width width)
{
  if (!VectorMath::Supported(width))
  {
    state.SkipWithError("this CPU does not run the width");
    return;
  }
  const std::vector<float> w = GlideW0();
  std::vector<float> s(kCount), c(kCount);
  for (auto _ : state)
  {
    VectorMath::SinCosWith(width, w.data(), s.data(), c.data(), kCount);
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  ReportPerValue(state);
}

void SinCosSeparate(benchmark::State& state)
{
  const std::vector<float> w = GlideW0();
  std::vector<float> s(kCount), c(kCount);
  for (auto _ : state)
  {
    for (int i = 0; i < kCount; ++i)
      s[static_cast<size_t>(i)] = sinf(w[static_cast<size_t>(i)]);
    benchmark::ClobberMemory();
    for (int i = 0; i < kCount; ++i)
      c[static_cast<size_t>(i)] = cosf(w[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  ReportPerValue(state);
}

void Pow10(benchmark::State& state, Width width)
{
  if (!VectorMath::Supported(width))
  {
    state.SkipWithError("this CPU does not run the width");
    return;
  }
  std::vector<float> e(kCount), p(kCount);
  for (int i = 0; i < kCount; ++i)
    e[static_cast<size_t>(i)] = (-40.0f + 50.0f * static_cast<float>(i) / (kCount - 1)) / 40.0f;
  for (auto _ : state)
  {
    VectorMath::Pow10With(width, e.data(), p.data(), kCount);
    benchmark::DoNotOptimize(p.data());
    benchmark::ClobberMemory();
  }
  ReportPerValue(state);
}

float LibraryPow10(float e) { return powf(10.0f, e); }

void LoadCheck(benchmark::State& state, Width width)
{
  if (!VectorMath::Supported(width))
  {
    state.SkipWithError("this CPU does not run the width");
    return;
  }
  const VectorMath::Reference library = {sinf, cosf, LibraryPow10};
  for (auto _ : state)
    benchmark::DoNotOptimize(VectorMath::Matches(width, library));
}

const bool kRegistered = [] {
  const struct
  {
    const char* name;
    void (*fn)(benchmark::State&, Width);
  } functions[] = {{"SinCos", SinCos}, {"Pow10", Pow10}};
  const struct
  {
    const char* name;
    Width width;
  } widths[] = {{"library", Width::kLibrary}, {"sse2", Width::kSse2}, {"avx2", Width::kAvx2}};
  for (const auto& f : functions)
  {
    for (const auto& w : widths)
      benchmark::RegisterBenchmark(
        (std::string("VectorMath/") + f.name + "/" + w.name).c_str(), f.fn, w.width);
    if (f.fn == SinCos)
      benchmark::RegisterBenchmark("VectorMath/SinCos/library_separate", SinCosSeparate);
  }
  for (const auto& w : widths)
    if (w.width != Width::kLibrary)
      benchmark::RegisterBenchmark((std::string("VectorMath/LoadCheck/") + w.name).c_str(),
                                   LoadCheck, w.width);
  return true;
}();

} // namespace
