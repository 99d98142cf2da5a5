// The floor that the equalizer's cost is measured against: two channels of three fixed float
// biquads each (low shelf, peak, high shelf), direct form I with normalised coefficients, on the
// same input and blocks as the plug-in's cases (48000 Hz; 512-frame blocks, and 32-frame ones
// as a low-latency host sends them). "per_frame" is the time per frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "TROVEK/NewBiquad.h"
#include "bench/PerFrame.h"

namespace
{
constexpr double kRate = 48000.0;

// One normalised section with the two channels' histories.
struct PlainBiquad
{
  explicit PlainBiquad(const Biquad& design)
    : b0(design.b0 / design.a0)
    , b1(design.b1 / design.a0)
    , b2(design.b2 / design.a0)
    , a1(design.a1 / design.a0)
    , a2(design.a2 / design.a0)
  {
  }

  float Process(float x, int ch)
  {
    const float y = b0 * x + b1 * x1[ch] + b2 * x2[ch] - a1 * y1[ch] - a2 * y2[ch];
    x2[ch] = x1[ch];
    x1[ch] = x;
    y2[ch] = y1[ch];
    y1[ch] = y;
    return y;
  }

  float b0, b1, b2, a1, a2;
  float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
};

Biquad Design(uint32_t type, float freq, float q, float gain)
{
  Biquad b;
  b.type = type;
  b.setAmpdB(gain);
  b.setQ(q);
  b.setFs(static_cast<float>(kRate));
  b.setFreq(freq);
  return b;
}

void SixFloatBiquads(benchmark::State& state, int block)
{
  PlainBiquad bands[3] = {PlainBiquad(Design(kLowShelf, 120.0f, 0.3f, 3.0f)),
                          PlainBiquad(Design(kPeak, 2000.0f, 0.2f, 3.0f)),
                          PlainBiquad(Design(kHighShelf, 8000.0f, 0.3f, 3.0f))};
  std::vector<double> in[2] = {std::vector<double>(static_cast<size_t>(block)),
                               std::vector<double>(static_cast<size_t>(block))};
  std::vector<double> out[2] = {std::vector<double>(static_cast<size_t>(block)),
                                std::vector<double>(static_cast<size_t>(block))};
  for (int i = 0; i < block; ++i)
  {
    in[0][static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate);
    in[1][static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 1250.0 * i / kRate);
  }
  for (auto _ : state)
  {
    for (int c = 0; c < 2; ++c)
    {
      const double* src = in[c].data();
      double* dst = out[c].data();
      for (int i = 0; i < block; ++i)
      {
        float x = static_cast<float>(src[i]);
        for (PlainBiquad& band : bands)
          x = band.Process(x, c);
        dst[i] = x;
      }
    }
    benchmark::DoNotOptimize(out[0].data());
    benchmark::DoNotOptimize(out[1].data());
    benchmark::ClobberMemory();
  }
  ReportPerFrame(state, block);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("Floor/SixFloatBiquads", SixFloatBiquads, 512);
  benchmark::RegisterBenchmark("Floor/SixFloatBiquads/32", SixFloatBiquads, 32);
  return true;
}();
} // namespace
