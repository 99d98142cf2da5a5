#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace testhost
{
// What a host hands one process call: a real-time call with one main input and one output bus
// of the same number of channels (none: a call without buses), 32-bit samples for float, 64-bit
// for double. It points at the caller's channels, which must outlive the call; set
// data.inputParameterChanges (and anything else) per call. Never allocates.
template <typename Sample>
struct HostBlock
{
  static_assert(sizeof(Sample) == 4 || sizeof(Sample) == 8, "32-bit or 64-bit samples");
  static constexpr int kMaxChannels = 8;

  HostBlock(Sample* const* inputs, Sample* const* outputs, int channels, int frames)
  {
    if (channels < 0 || channels > kMaxChannels)
    {
      std::fprintf(stderr, "testhost::HostBlock: %d channels\n", channels);
      std::abort();
    }
    for (int c = 0; c < channels; ++c)
    {
      in[c] = inputs[c];
      out[c] = outputs[c];
    }
    inBus.numChannels = outBus.numChannels = channels;
    if constexpr (sizeof(Sample) == 8)
    {
      inBus.channelBuffers64 = in;
      outBus.channelBuffers64 = out;
      data.symbolicSampleSize = Steinberg::Vst::kSample64;
    }
    else
    {
      inBus.channelBuffers32 = in;
      outBus.channelBuffers32 = out;
      data.symbolicSampleSize = Steinberg::Vst::kSample32;
    }
    data.processMode = Steinberg::Vst::kRealtime;
    data.numSamples = frames;
    if (channels > 0)
    {
      data.numInputs = data.numOutputs = 1;
      data.inputs = &inBus;
      data.outputs = &outBus;
    }
  }
  // Two channels.
  HostBlock(Sample* inL, Sample* inR, Sample* outL, Sample* outR, int frames)
    : HostBlock(Pair(inL, inR).p, Pair(outL, outR).p, 2, frames)
  {
  }
  // Frames start .. start + frames - 1 of the caller's channels (one vector per channel).
  HostBlock(std::vector<std::vector<Sample>>& inputs, std::vector<std::vector<Sample>>& outputs,
            int start, int frames)
    : HostBlock(Offset(inputs, start).p, Offset(outputs, start).p,
                static_cast<int>(inputs.size()), frames)
  {
  }

  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  Sample* in[kMaxChannels] = {};
  Sample* out[kMaxChannels] = {};
  Steinberg::Vst::AudioBusBuffers inBus;
  Steinberg::Vst::AudioBusBuffers outBus;
  Steinberg::Vst::ProcessData data;

private:
  struct Pointers
  {
    Sample* p[kMaxChannels] = {};
  };
  static Pointers Pair(Sample* a, Sample* b) { return {{a, b}}; }
  static Pointers Offset(std::vector<std::vector<Sample>>& channels, int start)
  {
    Pointers pointers;
    for (size_t c = 0; c < channels.size() && c < kMaxChannels; ++c)
      pointers.p[c] = channels[c].data() + start;
    return pointers;
  }
};
} // namespace testhost
