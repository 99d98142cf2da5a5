#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tests/fuzz/Invariants.h"
#include "tests/common/HostBlock.h"

namespace fuzz_check
{

// Whether every sample of the channels is a finite number.
template <typename Sample>
bool AllFinite(const std::vector<Sample>* channels, int count)
{
  for (int c = 0; c < count; ++c)
    for (Sample v : channels[c])
      if (!std::isfinite(v))
        return false;
  return true;
}

// The output of one process call, 32-bit or 64-bit, in the buffers out[0 .. channels) of frames
// samples each, which held finite numbers before the call; the plug-in wrote channels
// 0 .. processed. When every input sample was finite, every output sample must be: a bypass
// passes finite input through, the processed path gives finite numbers, and the conversion to
// 32 bits must not overflow. With any other input, each written channel that neither the host
// bypass nor the channel's own bypass switch passed through must still be finite: the processed
// path flushes what is not.
template <typename Sample>
void CheckOutput(IPlugVST3& plug, bool finiteInput, Sample* const* out, int channels,
                 int processed, size_t frames)
{
  for (int c = 0; c < channels; ++c)
  {
    if (!finiteInput &&
        (c >= processed || plug.GetHostBypass() ||
         static_cast<int>(plug.GetParam(kBypassLeft + c)->Value()) == 1))
      continue;
    for (size_t i = 0; i < frames; ++i)
      if (!std::isfinite(out[c][i]))
        Fail("%d-bit output channel %d gave %g at frame %zu from %s input", 8 * int(sizeof(Sample)),
             c, static_cast<double>(out[c][i]), i, finiteInput ? "finite" : "non-finite");
  }
}

// One 64-bit stereo process call of in (two channels of equal length) into out, with changes;
// the output must pass CheckOutput.
inline void ProcessAndCheck(IPlugVST3& plug, std::vector<double> (&in)[2],
                            std::vector<double> (&out)[2],
                            Steinberg::Vst::IParameterChanges* changes)
{
  const int frames = static_cast<int>(in[0].size());
  const bool finiteInput = AllFinite(in, 2);
  out[0].assign(in[0].size(), 0.0);
  out[1].assign(in[1].size(), 0.0);
  testhost::HostBlock<double> block(in[0].data(), in[1].data(), out[0].data(), out[1].data(),
                                    frames);
  block.data.inputParameterChanges = changes;
  if (Query<Steinberg::Vst::IAudioProcessor>(plug)->process(block.data) != Steinberg::kResultOk)
    Fail("a 64-bit stereo process call of %d frames was refused", frames);
  CheckOutput(plug, finiteInput, block.out, 2, 2, in[0].size());
}

} // namespace fuzz_check
