#pragma once

#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tests/common/HostBlock.h"

namespace testhost
{
// A host's audio buffers: one input and one output bus of `channels` channels, `frames` frames
// each, 32-bit samples for float, 64-bit for double. Allocates only when made (or copied).
template <typename Sample>
struct HostAudio
{
  HostAudio(int channels, int frames)
    : in(static_cast<size_t>(channels), std::vector<Sample>(static_cast<size_t>(frames)))
    , out(static_cast<size_t>(channels), std::vector<Sample>(static_cast<size_t>(frames)))
  {
  }

  // One process call of `frames` frames starting at frame `start` of the buffers, with changes
  // (may be null) as its input parameter changes; the call's answer.
  Steinberg::tresult Process(Steinberg::Vst::IAudioProcessor& plug, int start, int frames,
                             Steinberg::Vst::IParameterChanges* changes = nullptr)
  {
    HostBlock<Sample> block(in, out, start, frames);
    block.data.inputParameterChanges = changes;
    return plug.process(block.data);
  }

  std::vector<std::vector<Sample>> in;
  std::vector<std::vector<Sample>> out;
};
} // namespace testhost
