// The audio block's literal per-frame path against the fast one, side by side: 512-frame stereo
// blocks at 48000 Hz straight into ProcessDoubleReplacing. "per_frame" is the time per frame
// (seconds with an SI prefix: 12n is 12 nanoseconds). The two paths give the same bits, so each
// case reaches its starting state on the fast path and then measures the path it names.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/PerFrame.h"
#include "tests/reference/LiteralPath.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace
{

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

class Rig
{
public:
  Rig()
    : mPlug(new LiteralTROVEK)
    , mInL(kBlock)
    , mInR(kBlock)
    , mOutL(kBlock)
    , mOutR(kBlock)
  {
    mPlug->initialize(nullptr);
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample64,
                                       kBlock, kRate};
    mPlug->setupProcessing(setup);
    for (int i = 0; i < kBlock; ++i)
    {
      mInL[static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate);
      mInR[static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 1250.0 * i / kRate);
    }
  }
  ~Rig()
  {
    mPlug->terminate();
    mPlug->release();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // What a host or editor change does: the value, then OnParamChange.
  void SetStep(int paramIdx, double step)
  {
    mPlug->GetParam(paramIdx)->Set(step);
    mPlug->OnParamChange(paramIdx);
  }

  void UseLiteralPath(bool literal) { mPlug->UseLiteralPath(literal); }

  void Block()
  {
    double* in[2] = {mInL.data(), mInR.data()};
    double* out[2] = {mOutL.data(), mOutR.data()};
    mPlug->ProcessDoubleReplacing(in, out, kBlock);
    benchmark::DoNotOptimize(mOutL.data());
    benchmark::DoNotOptimize(mOutR.data());
    benchmark::ClobberMemory();
  }

  // The measured blocks, on the path the case names, one per iteration.
  void Measure(benchmark::State& state, bool literal)
  {
    UseLiteralPath(literal);
    for (auto _ : state)
      Block();
    ReportPerFrame(state, kBlock);
  }

  // Whole blocks covering `seconds` of audio.
  void Run(double seconds)
  {
    for (long i = 0; i < static_cast<long>(seconds * kRate) / kBlock; ++i)
      Block();
  }

  // The smoothers moved on as `seconds` of audio would move them (each stops where a step no
  // longer changes it), without the audio: minutes of decay in a moment.
  void AgeSmoothers(double seconds)
  {
    const long steps = static_cast<long>(seconds * kRate);
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      Smooth& s = mPlug->smoothers[k];
      const double v = mPlug->convertedValue[k];
      double target = v;
      if (k == kMidGainLeft || k == kMidGainRight)
        target = v * 1.65;
      else if (k == kHighGainLeft || k == kHighGainRight)
        target = v / 1.1;
      else if (k == kOutputLeft || k == kOutputRight)
        target = std::pow(10.0, v / 20.0);
      for (long i = 0; i < steps; ++i)
      {
        const double before = s.z;
        if (s.process(target) == before)
          break;
      }
    }
  }

private:
  LiteralTROVEK* mPlug;
  std::vector<double> mInL, mInR, mOutL, mOutR;
};

// Six seconds of audio bring every smoother to the value that it then keeps.
constexpr double kSettle = 6.0;

void DefaultsSettled(benchmark::State& state, bool literal)
{
  Rig rig;
  rig.Run(kSettle);
  rig.Measure(state, literal);
}

// Every gain, frequency and output gain off its default, the two lanes unlinked and different.
void EverythingMovedSettled(benchmark::State& state, bool literal)
{
  Rig rig;
  rig.SetStep(kLink, 1);
  const double steps[kNumSmoothed] = {14, 4, 6, 16, 17, 3, 3, 5, 3, 1, 2, 4, 12, 8};
  for (int k = 0; k < kNumSmoothed; ++k)
    rig.SetStep(k, steps[k]);
  rig.Run(kSettle);
  rig.Measure(state, literal);
}

// The left low gain to +6 dB and back to 0 dB, then measured from 30 s after the return. Its
// smoother is then still decaying toward zero (about 1e-81), far from settled; the run is held
// to two seconds of audio so that every path measures the same stretch.
constexpr int kGainBackBlocks = static_cast<int>(2.0 * kRate) / kBlock;

void GainBackTo0dB30sLater(benchmark::State& state, bool literal)
{
  Rig rig;
  rig.SetStep(kLowGainLeft, 20);
  rig.Run(kSettle);
  rig.SetStep(kLowGainLeft, 10);
  rig.Run(30.0);
  rig.Measure(state, literal);
}

