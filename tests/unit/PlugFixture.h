#pragma once

// Shared helpers of the plug-in's unit tests: a plug-in instance with counted overrides and a
// stereo block driven directly; the host's side comes from tests/common.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/reference/LiteralPath.h"
#include "kit/plug/Bits.h"
#include "tests/common/HostAudio.h"
#include "tests/common/ParameterChanges.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace trovek_test
{

using testhost::HostAudio;
using testhost::ParameterChanges;

// Drops the creator's reference, which destroys the instance.
struct Releaser
{
  template <typename T>
  void operator()(T* object) const
  {
    object->release();
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Releaser>;

// The plug-in with its overrides counted and a choice of per-frame path; the behaviour is
// TROVEK's own.
class CountingTROVEK : public LiteralTROVEK
{
public:
  CountingTROVEK() = default;

  void Reset() override
  {
    ++resetCalls;
    TROVEK::Reset();
  }
  void OnParamChange(int paramIdx) override
  {
    ++paramChangeCalls;
    lastParamChange = paramIdx;
    TROVEK::OnParamChange(paramIdx);
  }

  int resetCalls = 0;
  int paramChangeCalls = 0;
  int lastParamChange = -100;
};

inline Owned<CountingTROVEK> MakePlug()
{
  return Owned<CountingTROVEK>(new CountingTROVEK);
}

// What a host or editor change does to the plug-in: the value set (clamped), then OnParamChange.
inline void SetStep(TROVEK& plug, int paramIdx, double value)
{
  plug.GetParam(paramIdx)->Set(value);
  plug.OnParamChange(paramIdx);
}

// The plug-in's rate stored and its buffers prepared as a host's processing set-up does.
inline Steinberg::tresult Setup(IPlugVST3& plug, double rate, int maxBlock,
                                Steinberg::int32 sampleSize = Steinberg::Vst::kSample64)
{
  Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, sampleSize, maxBlock, rate};
  return plug.setupProcessing(setup);
}

// ---- Two channels driven straight into ProcessDoubleReplacing ----

struct Stereo
{
  explicit Stereo(int frames)
    : inL(static_cast<size_t>(frames))
    , inR(static_cast<size_t>(frames))
    , outL(static_cast<size_t>(frames))
    , outR(static_cast<size_t>(frames))
  {
  }

  int Frames() const { return static_cast<int>(inL.size()); }

  // One block over frames start .. start + count - 1.
  void Process(TROVEK& plug, int start, int count)
  {
    double* in[2] = {inL.data() + start, inR.data() + start};
    double* out[2] = {outL.data() + start, outR.data() + start};
    plug.ProcessDoubleReplacing(in, out, count);
  }
  void Process(TROVEK& plug) { Process(plug, 0, Frames()); }

  std::vector<double> inL, inR, outL, outR;
};

// Runs `frames` frames of silence in blocks of `block`.
inline void RunSilence(TROVEK& plug, int frames, int block = 512)
{
  Stereo s(block);
  for (int done = 0; done < frames; done += block)
    s.Process(plug, 0, frames - done < block ? frames - done : block);
}

// ---- The processing members, captured to show that something changed none of them ----

struct Members
{
  explicit Members(const TROVEK& p)
  {
    std::memcpy(smoothers, p.smoothers, sizeof smoothers);
    std::memcpy(convertedValue, p.convertedValue, sizeof convertedValue);
    std::memcpy(stepCache, p.stepCache, sizeof stepCache);
    const Biquad* src[6] = {&p.lowLeft, &p.lowRight, &p.midLeft,
                            &p.midRight, &p.highLeft, &p.highRight};
    for (int i = 0; i < 6; ++i)
      filters[i] = *src[i];
  }

  Smooth smoothers[kNumSmoothed];
  double convertedValue[kNumSmoothed];
  double stepCache[kNumCached];
  Biquad filters[6];
};

// Bit-for-bit comparison, naming the first member that differs.
inline const char* FirstDifference(const Members& a, const Members& b)
{
  if (std::memcmp(a.smoothers, b.smoothers, sizeof a.smoothers) != 0)
    return "smoothers";
  if (std::memcmp(a.convertedValue, b.convertedValue, sizeof a.convertedValue) != 0)
    return "convertedValue";
  if (std::memcmp(a.stepCache, b.stepCache, sizeof a.stepCache) != 0)
    return "stepCache";
  static const char* const names[6] = {"lowLeft",  "lowRight", "midLeft",
                                       "midRight", "highLeft", "highRight"};
  for (int i = 0; i < 6; ++i)
    if (std::memcmp(&a.filters[i], &b.filters[i], sizeof(Biquad)) != 0)
      return names[i];
  return nullptr;
}

} // namespace trovek_test
