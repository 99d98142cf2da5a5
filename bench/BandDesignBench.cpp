// The six band designs of the audio block while gains and frequencies glide, FastBand::Set frame
// by frame against BandDesigner in runs of 128 frames, side by side: one second of glide after a
// step change at 48000 Hz (the mid and high bands designed at twice the rate), from the step on.
// "per_band_frame" is the time per band and frame (seconds with an SI prefix: 12n is 12
// nanoseconds). "Seam" times only the library sines, cosines and powers of ten that the batch
// takes for the same glide, back to back, per band and frame of the glide: the part of the
// batch's time that vector versions of them would speed up.
//
// GainGlide: every gain 0 -> +3 dB (step 10 -> 16), frequencies held at step 2.
// FreqGlide: every frequency step 0 -> 5, gains held at +3 dB.
// Mixed: both at once.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Coeffs/Smooth.h"
#include "TROVEK/BandDesigner.h"
#include "TROVEK/FastBand.h"
#include "TROVEK/StepTables.h"

namespace
{

constexpr double kRate = 48000.0;
constexpr int kFrames = 48000;
constexpr int kRun = 128;
constexpr int kBands = 6;

// A band as the block runs it: type, Q, design rate, its tables and how the block turns a gain
// step's value into its smoother's target.
struct BandSpec
{
  uint32_t type;
  float q;
  float rate;
  const double* gains;
  const double* freqs;

  double GainTarget(int step) const
  {
    if (type == kPeak)
      return gains[step] * 1.65;
    if (type == kHighShelf)
      return gains[step] / 1.1;
    return gains[step];
  }
};

// The six bands, two lanes of each; the mid Q is that of a gain step of +3 dB.
constexpr float kLowRate = static_cast<float>(kRate);
constexpr float kHighRate = static_cast<float>(kRate + kRate);
const BandSpec kSpecs[kBands] = {
  {kLowShelf, 0.3f, kLowRate, StepTables::gainTable, StepTables::lowFreqTable},
  {kLowShelf, 0.3f, kLowRate, StepTables::gainTable, StepTables::lowFreqTable},
  {kPeak, 0.2f, kHighRate, StepTables::midGainTable, StepTables::midFreqTable},
  {kPeak, 0.2f, kHighRate, StepTables::midGainTable, StepTables::midFreqTable},
  {kHighShelf, 0.3f, kHighRate, StepTables::gainTable, StepTables::highFreqTable},
  {kHighShelf, 0.3f, kHighRate, StepTables::gainTable, StepTables::highFreqTable},
};

enum Case
{
  kGainGlide,
  kFreqGlide,
  kMixed
};

// Each band's gains and frequencies over the glide, and its design held before the step. They
// are stored run by run (each run's gains and frequencies of all bands together), the order in
// which both ways read them, as a block would step its smoothers into them.
struct Glide
{
  std::vector<float> data;
  FastBand before[kBands];

  static size_t At(int band, int i)
  {
    return (static_cast<size_t>(i / kRun) * kBands + static_cast<size_t>(band)) * 2 * kRun +
           static_cast<size_t>(i % kRun);
  }
  const float* Gains(int band, int i) const { return &data[At(band, i)]; }
  const float* Freqs(int band, int i) const { return &data[At(band, i) + kRun]; }