// The same return to 0 dB measured from 115 s after it: the smoother has decayed into subnormal
// doubles (from about 113 s on) and reaches its last value some 4 s later; held to one second.
// The first second after the return runs as audio, the rest of the decay is aged directly.
constexpr int kSubnormalBlocks = static_cast<int>(kRate) / kBlock;

void GainBackTo0dB115sLater(benchmark::State& state, bool literal)
{
  Rig rig;
  rig.SetStep(kLowGainLeft, 20);
  rig.Run(kSettle);
  rig.SetStep(kLowGainLeft, 10);
  rig.Run(1.0);
  rig.AgeSmoothers(114.0);
  rig.Measure(state, literal);
}

// Every gain and frequency of both lanes flips between its extremes every pair of blocks, so all
// six bands re-design at every frame. With the link engaged (its default) the lanes move alike;
// unlinked, the right lane's steps lie one below the left's, so each lane designs its own.
void EverythingGlidingWith(benchmark::State& state, bool literal, bool linked)
{
  Rig rig;
  if (!linked)
    rig.SetStep(kLink, 1);
  rig.UseLiteralPath(literal);
  long blocks = 0;
  for (auto _ : state)
  {
    if (blocks % 2 == 0)
    {
      const bool up = (blocks / 2) % 2 == 0;
      const int right = linked ? 0 : 1;
      for (int k = kLowGainLeft; k <= kHighGainRight; ++k)
        rig.SetStep(k, up ? 20 - right * (k % 2) : right * (k % 2));
      for (int k = kLowFreqLeft; k <= kHighFreqRight; ++k)
        rig.SetStep(k, up ? 5 - right * (k % 2) : right * (k % 2));
    }
    ++blocks;
    rig.Block();
  }
  ReportPerFrame(state, kBlock);
}

void EverythingGliding(benchmark::State& state, bool literal)
{
  EverythingGlidingWith(state, literal, true);
}

void EverythingGlidingUnlinked(benchmark::State& state, bool literal)
{
  EverythingGlidingWith(state, literal, false);
}

// The left low gain steps to +3 dB with the link engaged, so the right one follows: the first
// two seconds of the glide.
constexpr int kTwoSecondBlocks = static_cast<int>(2.0 * kRate) / kBlock;

void OneGainGliding(benchmark::State& state, bool literal)
{
  Rig rig;
  rig.Run(kSettle);
  rig.SetStep(kLowGainLeft, 16);
  rig.Measure(state, literal);
}

// A gain back from +3 dB to 0 dB: the twenty seconds after the return, or the seventeen from
// three seconds after it on.
constexpr int kReturnBlocks = static_cast<int>(20.0 * kRate) / kBlock;
constexpr int kReturnLaterBlocks = static_cast<int>(17.0 * kRate) / kBlock;

void ReturnTo0dB(benchmark::State& state, bool literal, double measuredAfter)
{
  Rig rig;
  rig.SetStep(kLowGainLeft, 16);
  rig.Run(kSettle);
  rig.SetStep(kLowGainLeft, 10);
  rig.Run(measuredAfter);
  rig.Measure(state, literal);
}

void ReturnTo0dBNow(benchmark::State& state, bool literal)
{
  ReturnTo0dB(state, literal, 0.0);
}

void ReturnTo0dB3sLater(benchmark::State& state, bool literal)
{
  ReturnTo0dB(state, literal, 3.0);
}

const bool kRegistered = [] {
  const struct
  {
    const char* name;
    void (*fn)(benchmark::State&, bool);
    int iterations; // 0: Google Benchmark's choice
  } cases[] = {
    {"DefaultsSettled", DefaultsSettled, 0},
    {"EverythingMovedSettled", EverythingMovedSettled, 0},
    {"GainBackTo0dB30sLater", GainBackTo0dB30sLater, kGainBackBlocks},
    {"GainBackTo0dB115sLater", GainBackTo0dB115sLater, kSubnormalBlocks},
    {"EverythingGliding", EverythingGliding, 0},
    {"EverythingGlidingUnlinked", EverythingGlidingUnlinked, 0},
    {"OneGainGliding", OneGainGliding, kTwoSecondBlocks},
    {"ReturnTo0dB", ReturnTo0dBNow, kReturnBlocks},
    {"ReturnTo0dB3sLater", ReturnTo0dB3sLater, kReturnLaterBlocks},
  };
  for (const auto& c : cases)
  {
    for (const bool literal : {true, false})
    {
      const std::string name = std::string("FastPath/") + c.name + (literal ? "/literal" : "/fast");
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), c.fn, literal);
      if (c.iterations > 0)
        b->Iterations(c.iterations);
    }
  }
  return true;
}();

} // namespace
