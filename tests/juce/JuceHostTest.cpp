// TROVEK as JUCE's VST 3 hosting sees it: the built bundle loaded through
// juce::VST3PluginFormat, its description, its parameters as a JUCE host lists and shows them,
// its output for a sine next to the plug-in's own code's, and its state moved between two
// instances with getStateInformation / setStateInformation.
//
// TROVEK_BUNDLE (the bundle folder) and TROVEK_JUCE_REFERENCE (the reference program's file)
// come from the environment.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/juce/ReferenceScenario.h"

using namespace ReferenceScenario;

namespace
{
std::string Env(const char* name)
{
  // getenv returns null for an unset variable, and a std::string must not be built from null, so
  // unset and empty both come back as an empty string.
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What the reference program wrote.
struct Reference
{
  std::vector<Setting> settings;
  std::vector<float> in[2];
  std::vector<float> out[2];

  // Reads the parts in the order the reference program writes them and gives up at the first
  // mismatch or short read. After false the members may be partly filled, so the tests assert the
  // result before using them.
  bool Load(const std::string& path)
  {
    std::ifstream file(path, std::ios::binary);
    char magic[sizeof kMagic];
    int32_t header[4];
    if (!file.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 ||
        !file.read(reinterpret_cast<char*>(header), sizeof header))
      return false;
    // The file has to be made with the same constants as this test, because Play and the signal
    // sizes use the compiled-in ones. The settings count is checked before the resize: a negative
    // one would turn into a huge size_t.
    if (header[0] != kSampleRate || header[1] != kBlockSize || header[2] != kBlocks ||
        header[3] < 0 || header[3] > 64)
      return false;
    settings.resize(static_cast<size_t>(header[3]));
    // The writer dumps its Setting array as raw memory, so the bytes go straight into the same
    // struct: 16 settings of 8 bytes are 128 bytes.
    if (!file.read(reinterpret_cast<char*>(settings.data()),
                   static_cast<std::streamsize>(settings.size() * sizeof(Setting))))
      return false;
    // Both inputs come before both outputs, as in the writer's loop. Each signal has 24 * 512 =
    // 12288 floats.
    for (std::vector<float>* signal : {&in[0], &in[1], &out[0], &out[1]})
    {
      signal->resize(kFrames);
      if (!file.read(reinterpret_cast<char*>(signal->data()), kFrames * sizeof(float)))
        return false;
    }
    return true;
  }
};

// JUCE and its format list are set up once for the suite, while SetUp scans the bundle again for
// each test, so a test starts with its own description and creates its own instances.
class JuceHost : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // The initialiser starts JUCE's message manager, which plug-in hosting relies on, so it comes
    // before the formats and outlives them.
    juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    formats = std::make_unique<juce::AudioPluginFormatManager>();
    // The manager takes ownership of the format and deletes it.
    formats->addFormat(new juce::VST3PluginFormat());
  }
  static void TearDownTestSuite()
  {
    // Reverse order of the set-up: the formats go while JUCE is still running.
    formats.reset();
    juceInit.reset();
  }