  explicit Glide(Case c) : data(static_cast<size_t>(kFrames) * kBands * 2)
  {
    const int gFrom = c == kFreqGlide ? 16 : 10;
    const int gTo = 16;
    const int fFrom = c == kGainGlide ? 2 : 0;
    const int fTo = c == kGainGlide ? 2 : 5;
    const double b = std::exp((1.0 / kRate) * -6.283185307179586);
    for (int k = 0; k < kBands; ++k)
    {
      const BandSpec& s = kSpecs[k];
      Smooth gs{1.0 - b, b, s.GainTarget(gFrom)};
      Smooth fs{1.0 - b, b, s.freqs[fFrom]};
      before[k].Set(s.type, static_cast<float>(gs.z), s.q, s.rate, static_cast<float>(fs.z));
      for (int i = 0; i < kFrames; ++i)
      {
        data[At(k, i)] = static_cast<float>(gs.process(s.GainTarget(gTo)));
        data[At(k, i) + kRun] = static_cast<float>(fs.process(s.freqs[fTo]));
      }
    }
  }
};

void ReportPerBandFrame(benchmark::State& state)
{
  state.counters["per_band_frame"] =
    benchmark::Counter(static_cast<double>(kFrames) * kBands,
                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The frame loop's way: every band set at every frame, the quotients read when it re-designed.
void FastBandSet(benchmark::State& state, Case c)
{
  const Glide glide(c);
  for (auto _ : state)
  {
    FastBand bands[kBands];
    for (int k = 0; k < kBands; ++k)
      bands[k] = glide.before[k];
    for (int i = 0; i < kFrames; ++i)
      for (int k = 0; k < kBands; ++k)
      {
        const BandSpec& s = kSpecs[k];
        if (bands[k].Set(s.type, *glide.Gains(k, i), s.q, s.rate, *glide.Freqs(k, i)))
          benchmark::DoNotOptimize(bands[k].Quotients()[0]);
      }
    benchmark::ClobberMemory();
  }
  ReportPerBandFrame(state);
}

// Runs of kRun frames, each band's run designed at once.
void Batch(benchmark::State& state, Case c)
{
  const Glide glide(c);
  BandDesigner designer;
  int frames[kRun + 4];
  float quotients[5][kRun + 4];
  const BandDesigner::Changes changes = {
    frames, {quotients[0], quotients[1], quotients[2], quotients[3], quotients[4]}};
  for (auto _ : state)
  {
    FastBand bands[kBands];
    for (int k = 0; k < kBands; ++k)
      bands[k] = glide.before[k];
    for (int start = 0; start < kFrames; start += kRun)
      for (int k = 0; k < kBands; ++k)
      {
        const BandSpec& s = kSpecs[k];
        const int count = designer.Run(bands[k], s.type, s.q, s.rate, glide.Gains(k, start),
                                       glide.Freqs(k, start), kRun, changes);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(quotients[0][0]);
      }
    benchmark::ClobberMemory();
  }
  ReportPerBandFrame(state);
}

// The batch's library calls for the glide, found as it finds them run by run: a power for each
// frame whose g/40 moves (the unity range's gains counting as an exponent of 0 and not moving
// among themselves), a sine and a cosine for each frame whose w0 moves, and for the kept w0 in
// a run whose A moves before its first new w0.
struct SeamInputs
{
  std::vector<float> exponents;
  std::vector<float> w0s;

  explicit SeamInputs(const Glide& glide)
  {
    const auto unity = [](float g) {
      return g >= BandDesigner::kUnityLow && g <= BandDesigner::kUnityHigh;
    };
    for (int k = 0; k < kBands; ++k)
    {
      const BandSpec& s = kSpecs[k];
      Biquad kept;
      glide.before[k].Store(kept);
      bool wasUnity = unity(kept.ampdB);
      uint32_t e = wasUnity ? 0u : Bits(kept.ampdB / 40.0f);
      uint32_t a = Bits(kept.A);
      float w = kept.w0;
      for (int start = 0; start < kFrames; start += kRun)
      {
        bool w0Moved = false;
        bool keptCos = false;
        for (int i = start; i < start + kRun; ++i)
        {
          const float gi = *glide.Gains(k, i);
          const bool isUnity = unity(gi);
          const float ei = isUnity ? 0.0f : gi / 40.0f;
          if (Bits(ei) != e && !(isUnity && wasUnity))
          {
            exponents.push_back(ei);
            const uint32_t ai = Bits(::powf(10.0f, ei));
            keptCos = keptCos || (ai != a && !w0Moved);
            a = ai;
          }
          e = Bits(ei);
          wasUnity = isUnity;
          const float wi = (*glide.Freqs(k, i) * 6.2831855f) / s.rate;
          if (Bits(wi) != Bits(w))
          {
            w0s.push_back(wi);
            w0Moved = true;
          }
          w = wi;
        }
        if (keptCos)
          w0s.push_back(w);
      }
    }
  }
};

void Seam(benchmark::State& state, Case c)
{
  const Glide glide(c);
  const SeamInputs in(glide);
  std::vector<float> out(in.exponents.size() + 2 * in.w0s.size() + 1);
  for (auto _ : state)
  {
    size_t o = 0;
    for (float e : in.exponents)
      out[o++] = ::powf(10.0f, e);
    for (float w : in.w0s)
    {
      out[o++] = ::sinf(w);
      out[o++] = ::cosf(w);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["powers"] = static_cast<double>(in.exponents.size());
  state.counters["sincos"] = static_cast<double>(in.w0s.size());
  ReportPerBandFrame(state);
}

const bool kRegistered = [] {
  const struct
  {
    const char* name;
    Case c;
  } cases[] = {{"GainGlide", kGainGlide}, {"FreqGlide", kFreqGlide}, {"Mixed", kMixed}};
  const struct
  {
    const char* name;
    void (*fn)(benchmark::State&, Case);
  } ways[] = {{"FastBandSet", FastBandSet}, {"Batch", Batch}, {"Seam", Seam}};
  for (const auto& c : cases)
    for (const auto& w : ways)
    {
      const std::string name = std::string("BandDesign/") + w.name + "/" + c.name;
      benchmark::RegisterBenchmark(name.c_str(), w.fn, c.c);
    }
  return true;
}();

} // namespace
