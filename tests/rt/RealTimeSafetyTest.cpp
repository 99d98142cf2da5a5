// What the audio thread does inside process() once the host has set the instance up: no heap
// allocation or free, no lock but the plug-in's own mutex, no other call that can block. Blocks
// carry parameter changes of every kind ("Bypass", "Preset", the link, Mid/Side, every knob),
// and the host's main thread edits and runs the editor between blocks, with the editor window
// closed and open.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IGraphics.h"
#include "kit/plug/WDL_Mutex.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/common/HostAudio.h"
#include "tests/common/HostFrame.h"
#include "tests/editor/ParentWindow.h"
#include "tests/rt/AudioThreadWatch.h"
#include "tests/common/ParameterChanges.h"

using namespace Steinberg;

// The plug-in mutex's pthread mutex is its only member, so its address is the WDL_Mutex's.
static_assert(std::is_standard_layout_v<WDL_Mutex> && sizeof(WDL_Mutex) == sizeof(pthread_mutex_t),
              "the watch compares the plug-in mutex by the address of its pthread mutex");

namespace
{
constexpr int kBlocks = 240;
constexpr int kMaxBlock = 256;

struct Scenario
{
  const char* name;
  int32 sampleSize;
  int channels;
  // Frames per process call; more than kMaxBlock is a host that exceeds what it announced.
  int frames;
  bool editorOpen;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
  *os << s.name;
}

const Scenario kScenarios[] = {
  {"Stereo32EditorClosed", Vst::kSample32, 2, kMaxBlock, false},
  {"Stereo64EditorClosed", Vst::kSample64, 2, kMaxBlock, false},
  {"Mono32EditorClosed", Vst::kSample32, 1, 100, false},
  {"LongerThanAnnounced", Vst::kSample64, 2, 3 * kMaxBlock + 5, false},
  {"Stereo32EditorOpen", Vst::kSample32, 2, kMaxBlock, true},
  {"Stereo64EditorOpen", Vst::kSample64, 2, kMaxBlock, true},
};

// The host's changes for block b: a step of every knob in turn, the link off and on, the
// switches, "Bypass" on for a stretch, and a "Preset" load now and then.
void ChangesForBlock(int b, testhost::ParameterChanges& changes)
{
  changes.Clear();
  const int p = b % kNumSmoothed;
  changes.Add(static_cast<Vst::ParamID>(p), static_cast<double>((b * 7) % 21) / 20.0);
  if (b % 10 == 3)
    changes.Add(kLink, (b / 10) % 2 ? 1.0 : 0.0);
  if (b % 13 == 5)
    changes.Add(kMidSide, (b / 13) % 2 ? 0.0 : 1.0);
  if (b % 17 == 9)
    changes.Add(kBypassLeft + (b / 17) % 2, (b / 34) % 2 ? 0.0 : 1.0);
  if (b % 40 == 20)
    changes.Add(IPlugVST3::kBypassParam, 1.0);
  if (b % 40 == 30)
    changes.Add(IPlugVST3::kBypassParam, 0.0);
  if (b % 60 == 45)
    changes.Add(IPlugVST3::kPresetParam, 0.0);
}

// The audio side of one block: host buffers of the scenario's sample size, filled with a sine.
class ScenarioAudio
{
public:
  ScenarioAudio(int32 sampleSize, int channels, int frames)
    : mIs64(sampleSize == Vst::kSample64)
    , m64(channels, frames)
    , m32(channels, frames)
    , mBlock64(m64.in, m64.out, 0, frames)
    , mBlock32(m32.in, m32.out, 0, frames)
  {
  }