  void SetUp() override
  {
    bundle = Env("TROVEK_BUNDLE");
    ASSERT_FALSE(bundle.empty()) << "TROVEK_BUNDLE names no bundle";
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, bundle);
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a filled
    // description. Two classes in the bundle fail here just as none does.
    ASSERT_EQ(found.size(), 1) << "JUCE found no plug-in class in " << bundle;
    // Copied, because the array deletes its descriptions when SetUp returns.
    description = *found[0];
  }

  // Uses EXPECT, since ASSERT needs a function that returns void. A failed creation therefore
  // still returns null, and the callers assert on it before they dereference it.
  std::unique_ptr<juce::AudioPluginInstance> Create()
  {
    juce::String error;
    auto instance = formats->createPluginInstance(description, kSampleRate, kBlockSize, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
  }

  // Searches by identifier and not by list position, because the two differ: identifier 0, "Low
  // Gain Left", is at position 2, after "Preset" and "Bypass". JUCE gives identifiers as text,
  // hence the conversion of the number.
  static juce::AudioProcessorParameter* Param(juce::AudioPluginInstance& plugin, uint32_t id)
  {
    for (auto* p : plugin.getParameters())
      if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
        if (hosted->getParameterID() == juce::String(id))
          return p;
    return nullptr;
  }

  // The reference's blocks through a prepared instance, as a JUCE host plays them.
  static void Play(juce::AudioPluginInstance& plugin, const Reference& ref, std::vector<float> (&out)[2])
  {
    plugin.prepareToPlay(kSampleRate, kBlockSize);
    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
      out[c].assign(kFrames, 0.0f);
    // Block b covers the frames from b * 512 on, so block 3 is frames 1536 to 2047. processBlock
    // overwrites the buffer with the output, which is why the input is copied in again before each
    // call.
    for (int b = 0; b < kBlocks; ++b)
    {
      for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, ref.in[c].data() + b * kBlockSize, kBlockSize);
      plugin.processBlock(buffer, midi);
      for (int c = 0; c < 2; ++c)
        std::memcpy(out[c].data() + b * kBlockSize, buffer.getReadPointer(c),
                    kBlockSize * sizeof(float));
    }
    plugin.releaseResources();
  }

  // Call this before Play, so that the values are pending when the first block runs, as in the
  // reference. The ASSERT leaves only this helper; the calling test goes on.
  static void ApplySettings(juce::AudioPluginInstance& plugin, const Reference& ref)
  {
    for (const Setting& s : ref.settings)
    {
      juce::AudioProcessorParameter* p = Param(plugin, s.id);
      ASSERT_NE(p, nullptr) << "no parameter " << s.id;
      p->setValueNotifyingHost(s.normalized);
    }
  }

  // Index of the first sample that differs in its bits, -1 when none does.
  static int FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
  {
    if (a.size() != b.size())
      return 0;
    // Comparing bytes counts 0.0f and -0.0f as different and two NaNs with the same bits as equal;
    // == would judge both the other way round.
    for (size_t i = 0; i < a.size(); ++i)
      if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
        return static_cast<int>(i);
    return -1;
  }

  static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
  static std::unique_ptr<juce::AudioPluginFormatManager> formats;
  std::string bundle;
  juce::PluginDescription description;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> JuceHost::juceInit;
std::unique_ptr<juce::AudioPluginFormatManager> JuceHost::formats;

// The first half checks what the scan stored, the second what a created instance reports about
// itself.
TEST_F(JuceHost, DescribesThePlugin)
{
  EXPECT_EQ(description.pluginFormatName, "VST3");
  EXPECT_EQ(description.name, "TROVEK");
  EXPECT_EQ(description.manufacturerName, "CindervaleWorks");
  EXPECT_EQ(description.version, "1.1.0");
  EXPECT_EQ(description.category, "Fx|EQ");
  EXPECT_FALSE(description.isInstrument);
  EXPECT_EQ(description.numInputChannels, 2);
  EXPECT_EQ(description.numOutputChannels, 2);

  auto plugin = Create();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->getName(), "TROVEK");
  EXPECT_EQ(plugin->getLatencySamples(), 0);
  EXPECT_FALSE(plugin->acceptsMidi());
  EXPECT_FALSE(plugin->producesMidi());
  EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
  EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
  EXPECT_NE(plugin->getBypassParameter(), nullptr);
}

