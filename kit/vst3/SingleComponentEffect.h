/*
 * Abstract base for a VST3 plug-in whose processing and editing halves are one object, so both can
 * use the same members directly. The component and processor calls share an input bus list, an
 * output bus list and the processing setup. A subclass must still supply setState, getState and
 * IAudioProcessor's process before it can be instantiated. A host calls setupProcessing while the
 * component is inactive, then setActive, then setProcessing.
 */
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

// Component, audio processor and edit controller in one object, with one reference count (the
// FObject's). The host queries each interface from the same object.
class SingleComponentEffect : public Steinberg::Vst::EditControllerEx1,
                              public Steinberg::Vst::IComponent,
                              public Steinberg::Vst::IAudioProcessor
{
public:
  // BusList has no default constructor, so both lists must get their media type and direction in
  // the initializer list.
  SingleComponentEffect();

  // ---- IPluginBase [main thread] ----
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  // IPluginBase is a base of both the controller and IComponent; this one override answers through
  // either, as initialize does.
  Steinberg::tresult PLUGIN_API terminate() override;

  // ---- IComponent [main thread] ----
  Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
  Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                          Steinberg::Vst::BusDirection dir) override;
  Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type,
                                           Steinberg::Vst::BusDirection dir,
                                           Steinberg::int32 index,
                                           Steinberg::Vst::BusInfo& bus) override;
  Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                               Steinberg::Vst::RoutingInfo& outInfo) override;
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir,
                                            Steinberg::int32 index,
                                            Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
  // IComponent and the edit controller declare setState and getState with identical signatures, so
  // one override serves both and the call itself does not tell which state is meant.
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override = 0;
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override = 0;

  // ---- IAudioProcessor ----
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                   Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override;
  Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir,
                                                  Steinberg::int32 index,
                                                  Steinberg::Vst::SpeakerArrangement& arr) override;
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  // Zero means there is no delay for the host to compensate; a subclass that delays its output
  // must override this.
  Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
  Steinberg::uint32 PLUGIN_API getTailSamples() override { return Steinberg::Vst::kNoTail; }

  // ---- FUnknown: one count for every interface ----
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  // IComponent and IAudioProcessor each bring their own FUnknown base; naming EditControllerEx1
  // sends calls through either of them to the same count.
  Steinberg::uint32 PLUGIN_API addRef() override { return EditControllerEx1::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return EditControllerEx1::release(); }

protected:
  Steinberg::Vst::AudioBus* addAudioInput(const Steinberg::Vst::TChar* name,
                                          Steinberg::Vst::SpeakerArrangement arr);
  Steinberg::Vst::AudioBus* addAudioOutput(const Steinberg::Vst::TChar* name,
                                           Steinberg::Vst::SpeakerArrangement arr);
  Steinberg::Vst::BusList* getBusList(Steinberg::Vst::MediaType type,
                                      Steinberg::Vst::BusDirection dir);
  void removeAllBusses();

  Steinberg::Vst::BusList audioInputs;
  Steinberg::Vst::BusList audioOutputs;
  // The braces zero every field, so a sampleRate read before any setup is stored is 0 rather than
  // indeterminate.
  Steinberg::Vst::ProcessSetup processSetup{};
};
