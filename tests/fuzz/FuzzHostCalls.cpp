// Arbitrary bytes read as a sequence of host calls on one instance: processing set-ups with odd
// rates, block sizes and sample sizes, bus arrangements, activation, process calls with random
// parameter queues and buffers (not-a-number and infinities included), "Bypass" and "Preset"
// points, edit-controller calls, editor edits and mouse input, timer ticks, state saves and
// restores, and re-initialisation. After every call the parameters must be finite and inside
// their ranges; after every process call, 32-bit or 64-bit, the output must be finite as
// fuzz_check::CheckOutput says; every state write must be the 148 bytes; the input ends with a
// save that a fresh instance restores to the same values.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IControl.h"
#include "kit/graphics/IGraphics.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/ParameterChanges.h"
#include "tests/fuzz/FuzzStreams.h"
#include "tests/fuzz/Invariants.h"
#include "tests/fuzz/ProcessCheck.h"

using namespace Steinberg;
using namespace fuzz_check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
  return 0;
}

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values that sit on or beside an edge somewhere in the plug-in.
constexpr double kEdgeValues[] = {0.0, 1.0, 0.5, 0.51, 0.3, 0.99, 0.025, 0.975, 1.0 / 20,
                                  1.0 / 5, -0.0, -1.0, 2.0, 1e-300, -1e-300, 1e300, kInf,
                                  -kInf, kNaN, 0.4999999999999999, 0.5000000000000001};
