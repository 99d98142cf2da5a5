// Cost of the equalizer's audio block: 512-frame stereo blocks at 48000 Hz, straight into
// ProcessDoubleReplacing after the host's initialise and processing set-up, on the literal
// per-frame loop (literal:1) and on the fast one the plug-in ships with (literal:0). "per_frame"
// is the time per frame (seconds, shown with an SI prefix: 1.2u is 1.2 microseconds).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/PerFrame.h"
#include "tests/reference/LiteralPath.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace
{

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

struct Bench
{
  explicit Bench(bool literal)
    : plug(new LiteralTROVEK)
    , inL(kBlock)
    , inR(kBlock)
    , outL(kBlock)
    , outR(kBlock)
  {
    plug->initialize(nullptr);
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample64,
                                       kBlock, kRate};
    plug->setupProcessing(setup);
    plug->UseLiteralPath(literal);
    for (int i = 0; i < kBlock; ++i)
    {
      inL[static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate);
      inR[static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 1250.0 * i / kRate);
    }
  }
  ~Bench()
  {
    plug->terminate();
    plug->release();
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  void SetStep(int paramIdx, double step)
  {
    plug->GetParam(paramIdx)->Set(step);
    plug->OnParamChange(paramIdx);
  }

  void Block()
  {
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    plug->ProcessDoubleReplacing(in, out, kBlock);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }

  LiteralTROVEK* plug;
  std::vector<double> inL, inR, outL, outR;
};

// Non-default settings, then three seconds of audio so every smoother has settled.
void BM_BlockSettled(benchmark::State& state)
{
  Bench b(state.range(0) != 0);
  b.SetStep(kLowGainLeft, 14);
  b.SetStep(kMidGainLeft, 6);
  b.SetStep(kHighGainLeft, 17);
  b.SetStep(kMidFreqLeft, 3);
  b.SetStep(kHighFreqLeft, 2);
  for (int i = 0; i < static_cast<int>(3.0 * kRate) / kBlock; ++i)
    b.Block();
  for (auto _ : state)
    b.Block();
  ReportPerFrame(state, kBlock);
}
BENCHMARK(BM_BlockSettled)->ArgName("literal")->Arg(1)->Arg(0);

// A gain and a frequency whose steps flip every pair of blocks, so both keep gliding.
void BM_BlockGliding(benchmark::State& state)
{
  Bench b(state.range(0) != 0);
  b.SetStep(kMidGainLeft, 6);
  long blocks = 0;
  for (auto _ : state)
  {
    if (blocks % 2 == 0)
    {
      const bool up = (blocks / 2) % 2 == 0;
      b.SetStep(kLowGainLeft, up ? 20 : 0);
      b.SetStep(kMidFreqLeft, up ? 5 : 0);
    }
    ++blocks;
    b.Block();
  }
  ReportPerFrame(state, kBlock);
}
BENCHMARK(BM_BlockGliding)->ArgName("literal")->Arg(1)->Arg(0);

// The plug-in as a host calls it: IAudioProcessor::process with 32-bit host buffers, the
// defaults, settled; blocks of the size given.
void ProcessSettled(benchmark::State& state, int block)
{
  LiteralTROVEK* plug = new LiteralTROVEK;
  plug->initialize(nullptr);
  Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, block,
                                     kRate};
  plug->setupProcessing(setup);
  plug->setActive(true);
  plug->setProcessing(true);
  std::vector<float> in[2] = {std::vector<float>(static_cast<size_t>(block)),
                              std::vector<float>(static_cast<size_t>(block))};
  std::vector<float> out[2] = {std::vector<float>(static_cast<size_t>(block)),
                               std::vector<float>(static_cast<size_t>(block))};
  for (int i = 0; i < block; ++i)
  {
    in[0][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
    in[1][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1250.0 * i / kRate));
  }
  float* inPtrs[2] = {in[0].data(), in[1].data()};
  float* outPtrs[2] = {out[0].data(), out[1].data()};
  Steinberg::Vst::AudioBusBuffers inBus;
  Steinberg::Vst::AudioBusBuffers outBus;
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = inPtrs;
  outBus.channelBuffers32 = outPtrs;
  Steinberg::Vst::ProcessData data;
  data.processMode = Steinberg::Vst::kRealtime;
  data.symbolicSampleSize = Steinberg::Vst::kSample32;
  data.numSamples = block;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  for (long i = 0; i < static_cast<long>(6.0 * kRate) / block; ++i)
    plug->process(data);
  for (auto _ : state)
  {
    plug->process(data);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::DoNotOptimize(out[1].data());
    benchmark::ClobberMemory();
  }
  ReportPerFrame(state, block);
  plug->setProcessing(false);
  plug->setActive(false);
  plug->terminate();
  plug->release();
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("Process/Settled/32", ProcessSettled, 32);
  benchmark::RegisterBenchmark("Process/Settled/512", ProcessSettled, 512);
  return true;
}();

} // namespace

BENCHMARK_MAIN();
