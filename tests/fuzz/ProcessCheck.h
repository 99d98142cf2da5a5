#pragma once

#include <cmath>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tests/fuzz/Invariants.h"
#include "tests/common/HostBlock.h"

namespace fuzz_check
{

// One 64-bit stereo process call of in (two channels of equal length) into out, with changes.
// Afterwards every output sample of a channel that neither the host bypass nor the channel's own
// bypass switch passed through must be a finite number: the processed path flushes what is not.
inline void ProcessAndCheck(IPlugVST3& plug, std::vector<double> (&in)[2],
                            std::vector<double> (&out)[2],
                            Steinberg::Vst::IParameterChanges* changes)
{
  const int frames = static_cast<int>(in[0].size());
  out[0].assign(in[0].size(), 0.0);
  out[1].assign(in[1].size(), 0.0);
  testhost::HostBlock<double> block(in[0].data(), in[1].data(), out[0].data(), out[1].data(),
                                    frames);
  block.data.inputParameterChanges = changes;
  if (Query<Steinberg::Vst::IAudioProcessor>(plug)->process(block.data) != Steinberg::kResultOk)
    Fail("a 64-bit stereo process call of %d frames was refused", frames);
  if (plug.GetHostBypass())
    return;
  for (int c = 0; c < 2; ++c)
  {
    if (static_cast<int>(plug.GetParam(kBypassLeft + c)->Value()) == 1)
      continue;
    for (int i = 0; i < frames; ++i)
      if (!std::isfinite(out[c][static_cast<size_t>(i)]))
        Fail("processed channel %d gave %g at frame %d", c, out[c][static_cast<size_t>(i)], i);
  }
}

} // namespace fuzz_check
