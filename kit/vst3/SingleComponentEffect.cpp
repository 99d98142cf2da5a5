/*
 * Supplies the component and audio-processor half of a plug-in whose edit controller is the same
 * object, on top of the SDK's EditControllerEx1. Two bus lists are the shared state: a derived
 * class fills them through addAudioInput and addAudioOutput, the host's bus queries look them up
 * through getBusList, and terminate empties them. The other host calls get plain default answers
 * that a derived class may override.
 */
#include "kit/vst3/SingleComponentEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

SingleComponentEffect::SingleComponentEffect()
  : audioInputs(kAudio, kInput)
  , audioOutputs(kAudio, kOutput)
{
  // Keeps processSetup readable with plausible values until the first setupProcessing call
  // replaces it as a whole.
  processSetup.processMode = kRealtime;
  processSetup.symbolicSampleSize = kSample32;
  processSetup.maxSamplesPerBlock = 1024;
  processSetup.sampleRate = 44100.0;
}

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context)
{
  return EditControllerEx1::initialize(context);
}

tresult PLUGIN_API SingleComponentEffect::terminate()
{
  // Buses are appended, so a later initialize that adds them again must find empty lists or the
  // host would see duplicates.
  removeAllBusses();
  return EditControllerEx1::terminate();
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID)
{
  // Tells the host that there is no separate controller class, so it queries this object for the
  // controller interface instead.
  return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode)
{
  return kNotImplemented;
}

BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
  // Null for events makes getBusCount answer 0 and the indexed calls kInvalidArgument. Any
  // direction other than kInput selects the outputs.
  if (type != kAudio)
    return nullptr;
  return dir == kInput ? &audioInputs : &audioOutputs;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
  BusList* list = getBusList(type, dir);
  return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir,
                                                     int32 index, BusInfo& info)
{
  BusList* list = getBusList(type, dir);
  if (!list || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  // The bus fills in only its own properties; media type and direction are known from the list it
  // sits in.
  info.mediaType = type;
  info.direction = dir;
  return list->at(static_cast<size_t>(index))->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
  return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir,
                                                      int32 index, TBool state)
{
  BusList* list = getBusList(type, dir);
  if (!list || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  list->at(static_cast<size_t>(index))->setActive(state);
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive(TBool)
{
  return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement*, int32,
                                                             SpeakerArrangement*, int32)
{
  return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr)
{
  BusList* list = getBusList(kAudio, dir);
  if (!list || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  // The list holds plain Bus pointers; FCast yields null for one that is not an AudioBus, which
  // ends in kResultFalse.
  if (auto* bus = FCast<AudioBus>(list->at(static_cast<size_t>(index)).get()))
  {
    arr = bus->getArrangement();
    return kResultTrue;
  }
  return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
  return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultTrue
                                                                             : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
  processSetup = setup;
  return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool)
{
  return kResultOk;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr)
{
  auto* bus = new AudioBus(name, kMain, BusInfo::kDefaultActive, arr);
  // False makes the list adopt the reference that new created; adding another would leak the bus
  // on clear. The returned pointer is not owning and dies with removeAllBusses.
  audioInputs.emplace_back(bus, false);
  return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr)
{
  auto* bus = new AudioBus(name, kMain, BusInfo::kDefaultActive, arr);
  audioOutputs.emplace_back(bus, false);
  return bus;
}

void SingleComponentEffect::removeAllBusses()
{
  audioInputs.clear();
  audioOutputs.clear();
}

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj)
{
  // Each macro returns on a match, after adding a reference. FUnknown is left to the controller
  // base, so the object keeps one identity.
  QUERY_INTERFACE(iid, obj, IComponent::iid, IComponent)
  QUERY_INTERFACE(iid, obj, IAudioProcessor::iid, IAudioProcessor)
  return EditControllerEx1::queryInterface(iid, obj);
}
