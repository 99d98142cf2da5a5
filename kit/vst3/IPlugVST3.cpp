#include "kit/vst3/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <emmintrin.h>

#include "kit/graphics/IGraphics.h"
#include "kit/plug/FloatingPointControl.h"
#include "kit/vst3/IPlugParameter.h"
#include "kit/vst3/IPlugVST3View.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr int kStateFlagBytes = 4;

// dst[i] = src[i] as a double (exact). Four samples at a time: this runs on every 32-bit input
// sample.
void ToDouble(const float* src, double* dst, int n)
{
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    const __m128 v = _mm_loadu_ps(src + i);
    _mm_storeu_pd(dst + i, _mm_cvtps_pd(v));
    _mm_storeu_pd(dst + i + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  for (; i < n; ++i)
    dst[i] = src[i];
}

// dst[i] = src[i] as a float, where a finite sample beyond the float range saturates at the
// largest finite float rather than becoming an infinity; infinities and not-a-numbers (passed
// through from the input) stay what they are. Four samples at a time: this runs on every 32-bit
// output sample.
void ToFloatSaturated(const double* src, float* dst, int n)
{
  const __m128 largestFloat = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 lowestFloat = _mm_set1_ps(-std::numeric_limits<float>::max());
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  // The conversion gives the float of every sample within the float range and an infinity (or
  // the largest float) beyond it; the clamp then turns every infinity into the largest float
  // and passes a not-a-number (max and min give their second operand when one is not a number).
  // A sample that was an infinity before the conversion takes the conversion's infinity instead.
  auto convert = [&](__m128d lo, __m128d hi) {
    const __m128 converted = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    const __m128 clamped = _mm_min_ps(largestFloat, _mm_max_ps(lowestFloat, converted));
    const __m128d loInfinite = _mm_cmpeq_pd(_mm_and_pd(lo, magnitude), infinity);
    const __m128d hiInfinite = _mm_cmpeq_pd(_mm_and_pd(hi, magnitude), infinity);
    // Each 64-bit mask is all ones or all zeros, so its even 32-bit halves are the lanes' masks.
    const __m128 infinite = _mm_shuffle_ps(_mm_castpd_ps(loInfinite), _mm_castpd_ps(hiInfinite),
                                           _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_or_ps(_mm_and_ps(infinite, converted), _mm_andnot_ps(infinite, clamped));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(dst + i, convert(_mm_loadu_pd(src + i), _mm_loadu_pd(src + i + 2)));
  if (i + 2 <= n)
  {
    const __m128 pair = convert(_mm_loadu_pd(src + i), _mm_setzero_pd());
    _mm_storel_pi(reinterpret_cast<__m64*>(dst + i), pair);
    i += 2;
  }
  if (i < n)
    _mm_store_ss(dst + i, convert(_mm_set_sd(src[i]), _mm_setzero_pd()));
}

// The signal path's arithmetic is IEEE's in the default SSE state: round to nearest, no
// flush-to-zero, no denormals-are-zero. A host's audio thread may run in another (many set
// flush-to-zero), so a process call runs in the default state and gives the host's back after.
// A host state that differs only in status flags already is the default one for the arithmetic,
// and loading the control register is slow, so such a state is kept for the call; the host's
// flags come back all the same.
class DefaultFloatingPointState
{
public:
  DefaultFloatingPointState() : mSaved(_mm_getcsr())
  {
    if ((mSaved & ~kMXCSRStatusFlags) != kDefaultMXCSR)
      _mm_setcsr(kDefaultMXCSR);
  }
  ~DefaultFloatingPointState() { _mm_setcsr(mSaved); }

  DefaultFloatingPointState(const DefaultFloatingPointState&) = delete;
  DefaultFloatingPointState& operator=(const DefaultFloatingPointState&) = delete;

private:
  unsigned int mSaved;
};

// IBStream may take or deliver fewer bytes than asked: these go on until all have moved, the
// stream moves nothing more or it fails, and give the count that moved.
int32 WriteFully(IBStream* stream, const uint8* bytes, int32 size)
{
  int32 done = 0;
  while (done < size)
  {
    int32 n = 0;
    const tresult result = stream->write(const_cast<uint8*>(bytes + done), size - done, &n);
    n = std::clamp(n, int32(0), size - done);
    done += n;
    if (result != kResultOk || n == 0)
      break;
  }
  return done;
}

int32 ReadFully(IBStream* stream, uint8* bytes, int32 size, bool* failed)
{
  int32 done = 0;
  *failed = false;
  while (done < size)
  {
    int32 n = 0;
    const tresult result = stream->read(bytes + done, size - done, &n);
    n = std::clamp(n, int32(0), size - done);
    done += n;
    if (result != kResultOk)
      *failed = true;
    if (result != kResultOk || n == 0)
      break;
  }
  return done;
}

void ToUTF16(const char* text, String128 out)
{
  UString(out, str16BufferSize(String128)).fromAscii(text);
}
} // namespace

IPlugVST3::IPlugVST3(IPlugInstanceInfo, int nParams, const char* channelIOStr, int nPresets,
                     const char* effectName, const char* productName, const char* mfrName,
                     int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
                     bool plugDoesChunks, bool plugIsInst, int plugScChans)
  : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion,
              uniqueID, mfrID, latency, plugDoesMidi, plugDoesChunks, plugIsInst, plugScChans)
{
  if (!PrepareBuffers(processSetup.maxSamplesPerBlock))
    throw std::bad_alloc();
}

IPlugVST3::~IPlugVST3()
{
  // The window and the run loop's handlers go before the graphics that they show.
  if (mView)
    mView->Orphan();
}

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
{
  tresult result = SingleComponentEffect::initialize(context);
  if (result == kResultOk)
  {
    try
    {
      Publish();
    }
    catch (const std::bad_alloc&)
    {
      removeAllBusses();
      parameters.removeAll();
      units.clear();
      result = kOutOfMemory;
    }
  }
  RestorePreset(0);
  return result;
}

void IPlugVST3::Publish()
{
  addAudioInput(STR16("Main Input"), SpeakerArr::kStereo);
  addAudioOutput(STR16("Output"), SpeakerArr::kStereo);

  String128 rootName;
  ToUTF16("Root Unit", rootName);
  addUnit(new Unit(rootName, kRootUnitId, kNoParentUnitId, kNoProgramListId));

  parameters.addParameter(new Parameter(STR16("Preset"), kPresetParam, nullptr, 0.0,
                                        NPresets(), ParameterInfo::kIsProgramChange,
                                        kRootUnitId));
  auto* bypass = new StringListParameter(
    STR16("Bypass"), kBypassParam, nullptr,
    ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass,
    kRootUnitId);
  parameters.addParameter(bypass);
  bypass->appendString(STR16("off"));
  bypass->appendString(STR16("on"));

  for (int i = 0; i < NParams(); ++i)
    parameters.addParameter(new IPlugParameter(GetParam(i), static_cast<ParamID>(i)));
}

tresult PLUGIN_API IPlugVST3::terminate()
{
  return SingleComponentEffect::terminate();
}

// ---- Saved state ----

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
{
  return getEditorState(state);
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
{
  return setEditorState(state);
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream*)
{
  return kResultOk;
}

tresult IPlugVST3::getEditorState(IBStream* state)
{
  if (!state)
    return kInvalidArgument;
  ByteChunk chunk;
  uint8 flagBytes[kStateFlagBytes];
  {
    WDL_MutexLock lock(&mMutex);
    if (!SerializeState(&chunk))
      return kResultFalse;
    const uint32 flag = GetHostBypass() ? 1u : 0u;
    for (int i = 0; i < kStateFlagBytes; ++i)
      flagBytes[i] = static_cast<uint8>(flag >> (8 * i));
  }
  // The stream is the host's: written without the lock, so a slow one never stalls the audio.
  if (WriteFully(state, chunk.GetBytes(), chunk.Size()) != chunk.Size() ||
      WriteFully(state, flagBytes, kStateFlagBytes) != kStateFlagBytes)
    return kResultFalse;
  return kResultOk;
}

tresult IPlugVST3::setEditorState(IBStream* state)
{
  if (!state)
    return kInvalidArgument;
  // The stream is read before the lock is taken, so a slow one never stalls the audio.
  const int32 valueBytes = NParams() * 8;
  std::vector<uint8> delivered;
  try
  {
    delivered.resize(static_cast<size_t>(valueBytes + kStateFlagBytes));
  }
  catch (const std::bad_alloc&)
  {
    return kResultFalse;
  }
  bool failed = false;
  const int32 got = ReadFully(state, delivered.data(), static_cast<int32>(delivered.size()),
                              &failed);

  WDL_MutexLock lock(&mMutex);
  // The current values fill whatever the stream did not deliver.
  ByteChunk chunk;
  if (!SerializeState(&chunk) || chunk.Size() != valueBytes)
    return kResultFalse;
  // Only whole values count: a double delivered in part keeps the current value.
  const int32 whole = (std::min(got, valueBytes) / 8) * 8;
  std::memcpy(chunk.GetBytes(), delivered.data(), static_cast<size_t>(whole));
  UnserializeState(&chunk, 0);

  // A stream that failed before the flag was complete leaves the host bypass as it is; one that
  // simply ended gives the flag from the bytes that came.
  if (failed && got < valueBytes + kStateFlagBytes)
    return kResultFalse;
  uint32 flag = 0;
  for (int32 i = 0; i < got - valueBytes; ++i)
    flag |= static_cast<uint32>(delivered[static_cast<size_t>(valueBytes + i)]) << (8 * i);
  SetHostBypass(flag != 0);
  RedrawParamControls();
  return kResultOk;
}

// ---- Buses and processing set-up ----

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts)
{
  if (!inputs || !outputs || numIns < 1 || numOuts < 1)
    return kResultFalse;
  const int32 nIn = SpeakerArr::getChannelCount(inputs[0]);
  const int32 nOut = SpeakerArr::getChannelCount(outputs[0]);
  if (!LegalIO(nIn, nOut))
    return kResultFalse;

  auto replace = [](BusList& list, SpeakerArrangement arr, const TChar* name) {
    auto* current = list.empty() ? nullptr : FCast<AudioBus>(list.at(0).get());
    if (current && SpeakerArr::getChannelCount(current->getArrangement()) ==
                     SpeakerArr::getChannelCount(arr))
      return;
    IPtr<Bus> bus(new AudioBus(name, kMain, BusInfo::kDefaultActive, arr), false);
    if (list.empty())
      list.push_back(bus);
    else
      list.at(0) = bus;
  };
  try
  {
    replace(audioInputs, inputs[0], STR16("Input"));
    replace(audioOutputs, outputs[0], STR16("Output"));
  }
  catch (const std::bad_alloc&)
  {
    return kOutOfMemory;
  }
  return numIns == 1 ? kResultOk : kResultFalse;
}

bool IPlugVST3::PrepareBuffers(int capacity)
{
  // Blocks longer than the buffers are processed in pieces, so a host that announces a huge
  // block size costs no more memory than this.
  capacity = std::clamp(capacity, 1, kMaxBufferFrames);
  if (capacity == mBuffers.capacity)
    return true;
  // Built outside the lock, swapped in under it, so a block never sees half of the change.
  BlockBuffers fresh;
  try
  {
    for (int c = 0; c < 2; ++c)
    {
      fresh.in[c].assign(static_cast<size_t>(capacity), 0.0);
      fresh.out[c].assign(static_cast<size_t>(capacity), 0.0);
    }
    fresh.spareIn.assign(static_cast<size_t>(capacity), 0.0);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  fresh.capacity = capacity;
  {
    WDL_MutexLock lock(&mMutex);
    std::swap(mBuffers, fresh);
  }
  return true;
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
{
  if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
    return kResultFalse;
  // Outside this range the filter designs are not bounded (and not a number is not in it).
  if (!(setup.sampleRate >= kMinSampleRate && setup.sampleRate <= kMaxSampleRate))
    return kResultFalse;
  std::lock_guard<std::mutex> setupLock(mSetupMutex);
  if (!PrepareBuffers(setup.maxSamplesPerBlock))
    return kResultFalse;
  SingleComponentEffect::setupProcessing(setup);
  SetSampleRate(setup.sampleRate);
  SetBlockSize(setup.maxSamplesPerBlock);
  SetHostBypass(false);
  Reset();
  return kResultOk;
}

// ---- Processing ----

void IPlugVST3::ApplyParameterChanges(IParameterChanges* changes)
{
  if (!changes)
    return;
  const int32 nQueues = changes->getParameterCount();
  for (int32 q = 0; q < nQueues; ++q)
  {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (!queue)
      continue;
    const int32 nPoints = queue->getPointCount();
    if (nPoints <= 0)
      continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue->getPoint(nPoints - 1, offset, value) != kResultOk)
      continue;

    const ParamID id = queue->getParameterId();
    if (id == kBypassParam)
    {
      SetHostBypass(value > 0.5);
    }
    else if (id == kPresetParam)
    {
      // value x preset count, cut toward zero, names the preset; anything else names none.
      const double index = value * NPresets();
      if (index > -1.0 && index < NPresets())
        RestorePreset(static_cast<int>(index));
    }
    else if (id < static_cast<ParamID>(NParams()))
    {
      const int idx = static_cast<int>(id);
      GetParam(idx)->SetNormalized(value);
      if (IGraphics* gui = GetGUI())
        gui->SetParameterFromPlug(idx, value, true);
      OnParamChange(idx);
    }
  }
}

void IPlugVST3::ProcessChunk(ProcessData& data, int offset, int nFrames)
{
  const bool is64 = data.symbolicSampleSize == kSample64;
  AudioBusBuffers* inBus = (data.numInputs > 0 && data.inputs) ? &data.inputs[0] : nullptr;
  AudioBusBuffers* outBus = (data.numOutputs > 0 && data.outputs) ? &data.outputs[0] : nullptr;
  const int frames = std::max(nFrames, 0);

  double* in[2];
  double* out[2];
  float* out32[2] = {nullptr, nullptr};
  for (int c = 0; c < 2; ++c)
  {
    in[c] = mBuffers.spareIn.data();
    out[c] = mBuffers.out[c].data();
    if (inBus && c < inBus->numChannels)
    {
      if (is64 && inBus->channelBuffers64 && inBus->channelBuffers64[c])
      {
        in[c] = inBus->channelBuffers64[c] + offset;
      }
      else if (!is64 && inBus->channelBuffers32 && inBus->channelBuffers32[c])
      {
        in[c] = mBuffers.in[c].data();
        ToDouble(inBus->channelBuffers32[c] + offset, in[c], frames);
      }
    }
    if (outBus && c < outBus->numChannels)
    {
      if (is64 && outBus->channelBuffers64 && outBus->channelBuffers64[c])
        out[c] = outBus->channelBuffers64[c] + offset;
      else if (!is64 && outBus->channelBuffers32 && outBus->channelBuffers32[c])
        out32[c] = outBus->channelBuffers32[c] + offset;
    }
  }

  if (GetHostBypass())
    PassThroughBuffers(in, out, nFrames);
  else
    ProcessBuffers(in, out, nFrames);

  for (int c = 0; c < 2; ++c)
  {
    if (!out32[c])
      continue;
    ToFloatSaturated(out[c], out32[c], frames);
  }
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data)
{
  WDL_MutexLock lock(&mMutex);
  DefaultFloatingPointState floatingPoint;
  ApplyParameterChanges(data.inputParameterChanges);

  if (data.numSamples <= 0)
  {
    ProcessChunk(data, 0, data.numSamples);
    return kResultOk;
  }
  // A host that sends more frames than it announced gets them in pieces of the prepared size;
  // every block-start step is repeatable within one call, so the output is the same.
  for (int done = 0; done < data.numSamples;)
  {
    const int piece = std::min(mBuffers.capacity, data.numSamples - done);
    ProcessChunk(data, done, piece);
    done += piece;
  }
  if (data.outputs && data.numOutputs > 0)
    data.outputs[0].silenceFlags = 0;
  return kResultOk;
}

// ---- Edit controller ----

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
  if (paramIndex < 0 || paramIndex >= parameters.getParameterCount())
    return kResultFalse;
  return SingleComponentEffect::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
  if (unitIndex < 0 || unitIndex >= getUnitCount())
    return kResultFalse;
  return SingleComponentEffect::getUnitInfo(unitIndex, info);
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID tag)
{
  if (tag < static_cast<ParamID>(NParams()))
    return GetParam(static_cast<int>(tag))->GetNormalized();
  if (tag == kBypassParam)
    return GetHostBypass() ? 1.0 : 0.0;
  return 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID tag, ParamValue value)
{
  if (tag < static_cast<ParamID>(NParams()))
  {
    GetParam(static_cast<int>(tag))->SetNormalized(value);
    return kResultOk;
  }
  return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID tag, ParamValue valueNormalized,
                                                    String128 string)
{
  if (tag >= static_cast<ParamID>(NParams()) || !string)
    return kResultFalse;
  char text[32];
  GetParam(static_cast<int>(tag))->GetDisplayForHost(valueNormalized, text, sizeof(text));
  ToUTF16(text, string);
  return kResultOk;
}

// ---- Informing the host ----

void IPlugVST3::BeginInformHostOfParamChange(int idx)
{
  if (componentHandler)
    componentHandler->beginEdit(static_cast<ParamID>(idx));
}

void IPlugVST3::InformHostOfParamChange(int idx, double normalizedValue)
{
  if (componentHandler)
    componentHandler->performEdit(static_cast<ParamID>(idx), normalizedValue);
}

void IPlugVST3::EndInformHostOfParamChange(int idx)
{
  if (componentHandler)
    componentHandler->endEdit(static_cast<ParamID>(idx));
}

bool IPlugVST3::PopupHostContextMenuForParam(int idx, int x, int y)
{
  if (!componentHandler || !mView || !mView->isAttached() || idx < 0)
    return false;
  FUnknownPtr<IComponentHandler3> handler(componentHandler);
  if (!handler)
    return false;
  const ParamID id = static_cast<ParamID>(idx);
  IContextMenu* menu = handler->createContextMenu(mView, &id);
  if (!menu)
    return false;
  const tresult result = menu->popup(static_cast<UCoord>(x), static_cast<UCoord>(y));
  menu->release();
  return result == kResultOk;
}

// ---- Editor view ----

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
  if (!name || std::strcmp(name, ViewType::kEditor) != 0 || !GetGUI())
    return nullptr;
  // No exception may reach the host.
  auto* view = new (std::nothrow) IPlugVST3View(this);
  if (!view)
    return nullptr;
  if (mView)
    mView->Orphan();
  mView = view;
  return mView;
}

void IPlugVST3::OnViewDestroyed(IPlugVST3View* view)
{
  if (mView == view)
    mView = nullptr;
}
