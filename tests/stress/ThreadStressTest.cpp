// The host's two threads on one instance at once: the audio thread processes blocks (with
// parameter, "Bypass" and "Preset" changes) while the main thread sets parameters through the
// edit controller, saves and restores the state, edits through the editor (direct edits and
// mouse gestures on the controls) and runs the editor's timer ticks. Built and run under
// ThreadSanitizer, where any data race fails the run; the iteration counts are fixed, so the
// run does not depend on the clock.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IControl.h"
#include "kit/graphics/IGraphics.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/ParameterChanges.h"
#include "tests/common/HostBlock.h"

using namespace Steinberg;

namespace
{
constexpr int kBlocks = 3000;
constexpr int kBlockFrames = 128;
constexpr int kMainIterations = 6000;

// A fixed pseudo-random sequence per thread, so every run makes the same calls.
class Sequence
{
public:
  explicit Sequence(uint32_t seed) : mState(seed) {}
  uint32_t Next()
  {
    mState = mState * 1664525u + 1013904223u;
    return mState >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  // A whole step of parameter p in normalized form.
  double Step(const IPlugBase& plug, int p)
  {
    const IParam* param = plug.GetParam(p);
    const int steps = param->GetStepCount();
    return static_cast<double>(Below(steps + 1)) / steps;
  }

private:
  uint32_t mState;
};

class ThreadStress : public ::testing::Test
{
protected:
  void SetUp() override
  {
    IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
    plug = new TROVEK(IPlugInstanceInfo{});
    ASSERT_EQ(plug->initialize(nullptr), kResultOk);
    // Editor edits on the main thread call it; it only counts them.
    handler.Record(false);
    plug->setComponentHandler(&handler);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlockFrames, 48000.0};
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    plug->setActive(true);
    plug->setProcessing(true);
  }
  void TearDown() override
  {
    plug->setProcessing(false);
    plug->setActive(false);
    plug->terminate();
    plug->release();
  }

  // The audio thread: kBlocks 32-bit stereo blocks of a sine, most with parameter changes.
  void AudioThread()
  {
    Sequence seq(1);
    testhost::ParameterChanges changes;
    std::vector<float> in[2] = {std::vector<float>(kBlockFrames), std::vector<float>(kBlockFrames)};
    std::vector<float> out[2] = {std::vector<float>(kBlockFrames), std::vector<float>(kBlockFrames)};
    testhost::HostBlock<float> block(in[0].data(), in[1].data(), out[0].data(), out[1].data(),
                           kBlockFrames);
    block.data.inputParameterChanges = &changes;

    for (int b = 0; b < kBlocks; ++b)
    {
      for (int i = 0; i < kBlockFrames; ++i)
      {
        const float s = std::sin(0.01f * static_cast<float>(b * kBlockFrames + i));
        in[0][static_cast<size_t>(i)] = s;
        in[1][static_cast<size_t>(i)] = -0.5f * s;
      }
      changes.Clear();
      const int n = seq.Below(4);
      for (int k = 0; k < n; ++k)
      {
        const int p = seq.Below(kNumParams);
        changes.AddQueue(static_cast<Vst::ParamID>(p), {seq.Step(*plug, p)});
      }
      if (seq.Below(16) == 0)
        changes.AddQueue(IPlugVST3::kBypassParam, {seq.Below(2) ? 1.0 : 0.0});
      if (seq.Below(64) == 0)
        changes.AddQueue(IPlugVST3::kPresetParam, {0.0});
      plug->process(block.data);
    }
  }

  // The main thread: kMainIterations host and editor calls in a fixed mix.
  void MainThread()
  {
    Sequence seq(2);
    IGraphics* gui = plug->GetGUI();
    for (int j = 0; j < kMainIterations; ++j)
    {
      const int p = seq.Below(kNumParams);
      switch (j % 8)
      {
      case 0:
        plug->setParamNormalized(static_cast<Vst::ParamID>(p), seq.Step(*plug, p));
        break;
      case 1:
        for (int q = 0; q < kNumParams; ++q)
          plug->getParamNormalized(static_cast<Vst::ParamID>(q));
        plug->getParamNormalized(IPlugVST3::kBypassParam);
        break;
      case 2:
      {
        MemoryStream stream;
        plug->getState(&stream);
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        plug->setState(&stream);
        break;
      }
      case 3:
        plug->SetParameterFromGUI(p, seq.Step(*plug, p));
        break;
      case 4:
        if (gui)
          Gesture(*gui, seq);
        break;
      case 5:
      case 6:
        if (gui)
          gui->OnTimer();
        break;
      case 7:
      {
        Vst::String128 text;
        plug->getParamStringByValue(static_cast<Vst::ParamID>(p), seq.Step(*plug, p), text);
        break;
      }
      }
    }
  }

  // A press, a drag and a release on one of the editor's controls.
  static void Gesture(IGraphics& gui, Sequence& seq)
  {
    if (gui.NControls() < 2)
      return;
    const IRECT& r = gui.GetControl(1 + seq.Below(gui.NControls() - 1))->GetRECT();
    const int x = (r.L + r.R) / 2;
    const int y = (r.T + r.B) / 2;
    IMouseMod mod;
    mod.L = true;
    gui.OnMouseDown(x, y, mod);
    const int dy = seq.Below(41) - 20;
    gui.OnMouseDrag(x, y + dy, 0, dy, mod);
    gui.OnMouseUp(x, y + dy, mod);
  }

  TROVEK* plug = nullptr;
  testhost::ComponentHandler handler;
};

TEST_F(ThreadStress, AudioAndMainThreadsShareOneInstance)
{
  std::atomic<int> ready{0};
  auto startTogether = [&ready] {
    ready.fetch_add(1);
    while (ready.load() < 2)
      std::this_thread::yield();
  };
  std::thread audio([&] {
    startTogether();
    AudioThread();
  });
  startTogether();
  MainThread();
  audio.join();

  EXPECT_GT(handler.Calls(), 0);
  for (int p = 0; p < kNumParams; ++p)
  {
    const IParam* param = plug->GetParam(p);
    EXPECT_TRUE(param->Value() >= param->GetMin() && param->Value() <= param->GetMax()) << p;
  }
  MemoryStream stream;
  EXPECT_EQ(plug->getState(&stream), kResultOk);
  EXPECT_EQ(stream.getSize(), 148);
}

// A host that breaks the threading rules: two threads set up processing at once, with other
// block sizes and rates each time, while the audio thread processes.
TEST_F(ThreadStress, ConcurrentProcessingSetUpsAreSerialised)
{
  std::atomic<bool> done{false};
  std::thread audio([&] {
    AudioThread();
    done = true;
  });
  auto setUps = [&](uint32_t seed) {
    Sequence seq(seed);
    for (int j = 0; j < 400 && !done.load(); ++j)
    {
      const double rate = seq.Below(2) ? 44100.0 : 96000.0;
      Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 16 + seq.Below(4) * 64, rate};
      EXPECT_EQ(plug->setupProcessing(setup), kResultOk);
    }
  };
  std::thread other(setUps, 3u);
  setUps(4u);
  other.join();
  audio.join();
  EXPECT_GE(plug->GetBlockSize(), 16);
}
} // namespace