// The same for 32-bit samples: the largest finite floats overflow after any boost.
constexpr float kEdgeSamples32[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.0f, 2.0f,
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(), 3e38f, -3e38f, 1e38f, 1e30f,
                                    std::numeric_limits<float>::min(),
                                    std::numeric_limits<float>::denorm_min(), 1e-30f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
constexpr double kRates[] = {44100.0, 48000.0, 1.0,     8000.0,   11025.0, 22050.0, 88200.0,
                             96000.0, 192000.0, 768000.0, 1e-300,  1e300,   0.0,     -44100.0,
                             kNaN,    kInf,     4.9e-324, 12345.678};
constexpr int32 kBlockSizes[] = {0, 1, 2, 3, 7, 32, 63, 64, 128, 441, 512, 1000, 1024, 4096,
                                 -1, -512, std::numeric_limits<int32>::min()};
constexpr Vst::SpeakerArrangement kArrangements[] = {
  Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kEmpty,
  Vst::SpeakerArr::k51, Vst::SpeakerArr::kStereoSurround, ~Vst::SpeakerArrangement(0)};

// The most frames one input may process, and the most pieces they may come in, so that an input
// stays quick. A call longer than the announced block size is processed in pieces of that size,
// each with all the per-block work: at one frame per piece a frame costs several times as much,
// and a thousand pieces take every path that more would.
constexpr int kFrameBudget = 1 << 15;
constexpr int kPieceBudget = 1 << 10;

class HostSession
{
public:
  explicit HostSession(FuzzedDataProvider& in) : mIn(in), mPlug(new TROVEK(IPlugInstanceInfo{}))
  {
    // Every edit the plug-in sends must be usable by a host.
    using Event = testhost::ComponentHandler::Event;
    mHandler.Record(false);
    mHandler.OnCall([](const Event& e) {
      if (e.kind == Event::kPerform && !(e.value >= 0.0 && e.value <= 1.0))
        Fail("perform edit of %u with %.17g", e.id, e.value);
      if (e.IsEdit() && e.id >= static_cast<Vst::ParamID>(kNumParams))
        Fail("edit of the unknown parameter %u", e.id);
    });
    mPlug->initialize(nullptr);
    mPlug->setComponentHandler(&mHandler);
  }
  ~HostSession()
  {
    mPlug->setActive(false);
    mPlug->terminate();
    mPlug->release();
  }

  void Run()
  {
    for (int step = 0; step < 64 && mIn.remaining_bytes() > 0; ++step)
    {
      Step(mIn.ConsumeIntegralInRange<int>(0, 14));
      CheckParameters(*mPlug);
      CheckControls();
    }
    CheckRestoresElsewhere(CheckedSave(*mPlug), *mPlug);
  }

private:
  double Value()
  {
    if (mIn.ConsumeBool())
      return mIn.PickValueInArray(kEdgeValues);
    if (mIn.ConsumeBool())
      return mIn.ConsumeProbability<double>();
    double v;
    const uint64_t bits = mIn.ConsumeIntegral<uint64_t>();
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  Vst::ParamID Id()
  {
    switch (mIn.ConsumeIntegralInRange<int>(0, 5))
    {
    case 0:
      return IPlugVST3::kBypassParam;
    case 1:
      return IPlugVST3::kPresetParam;
    case 2:
      return mIn.ConsumeIntegral<Vst::ParamID>();
    default:
      return mIn.ConsumeIntegralInRange<Vst::ParamID>(0, kNumParams - 1);
    }
  }

  void Step(int op)
  {
    switch (op)
    {
    case 0:
      Setup();
      break;
    case 1:
      Arrange();
      break;
    case 2:
      mPlug->setActive(mIn.ConsumeBool());
      mPlug->setProcessing(mIn.ConsumeBool());
      break;
    case 3:
    case 4:
    case 5:
      Process();
      break;
    case 6:
      mPlug->setParamNormalized(Id(), Value());
      break;
    case 7:
      ControllerQueries();
      break;
    case 8:
      mPlug->SetParameterFromGUI(mIn.ConsumeIntegralInRange<int>(0, kNumParams - 1),
                                 mIn.ConsumeBool() ? mIn.ConsumeProbability<double>()
                                                   : static_cast<double>(mIn.ConsumeBool()));
      break;
    case 9:
      Mouse();
      break;
    case 10:
      if (IGraphics* gui = mPlug->GetGUI())
        gui->OnTimer();
      break;
    case 11:
      mSaved = CheckedSave(*mPlug);
      break;
    case 12:
      Restore();
      break;
    case 13:
      mPlug->terminate();
      mPlug->initialize(nullptr);
      break;
    case 14:
      Views();
      break;
    }
  }

  void Setup()
  {
    Vst::ProcessSetup setup{};
    setup.processMode = mIn.ConsumeIntegralInRange<int32>(0, 3);
    const int size = mIn.ConsumeIntegralInRange<int>(0, 4);
    setup.symbolicSampleSize = size < 2 ? Vst::kSample32 : size < 4 ? Vst::kSample64 : 7;
    setup.sampleRate = mIn.ConsumeBool() ? mIn.PickValueInArray(kRates) : Value();
    setup.maxSamplesPerBlock = mIn.ConsumeBool() ? mIn.PickValueInArray(kBlockSizes)
                                                 : mIn.ConsumeIntegralInRange<int32>(0, 8192);
    if (mPlug->setupProcessing(setup) == kResultOk)
    {
      mSampleSize = setup.symbolicSampleSize;
      mBlockSize = std::max<int32>(setup.maxSamplesPerBlock, 1);
    }
  }

  void Arrange()
  {
    Vst::SpeakerArrangement ins[2];
    Vst::SpeakerArrangement outs[2];
    for (int i = 0; i < 2; ++i)
    {
      ins[i] = mIn.PickValueInArray(kArrangements);
      outs[i] = mIn.ConsumeBool() ? ins[i] : mIn.PickValueInArray(kArrangements);
    }
    const int32 nIns = mIn.ConsumeIntegralInRange<int32>(0, 2);
    const int32 nOuts = mIn.ConsumeIntegralInRange<int32>(0, 2);
    mPlug->setBusArrangements(mIn.ConsumeBool() ? ins : nullptr, nIns,
                              mIn.ConsumeBool() ? outs : nullptr, nOuts);
    Vst::SpeakerArrangement arr = 0;
    mPlug->getBusArrangement(mIn.ConsumeBool() ? Vst::kInput : Vst::kOutput,
                             mIn.ConsumeIntegralInRange<int32>(-1, 2), arr);
    mPlug->activateBus(Vst::kAudio, mIn.ConsumeBool() ? Vst::kInput : Vst::kOutput,
                       mIn.ConsumeIntegralInRange<int32>(-1, 2), mIn.ConsumeBool());
  }

  void FillChanges()
  {
    mChanges.Clear();
    const int nQueues = mIn.ConsumeIntegralInRange<int>(0, 6);
    for (int q = 0; q < nQueues; ++q)
    {
      double values[3];
      const int n = mIn.ConsumeIntegralInRange<int>(0, 3);
      for (int i = 0; i < n; ++i)
        values[i] = Value();
      mChanges.AddQueue(Id(), values, n);
    }
  }

  void Process()
  {
    FillChanges();
    int frames = mIn.ConsumeIntegralInRange<int>(0, 1100);
    if (mIn.ConsumeIntegralInRange<int>(0, 15) == 0)
      frames = mIn.ConsumeBool() ? -mIn.ConsumeIntegralInRange<int>(1, 1 << 20) : 3000;
    const int pieces = frames / mBlockSize + (frames % mBlockSize != 0);
    if (frames > 0 &&
        ((mFramesUsed += frames) > kFrameBudget || (mPiecesUsed += pieces) > kPieceBudget))
      frames = 0;
    const size_t length = static_cast<size_t>(frames > 0 ? frames : 0);

    // The common case: the sample size of the set-up, stereo, separate buffers.
    const bool odd = mIn.ConsumeIntegralInRange<int>(0, 3) == 0;
    const bool is64 = odd ? mIn.ConsumeBool() : mSampleSize == Vst::kSample64;
    if (!odd && is64)
    {
      std::vector<double> in[2];
      std::vector<double> out[2];
      FillInput(in, length);
      ProcessAndCheck(*mPlug, in, out, &mChanges);
      return;
    }

    if (is64)
      ProcessAnyCall<double>(odd, frames, length);
    else
      ProcessAnyCall<float>(odd, frames, length);
  }

  // A process call of the given sample size: the common stereo one, or (odd) one with channel
  // counts, buses, in-place buffers or a missing channel chosen by the input.
  template <typename Sample>
  void ProcessAnyCall(bool odd, int frames, size_t length)
  {
    const int32 inChannels = odd ? mIn.ConsumeIntegralInRange<int32>(0, 3) : 2;
    const int32 outChannels = odd ? mIn.ConsumeIntegralInRange<int32>(0, 3) : 2;
    const bool inPlace = odd && mIn.ConsumeBool();
    const bool nullChannel = odd && mIn.ConsumeBool();
    std::vector<Sample> in[3];
    FillInput(in, length);
    in[2] = in[0];
    const bool finiteInput = AllFinite(in, 3);
    std::vector<Sample> out[3];
    Sample* inPtrs[3];
    Sample* outPtrs[3];
    for (int c = 0; c < 3; ++c)
    {
      out[c].assign(length, Sample(0));
      inPtrs[c] = in[c].data();
      outPtrs[c] = inPlace ? inPtrs[c] : out[c].data();
    }
    if (nullChannel)
      inPtrs[mIn.ConsumeIntegralInRange<int>(0, 2)] = nullptr;

    Vst::AudioBusBuffers inBus;
    Vst::AudioBusBuffers outBus;
    inBus.numChannels = inChannels;
    outBus.numChannels = outChannels;
    if constexpr (sizeof(Sample) == 8)
    {
      inBus.channelBuffers64 = inPtrs;
      outBus.channelBuffers64 = outPtrs;
    }
    else
    {
      inBus.channelBuffers32 = inPtrs;
      outBus.channelBuffers32 = outPtrs;
    }
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = sizeof(Sample) == 8 ? Vst::kSample64 : Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = odd ? mIn.ConsumeIntegralInRange<int32>(0, 1) : 1;
    data.numOutputs = odd ? mIn.ConsumeIntegralInRange<int32>(0, 1) : 1;
    data.inputs = data.numInputs ? &inBus : nullptr;
    data.outputs = data.numOutputs ? &outBus : nullptr;
    data.inputParameterChanges = mIn.ConsumeBool() ? &mChanges : nullptr;
    mPlug->process(data);
    const int processed = data.outputs ? std::min<int>(outChannels, 2) : 0;
    CheckOutput(*mPlug, finiteInput, outPtrs, 3, processed, length);
  }

  // Two channels of input: a sine pair, silence, or raw samples from the input (any bits).
  template <typename Sample>
  void FillInput(std::vector<Sample>* in, size_t length)
  {
    const int kind = mIn.ConsumeIntegralInRange<int>(0, 3);
    const Sample special = SampleValue<Sample>();
    for (int c = 0; c < 2; ++c)
    {
      in[c].assign(length, Sample(0));
      for (size_t i = 0; i < length; ++i)
      {
        if (kind == 0)
          in[c][i] = static_cast<Sample>(std::sin(0.05 * static_cast<double>(i + 1) * (c + 1)));
        else if (kind == 2)
          in[c][i] = (i % 61 == 7) ? special : Sample(0.25);
        else if (kind == 3 && mIn.remaining_bytes() >= 8)
          in[c][i] = SampleValue<Sample>();
      }
    }
  }

  // A sample from the bytes that Value() takes. 32-bit samples have edges of their own and raw
  // 32-bit patterns, so that they reach the largest finite floats, which a double seldom rounds
  // to.
  template <typename Sample>
  Sample SampleValue()
  {
    if constexpr (sizeof(Sample) == 8)
    {
      return Value();
    }
    else
    {
      if (mIn.ConsumeBool())
        return mIn.PickValueInArray(kEdgeSamples32);
      if (mIn.ConsumeBool())
        return static_cast<float>(mIn.ConsumeProbability<double>());
      float v;
      const auto bits = static_cast<uint32_t>(mIn.ConsumeIntegral<uint64_t>());
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
  }

  void ControllerQueries()
  {
    const Vst::ParamID id = Id();
    Vst::String128 text{};
    mPlug->getParamStringByValue(id, Value(), text);
    Vst::TChar entered[48] = {};
    const std::string typed = mIn.ConsumeRandomLengthString(40);
    for (size_t i = 0; i < typed.size(); ++i)
      entered[i] = static_cast<Vst::TChar>(static_cast<unsigned char>(typed[i]));
    Vst::ParamValue parsed = 0.0;
    if (mPlug->getParamValueByString(id, entered, parsed) == kResultOk &&
        id < static_cast<Vst::ParamID>(kNumParams) && !(parsed >= 0.0 && parsed <= 1.0))
      Fail("text \"%s\" for parameter %u gave %.17g", typed.c_str(), id, parsed);
    Vst::ParameterInfo info{};
    mPlug->getParameterInfo(mIn.ConsumeIntegralInRange<int32>(-1, 21), info);
    Vst::UnitInfo unit{};
    mPlug->getUnitInfo(mIn.ConsumeIntegralInRange<int32>(-1, 2), unit);
    Vst::ProgramListInfo list{};
    mPlug->getProgramListInfo(mIn.ConsumeIntegralInRange<int32>(-1, 1), list);
    const Vst::ParamValue plain = mPlug->normalizedParamToPlain(id, Value());
    mPlug->plainParamToNormalized(id, plain);
    Vst::BusInfo bus{};
    mPlug->getBusInfo(Vst::kAudio, mIn.ConsumeBool() ? Vst::kInput : Vst::kOutput,
                      mIn.ConsumeIntegralInRange<int32>(-1, 2), bus);
  }

  void Mouse()
  {
    IGraphics* gui = mPlug->GetGUI();
    if (!gui)
      return;
    const int x = mIn.ConsumeIntegralInRange<int>(-20, gui->Width() + 20);
    const int y = mIn.ConsumeIntegralInRange<int>(-20, gui->Height() + 20);
    IMouseMod mod;
    const uint8_t bits = mIn.ConsumeIntegral<uint8_t>();
    mod.L = bits & 1;
    mod.R = bits & 2;
    mod.S = bits & 4;
    mod.C = bits & 8;
    mod.A = bits & 16;
    mod.Cmd = bits & 32;
    switch (mIn.ConsumeIntegralInRange<int>(0, 4))
    {
    case 0:
      gui->OnMouseDown(x, y, mod);
      break;
    case 1:
      gui->OnMouseDrag(x, y, mIn.ConsumeIntegralInRange<int>(-400, 400),
                       mIn.ConsumeIntegralInRange<int>(-400, 400), mod);
      break;
    case 2:
      gui->OnMouseUp(x, y, mod);
      break;
    case 3:
      gui->OnMouseDblClick(x, y, mod);
      break;
    case 4:
      gui->OnMouseWheel(x, y, mod, static_cast<float>(Value()));
      break;
    }
  }

  void Restore()
  {
    std::vector<uint8_t> bytes = mSaved;
    if (mIn.ConsumeBool())
    {
      const size_t n = mIn.ConsumeIntegralInRange<size_t>(0, 200);
      bytes = mIn.ConsumeBytes<uint8_t>(n);
    }
    testhost::TestStream stream(bytes);
    ReadMisbehaviour misbehaviour;
    misbehaviour.behaviour = mIn.ConsumeBool() ? ReadBehaviour::kWhole
                                               : ReadBehaviour::kWholeEndFalse;
    Misbehave(stream, misbehaviour);
    switch (mIn.ConsumeIntegralInRange<int>(0, 2))
    {
    case 0:
      Query<Vst::IEditController>(*mPlug)->setState(&stream);
      break;
    case 1:
      Query<Vst::IComponent>(*mPlug)->setState(&stream);
      break;
    case 2:
      mPlug->setComponentState(&stream);
      break;
    }
  }

  void Views()
  {
    static const char* const kTypes[] = {Vst::ViewType::kEditor, "", "editorx", "Editor"};
    IPlugView* view = mPlug->createView(mIn.PickValueInArray(kTypes));
    if (!view)
      return;
    ViewRect rect{};
    view->getSize(&rect);
    if (mIn.ConsumeBool())
      view->onSize(&rect);
    view->release();
  }

  void CheckControls()
  {
    IGraphics* gui = mPlug->GetGUI();
    if (!gui)
      return;
    for (int i = 0; i < gui->NControls(); ++i)
    {
      const double v = gui->GetControl(i)->GetValue();
      if (!(v >= 0.0 && v <= 1.0))
        Fail("control %d holds %.17g", i, v);
    }
  }

  FuzzedDataProvider& mIn;
  TROVEK* mPlug;
  testhost::ComponentHandler mHandler;
  testhost::ParameterChanges mChanges;
  std::vector<uint8_t> mSaved;
  int32 mSampleSize = Vst::kSample32;
  // The block size of the last accepted set-up (the plug-in's own before any), at least 1.
  int32 mBlockSize = 1024;
  int mFramesUsed = 0;
  int mPiecesUsed = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  FuzzedDataProvider in(data, size);
  HostSession session(in);
  session.Run();
  return 0;
}