  Vst::ProcessData& Fill(int b, Vst::IParameterChanges* changes)
  {
    const int frames = mBlock64.data.numSamples;
    for (size_t c = 0; c < m64.in.size(); ++c)
      for (int i = 0; i < frames; ++i)
      {
        const double s = std::sin(0.02 * (b * frames + i) * (static_cast<int>(c) + 1));
        m64.in[c][static_cast<size_t>(i)] = s;
        m32.in[c][static_cast<size_t>(i)] = static_cast<float>(s);
      }
    Vst::ProcessData& data = mIs64 ? mBlock64.data : mBlock32.data;
    data.inputParameterChanges = changes;
    return data;
  }

private:
  bool mIs64;
  testhost::HostAudio<double> m64;
  testhost::HostAudio<float> m32;
  testhost::HostBlock<double> mBlock64;
  testhost::HostBlock<float> mBlock32;
};

class RealTimeSafety : public ::testing::TestWithParam<Scenario>
{
protected:
  void SetUp() override
  {
    IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
    plug = new TROVEK(IPlugInstanceInfo{});
    ASSERT_EQ(plug->initialize(nullptr), kResultOk);
    const Scenario& s = GetParam();
    Vst::SpeakerArrangement arr = s.channels == 1 ? Vst::SpeakerArr::kMono
                                                  : Vst::SpeakerArr::kStereo;
    ASSERT_EQ(plug->setBusArrangements(&arr, 1, &arr, 1), kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, s.sampleSize, kMaxBlock, 44100.0};
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    plug->setActive(true);
    plug->setProcessing(true);
  }
  void TearDown() override
  {
    if (view)
    {
      view->removed();
      view->release();
    }
    plug->setProcessing(false);
    plug->setActive(false);
    plug->terminate();
    plug->release();
  }

  TROVEK* plug = nullptr;
  IPlugView* view = nullptr;
  testhost::HostFrame frame;
};

TEST_P(RealTimeSafety, ProcessAllocatesNothingAndWaitsOnlyForThePluginMutex)
{
  const Scenario& s = GetParam();
  testhost::ParentWindow parent(1252, 358);
  if (s.editorOpen)
  {
    ASSERT_TRUE(parent.Open()) << "no X display to open the editor on; "
                               << testhost::ParentWindow::kHowToRun;
    view = plug->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent.Handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_GT(frame.NTimers(), 0);
  }

  const void* pluginMutex = plug->GetMutex();
  testhost::ParameterChanges changes;
  ScenarioAudio block(s.sampleSize, s.channels, s.frames);
  AudioThreadWatch::Report total;
  const char* firstCall = nullptr;
  const void* firstCaller = nullptr;
  int firstBlock = -1;

  // The two threads take turns, block by block, so the run is the same every time.
  std::atomic<int> turn{0};
  std::thread audio([&] {
    for (int b = 0; b < kBlocks; ++b)
    {
      while (turn.load(std::memory_order_acquire) != 2 * b + 1)
        ;
      ChangesForBlock(b, changes);
      Vst::ProcessData& data = block.Fill(b, &changes);
      AudioThreadWatch::Begin(pluginMutex);
      plug->process(data);
      const AudioThreadWatch::Report r = AudioThreadWatch::End();
      total.allocations += r.allocations;
      total.frees += r.frees;
      total.foreignLocks += r.foreignLocks;
      total.blockingCalls += r.blockingCalls;
      total.allowedLocks += r.allowedLocks;
      if (!r.Clean() && !firstCall)
      {
        firstCall = r.firstCall;
        firstCaller = r.firstCaller;
        firstBlock = b;
      }
      turn.store(2 * b + 2, std::memory_order_release);
    }
  });

  IGraphics* gui = plug->GetGUI();
  for (int b = 0; b < kBlocks; ++b)
  {
    // The main thread's share before block b: an edit through the editor or the controller,
    // then one turn of the editor's loop.
    if (b % 3 == 0)
      plug->SetParameterFromGUI((b / 3) % kNumParams, (b % 2) ? 1.0 : 0.0);
    else if (b % 3 == 1)
      plug->setParamNormalized(static_cast<Vst::ParamID>(b % kNumParams), 0.5);
    if (view)
      frame.Tick();
    else if (gui)
      gui->OnTimer();
    turn.store(2 * b + 1, std::memory_order_release);
    while (turn.load(std::memory_order_acquire) != 2 * b + 2)
      ;
  }
  audio.join();

  EXPECT_TRUE(total.Clean()) << total.allocations << " allocations, " << total.frees
                             << " frees, " << total.foreignLocks << " other locks, "
                             << total.blockingCalls << " blocking calls; the first, in block "
                             << firstBlock << ": " << (firstCall ? firstCall : "-") << " from "
                             << AudioThreadWatch::DescribeCaller(firstCaller);
  EXPECT_GE(total.allowedLocks, kBlocks) << "the watch did not see the plug-in mutex";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RealTimeSafety, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });
} // namespace
