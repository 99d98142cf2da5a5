#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"

// What a host hands one process call for a stereo main input and output bus: 32-bit samples for
// float, 64-bit for double. Points at the caller's channels, which must outlive the call; set
// data.numSamples and data.inputParameterChanges per block.
template <typename Sample>
struct HostBlock
{
  static_assert(sizeof(Sample) == 4 || sizeof(Sample) == 8, "32-bit or 64-bit samples");

  HostBlock(Sample* inL, Sample* inR, Sample* outL, Sample* outR, int frames)
    : in{inL, inR}
    , out{outL, outR}
  {
    inBus.numChannels = outBus.numChannels = 2;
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
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }

  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  Sample* in[2];
  Sample* out[2];
  Steinberg::Vst::AudioBusBuffers inBus;
  Steinberg::Vst::AudioBusBuffers outBus;
  Steinberg::Vst::ProcessData data;
};
