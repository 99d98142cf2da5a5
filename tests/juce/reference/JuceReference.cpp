// Plays the JUCE host test's block sequence through the plug-in's own code, as JUCE's VST 3
// hosting drives it (a 32-bit set-up, activation, the settings as parameter changes of the first
// block, then blocks of the same size), and writes input and output to the file named on the
// command line for the JUCE host to compare with.

#include <cmath>
#include <cstdio>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "tests/juce/ReferenceScenario.h"
#include "tests/common/ParameterChanges.h"
#include "tests/common/HostBlock.h"

using namespace Steinberg;
using namespace ReferenceScenario;

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
    return 2;
  }

  std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  for (int i = 0; i < kFrames; ++i)
  {
    const double t = static_cast<double>(i) / kSampleRate;
    in[0][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * t));
    in[1][static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 1250.0 * t));
  }

  TROVEK* plug = new TROVEK(IPlugInstanceInfo{});
  plug->initialize(nullptr);
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlockSize, kSampleRate};
  plug->setupProcessing(setup);
  Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
  plug->setBusArrangements(&stereo, 1, &stereo, 1);
  plug->setActive(true);
  plug->setProcessing(true);

  testhost::ParameterChanges changes;
  for (const Setting& s : kSettings)
    changes.Add(s.id, static_cast<double>(s.normalized));

  for (int b = 0; b < kBlocks; ++b)
  {
    testhost::HostBlock<float> block(in[0].data() + b * kBlockSize, in[1].data() + b * kBlockSize,
                           out[0].data() + b * kBlockSize, out[1].data() + b * kBlockSize,
                           kBlockSize);
    block.data.inputParameterChanges = b == 0 ? &changes : nullptr;
    plug->process(block.data);
  }
  plug->setProcessing(false);
  plug->setActive(false);
  plug->terminate();
  plug->release();

  FILE* file = std::fopen(argv[1], "wb");
  if (!file)
  {
    std::perror(argv[1]);
    return 1;
  }
  const int32_t header[4] = {kSampleRate, kBlockSize, kBlocks, kNumSettings};
  bool ok = std::fwrite(kMagic, sizeof kMagic, 1, file) == 1 &&
            std::fwrite(header, sizeof header, 1, file) == 1 &&
            std::fwrite(kSettings, sizeof kSettings, 1, file) == 1;
  for (const std::vector<float>* signal : {&in[0], &in[1], &out[0], &out[1]})
    ok = ok && std::fwrite(signal->data(), sizeof(float), signal->size(), file) == signal->size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok)
  {
    std::fprintf(stderr, "%s: could not write the reference\n", argv[1]);
    return 1;
  }
  return 0;
}