TEST_F(JuceHost, ListsAndShowsTheParametersAsAStepwiseHostDoes)
{
  struct Expected
  {
    const char* name;
    int steps;
  };
  // "Preset" and "Bypass" first, then the eighteen in index order; JUCE counts the positions.
  const Expected expected[] = {
    {"Preset", 2},          {"Bypass", 2},          {"Low Gain Left", 21},
    {"Low Gain Right", 21}, {"Mid Gain Left", 21},  {"Mid Gain Right", 21},
    {"High Gain Left", 21}, {"High Gain Right", 21}, {"Low Freq Left", 6},
    {"Low Freq Right", 6},  {"Mid Freq Left", 6},   {"Mid Freq Right", 6},
    {"High Freq Left", 6},  {"High Freq Right", 6}, {"Output Left", 21},
    {"Output Right", 21},   {"Bypass Left", 2},     {"Bypass Right", 2},
    {"Link", 2},            {"Mid/Side", 2},
  };
  auto plugin = Create();
  ASSERT_NE(plugin, nullptr);
  const auto& params = plugin->getParameters();
  // Fatal, because the loops below index expected with the position in params.
  ASSERT_EQ(params.size(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < params.size(); ++i)
  {
    juce::AudioProcessorParameter* p = params[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(p->getName(100), expected[i].name);
    EXPECT_EQ(p->getNumSteps(), expected[i].steps);
    EXPECT_TRUE(p->isDiscrete());
  }
  EXPECT_FALSE(params[0]->isAutomatable()) << "\"Preset\" is a program change";
  EXPECT_EQ(plugin->getBypassParameter(), params[1]);

  // The text at every step, for the values a JUCE host holds (32-bit floats): the step number.
  for (int i = 2; i < params.size(); ++i)
  {
    juce::AudioProcessorParameter* p = params[i];
    // Positions run from 0 to last: 21 of them make last 20, so step 14 is sent as 0.7f and has to
    // read "14".
    const int last = p->getNumSteps() - 1;
    for (int step = 0; step <= last; ++step)
      EXPECT_EQ(p->getText(static_cast<float>(step) / static_cast<float>(last), 20),
                juce::String(step))
        << expected[i].name << " at step " << step;
  }

  // Defaults as JUCE reads them: gains and outputs in the middle, frequencies at the first
  // choice, switches off except "Mid/Side", which starts at 1 (left/right).
  for (int i = 2; i < params.size(); ++i)
  {
    const float normalized = params[i]->getValue();
    // Takes off "Preset" and "Bypass", so 0 to 5 are the gains, 12 and 13 the outputs and 17
    // "Mid/Side". "Output Left" is at position 14, index 12, and expects 0.5. The three defaults
    // are exact in a float, so EXPECT_EQ needs no tolerance.
    const int index = i - 2;
    const float expectedDefault =
      index < 6 || index == 12 || index == 13 ? 0.5f : index == 17 ? 1.0f : 0.0f;
    EXPECT_EQ(normalized, expectedDefault) << expected[i].name;
    EXPECT_EQ(params[i]->getDefaultValue(), expectedDefault) << expected[i].name;
  }
}

TEST_F(JuceHost, ProcessesASineAsThePluginsOwnCodeDoes)
{
  Reference ref;
  ASSERT_TRUE(ref.Load(Env("TROVEK_JUCE_REFERENCE")))
    << "no reference in TROVEK_JUCE_REFERENCE=" << Env("TROVEK_JUCE_REFERENCE");
  auto plugin = Create();
  ASSERT_NE(plugin, nullptr);
  ApplySettings(*plugin, ref);
  std::vector<float> out[2];
  Play(*plugin, ref, out);
  for (int c = 0; c < 2; ++c)
  {
    const int at = FirstDifference(out[c], ref.out[c]);
    EXPECT_EQ(at, -1) << "channel " << c << " differs from frame " << at << ": "
                      << (at >= 0 ? out[c][static_cast<size_t>(at)] : 0.0f) << " for "
                      << (at >= 0 ? ref.out[c][static_cast<size_t>(at)] : 0.0f);
  }
  // The settings did reach the processing: the output is not the input.
  EXPECT_NE(FirstDifference(out[0], ref.in[0]), -1);
}

TEST_F(JuceHost, MovesTheStateToAFreshInstance)
{
  Reference ref;
  ASSERT_TRUE(ref.Load(Env("TROVEK_JUCE_REFERENCE")));
  auto a = Create();
  auto b = Create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  // A gets the settings through its parameters; B gets A's state before either has processed.
  ApplySettings(*a, ref);
  juce::MemoryBlock state;
  a->getStateInformation(state);
  ASSERT_GT(state.getSize(), 0u);
  b->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

  const auto& pa = a->getParameters();
  const auto& pb = b->getParameters();
  ASSERT_EQ(pa.size(), pb.size());
  // Covers the whole list, including "Preset" and "Bypass", which the reference settings leave
  // alone.
  for (int i = 0; i < pa.size(); ++i)
  {
    EXPECT_EQ(pb[i]->getValue(), pa[i]->getValue()) << pa[i]->getName(100);
    EXPECT_EQ(pb[i]->getCurrentValueAsText(), pa[i]->getCurrentValueAsText())
      << pa[i]->getName(100);
  }
  // Agreement between A and B would also hold if both were wrong, so B's text is checked against
  // fixed steps too. Entry 3 is 18/20, or 0.9, and has to read "18".
  for (int k = 0; k < static_cast<int>(ref.settings.size()); ++k)
  {
    juce::AudioProcessorParameter* p = Param(*b, ref.settings[static_cast<size_t>(k)].id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getCurrentValueAsText(), juce::String(kSettingSteps[k])) << p->getName(100);
  }

  std::vector<float> outA[2];
  std::vector<float> outB[2];
  Play(*a, ref, outA);
  Play(*b, ref, outB);
  for (int c = 0; c < 2; ++c)
  {
    // Checked against A and against the reference, so a channel that goes wrong in both instances
    // alike is still caught.
    EXPECT_EQ(FirstDifference(outB[c], outA[c]), -1) << "channel " << c;
    EXPECT_EQ(FirstDifference(outA[c], ref.out[c]), -1) << "channel " << c;
  }
}
} // namespace
