// One end-to-end run through the bundle: initialise, set up at 48000 Hz, process three seconds of
// sines in blocks of varying sizes with parameter changes along the way, and compare with the
// plug-in's own code run in this program on the same block sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "tests/host/HostedPlugTest.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace testhost;

namespace
{
// Announced at set-up as the largest block and also the longest entry in the block sequence, so
// the limit itself is exercised.
constexpr int kMaxBlock = 1024;
constexpr int kTotalFrames = 3 * 48000;

// One process call: the changes belong to the block as a whole and take effect before its first
// frame.
struct Block
{
  int frames;
  std::vector<std::pair<ParamID, double>> changes;
};

// Block sizes cycle through a list with an empty block and a single frame in it; the changes
// touch every kind of parameter: gains, frequencies, output, link, mid/side and channel bypass.
std::vector<Block> BlockSequence()
{
  // One cycle is 1967 frames, so 144000 frames take 73 full cycles and one shortened block. Blocks
  // 10, 40 and 160 fall on the size 0: their changes arrive in a call without audio and must still
  // hold for the blocks after it.
  const int sizes[] = {512, 333, kMaxBlock, 1, 0, 97};
  std::vector<Block> blocks;
  int frames = 0;
  for (size_t b = 0; frames < kTotalFrames; ++b)
  {
    // Cuts the last block to what is left, so that the sizes add up to exactly kTotalFrames: block
    // 438 starts at frame 143591 and gets 409 frames, not 512.
    Block block{std::min(sizes[b % 6], kTotalFrames - frames), {}};
    switch (b)
    {
    case 10:
      block.changes = {{kLowGainLeft, 0.75}, {kMidFreqLeft, 0.6}, {kHighGainLeft, 0.9}};
      break;
    case 40:
      block.changes = {{kMidGainLeft, 0.1}, {kOutputLeft, 0.55}, {kHighFreqLeft, 1.0}};
      break;
    case 80:
      block.changes = {{kLink, 1.0}, {kLowGainRight, 0.2}, {kHighFreqRight, 0.8},
                       {kMidGainRight, 0.95}};
      break;
    case 120:
      block.changes = {{kMidSide, 0.0}, {kOutputRight, 0.3}, {kLowFreqRight, 0.4}};
      break;
    case 160:
      block.changes = {{kBypassRight, 1.0}, {kMidSide, 1.0}};
      break;
    case 200:
      block.changes = {{kBypassRight, 0.0}, {kLink, 0.0}, {kBypassLeft, 1.0}};
      break;
    case 240:
      block.changes = {{kBypassLeft, 0.0}, {kLowGainLeft, 0.0}, {kMidFreqLeft, 0.2}};
      break;
    default:
      break;
    }
    frames += block.frames;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Copies only the first channels of the input, so a mono run uses channel 0 of the same signal.
// The caller keeps start + frames within the input's length.
template <typename Sample>
Channels<Sample> Slice(const Channels<Sample>& all, int start, int frames, int channels)
{
  Channels<Sample> out;
  for (int c = 0; c < channels; ++c)
    out.emplace_back(all[static_cast<size_t>(c)].begin() + start,
                     all[static_cast<size_t>(c)].begin() + start + frames);
  return out;
}

template <typename Sample>
void Append(Channels<Sample>& all, const Channels<Sample>& block)
{
  // Creates the channels at the first block and keeps the samples already collected at later ones.
  // Each block must have the same number of channels, since a smaller one would cut channels off.
  all.resize(block.size());
  for (size_t c = 0; c < block.size(); ++c)
    all[c].insert(all[c].end(), block[c].begin(), block[c].end());
}

// The block sequence through a host's calls.
template <typename Sample>
Channels<Sample> RunHosted(PluginInstance& plug, const std::vector<Block>& blocks,
                           const Channels<Sample>& input, int channels)
{
  // These are EXPECT checks because a function that returns a value cannot use GoogleTest's ASSERT
  // macros, which return without one.
  EXPECT_EQ(plug.Initialize(), kResultOk);
  EXPECT_EQ(plug.SetUp(48000.0, kMaxBlock, std::is_same_v<Sample, float> ? kSample32 : kSample64,
                       channels),
            kResultOk);
  Channels<Sample> output(static_cast<size_t>(channels));
  int start = 0;
  for (const Block& block : blocks)
  {
    // Made anew for each block, so that a change is sent once and not repeated with the blocks
    // that follow.
    ParameterChanges changes;
    for (const auto& change : block.changes)
      changes.Add(change.first, change.second);
    Channels<Sample> out;
    EXPECT_EQ(plug.Process(Slice(input, start, block.frames, channels), out, &changes), kResultOk);
    Append(output, out);
    start += block.frames;
  }
  return output;
}

// The block sequence straight into the plug-in's block function, with the parameter changes
// applied as the wrapper applies them; 32-bit audio is widened before and narrowed after, and a
// mono bus's missing second input is silence.
template <typename Sample>
Channels<Sample> RunDirect(const std::vector<Block>& blocks, const Channels<Sample>& input,
                           int channels)
{
  // Reference counted: the release at the end deletes it, so it must not be deleted or owned by a
  // smart pointer here.
  auto* plug = new TROVEK(IPlugInstanceInfo{});
  HostApplication host;
  EXPECT_EQ(plug->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  ProcessSetup setup{kRealtime, std::is_same_v<Sample, float> ? kSample32 : kSample64, kMaxBlock,
                     48000.0};
  EXPECT_EQ(static_cast<IAudioProcessor*>(plug)->setupProcessing(setup), kResultOk);

  // Two channels of full block length whatever the bus, because the block function is given two
  // inputs and two outputs even in a mono run. The sizes never change, so the pointers taken below
  // stay valid.
  std::vector<double> in[2] = {std::vector<double>(kMaxBlock), std::vector<double>(kMaxBlock)};
  std::vector<double> out[2] = {std::vector<double>(kMaxBlock), std::vector<double>(kMaxBlock)};
  double* inputs[2] = {in[0].data(), in[1].data()};
  double* outputs[2] = {out[0].data(), out[1].data()};
  Channels<Sample> output(static_cast<size_t>(channels));
  int start = 0;
  for (const Block& block : blocks)
  {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < block.frames; ++i)
        in[c][static_cast<size_t>(i)] =
          c < channels ? static_cast<double>(input[static_cast<size_t>(c)][static_cast<size_t>(start + i)])
                       : 0.0;
    {
      // Held over the changes and the block together, so nothing can come between them. Each value
      // is set first and reported with OnParamChange afterwards, in the order of the list;
      // processing follows last.
      WDL_MutexLock lock(plug->GetMutex());
      for (const auto& change : block.changes)
      {
        plug->GetParam(static_cast<int>(change.first))->SetNormalized(change.second);
        plug->OnParamChange(static_cast<int>(change.first));
      }
      plug->ProcessDoubleReplacing(inputs, outputs, block.frames);
    }
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < block.frames; ++i)
        output[static_cast<size_t>(c)].push_back(static_cast<Sample>(out[c][static_cast<size_t>(i)]));
    start += block.frames;
  }
  // Must run while host is still alive, since the plug-in was initialised with a pointer to this
  // local object.
  plug->terminate();
  EXPECT_EQ(plug->release(), 0u);
  return output;
}

struct RunCase
{
  int channels;
  bool is32;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase. It makes a failing parameter readable where the raw bytes would be printed otherwise.
void PrintTo(const RunCase& c, std::ostream* os)
{
  *os << c.channels << " channel(s), " << (c.is32 ? "32" : "64") << "-bit";
}

class EndToEndTest : public ::testing::TestWithParam<RunCase>
{
protected:
  // Runs the same blocks in three ways: through the loaded bundle, through the host calls on the
  // plug-in linked in here, and straight into the block function. It returns void so that the
  // ASSERT macros can be used.
  template <typename Sample>
  void Check()
  {
    const int channels = GetParam().channels;
    const std::vector<Block> blocks = BlockSequence();
    const Channels<Sample> input = Sines<Sample>(kTotalFrames);

    std::string error;
    auto module = BundleModule::Load(TestBundlePath(), &error);
    ASSERT_TRUE(module) << error;
    // Declared outside the inner block because the samples are needed after the instance is gone;
    // the instance itself ends there, well before the module.
    Channels<Sample> bundled;
    {
      auto plug = module->CreateInstance();
      ASSERT_TRUE(plug);
      bundled = RunHosted(*plug, blocks, input, channels);
    }
    auto local = PluginInstance::Adopt(static_cast<IAudioProcessor*>(new TROVEK(IPlugInstanceInfo{})));
    ASSERT_TRUE(local);
    const Channels<Sample> wrapped = RunHosted(*local, blocks, input, channels);
    const Channels<Sample> direct = RunDirect(blocks, input, channels);

    ASSERT_EQ(bundled.size(), static_cast<size_t>(channels));
    ASSERT_EQ(bundled[0].size(), static_cast<size_t>(kTotalFrames));
    // The two comparisons narrow a failure down. A difference here lies between the bundle and the
    // linked-in build; if only the next check fails, it lies in what the wrapper does around the
    // block function.
    EXPECT_TRUE(SameBits(bundled, wrapped)) << "bundle vs. the plug-in linked into this program";
    EXPECT_TRUE(SameBits(bundled, direct)) << "bundle vs. the block function called directly";

    // The run must have exercised the equalizer, not a silent or untouched signal.
    bool finite = true;
    double largestChange = 0.0;
    for (int c = 0; c < channels; ++c)
      for (size_t i = 0; i < bundled[static_cast<size_t>(c)].size(); ++i)
      {
        const double y = bundled[static_cast<size_t>(c)][i];
        // Checked apart from the maximum, because std::max called in this order keeps the old
        // value when the new one is NaN and would hide it.
        finite = finite && std::isfinite(y);
        largestChange = std::max(largestChange, std::fabs(y - input[static_cast<size_t>(c)][i]));
      }
    EXPECT_TRUE(finite);
    // Both comparisons above would also hold for a plug-in that did nothing at all. At least one
    // sample must therefore differ from its input by more than 0.001.
    EXPECT_GT(largestChange, 1e-3);
  }
};

TEST_P(EndToEndTest, BundleGivesTheSameBitsAsThePluginsOwnCode)
{
  // The sample type is a template argument, so the run-time parameter is turned into one of two
  // instantiations here.
  if (GetParam().is32)
    Check<float>();
  else
    Check<double>();
}

INSTANTIATE_TEST_SUITE_P(Buses, EndToEndTest,
                         ::testing::Values(RunCase{2, false}, RunCase{2, true}, RunCase{1, false},
                                           RunCase{1, true}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           // Yields Stereo64, Stereo32, Mono64 and Mono32. GoogleTest requires
                           // these suffixes to be unique and made of letters, digits or
                           // underscores, so a new case needs a name of its own.
                           return std::string(info.param.channels == 2 ? "Stereo" : "Mono") +
                                  (info.param.is32 ? "32" : "64");
                         });
} // namespace
