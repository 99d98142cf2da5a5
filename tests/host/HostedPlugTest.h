#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/TestHost.h"

namespace testhost
{
// The ids of the "Bypass" and "Preset" parameters as a host sees them.
constexpr Steinberg::Vst::ParamID kBypass = 0x62706173;
constexpr Steinberg::Vst::ParamID kPreset = 0x70727374;

// The eighteen values of two states are the same bits.
inline ::testing::AssertionResult SameValues(const SavedState& a, const SavedState& b)
{
  for (int p = 0; p < SavedState::kValues; ++p)
    if (std::memcmp(&a.values[p], &b.values[p], sizeof(double)) != 0)
      return ::testing::AssertionFailure()
             << "parameter " << p << ": " << a.values[p] << " vs " << b.values[p];
  return ::testing::AssertionSuccess();
}

// A fixture with the bundle loaded and one instance initialised and set up for 64-bit stereo
// processing at 48000 Hz.
class HostedPlugTest : public ::testing::Test
{
protected:
  static constexpr double kRate = 48000.0;
  static constexpr int kMaxBlock = 512;

  void SetUp() override
  {
    std::string error;
    module = BundleModule::Load(TestBundlePath(), &error);
    ASSERT_TRUE(module) << error;
    plug = NewInstance();
    ASSERT_TRUE(plug);
  }

  void TearDown() override
  {
    plug.reset();
    module.reset();
  }

  // Another instance of the same module, initialised and set up like the first.
  std::unique_ptr<PluginInstance> NewInstance(Steinberg::int32 sampleSize = Steinberg::Vst::kSample64)
  {
    std::unique_ptr<PluginInstance> instance = module->CreateInstance();
    if (!instance || instance->Initialize() != Steinberg::kResultOk ||
        instance->SetUp(kRate, kMaxBlock, sampleSize) != Steinberg::kResultOk)
      return nullptr;
    return instance;
  }

  using Points = std::initializer_list<std::pair<Steinberg::Vst::ParamID, double>>;

  // One process call of frames frames of input with the given points (offset 0, in this order).
  template <typename Sample>
  Channels<Sample> Run(PluginInstance& instance, const Channels<Sample>& in, Points points = {})
  {
    ParameterChanges changes;
    for (const auto& point : points)
      changes.Add(point.first, point.second);
    Channels<Sample> out;
    EXPECT_EQ(instance.Process(in, out, &changes), Steinberg::kResultOk);
    return out;
  }

  // The instance's saved state, decoded.
  static SavedState StateOf(PluginInstance& instance)
  {
    Steinberg::tresult result = Steinberg::kInternalError;
    std::vector<uint8_t> bytes = instance.GetControllerState(&result);
    EXPECT_EQ(result, Steinberg::kResultOk);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(SavedState::kBytes));
    return SavedState::Decode(bytes);
  }

  std::unique_ptr<BundleModule> module;
  std::unique_ptr<PluginInstance> plug;
};

// Stereo test signal: a 440 Hz sine on the left and a 3 kHz sine on the right at 48000 Hz,
// starting at frame start.
template <typename Sample>
Channels<Sample> Sines(int frames, long start = 0)
{
  constexpr double kTwoPi = 6.283185307179586;
  Channels<Sample> out(2, std::vector<Sample>(static_cast<size_t>(frames)));
  for (int i = 0; i < frames; ++i)
  {
    const double n = static_cast<double>(start + i);
    out[0][static_cast<size_t>(i)] = static_cast<Sample>(0.5 * std::sin(kTwoPi * 440.0 * n / 48000.0));
    out[1][static_cast<size_t>(i)] =
      static_cast<Sample>(0.3 * std::sin(kTwoPi * 3000.0 * n / 48000.0 + 1.0));
  }
  return out;
}

// True when a and b hold the same samples bit for bit.
template <typename Sample>
::testing::AssertionResult SameBits(const Channels<Sample>& a, const Channels<Sample>& b)
{
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "channel counts " << a.size() << " and " << b.size();
  for (size_t c = 0; c < a.size(); ++c)
  {
    if (a[c].size() != b[c].size())
      return ::testing::AssertionFailure() << "channel " << c << " lengths differ";
    for (size_t i = 0; i < a[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(Sample)) != 0)
        return ::testing::AssertionFailure()
               << "channel " << c << " frame " << i << ": " << a[c][i] << " vs " << b[c][i];
  }
  return ::testing::AssertionSuccess();
}
} // namespace testhost
