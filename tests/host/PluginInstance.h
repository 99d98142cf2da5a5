#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/HostApplication.h"
#include "tests/common/ParameterChanges.h"

namespace testhost
{
// Audio of one bus: one vector of samples per channel, all of the same length.
template <typename Sample>
using Channels = std::vector<std::vector<Sample>>;

// One plug-in instance driven the way a host drives a single-component effect: its component,
// audio processor and edit controller (one reference each, all on the same object), the host
// context and the component handler. The destructor undoes what is still in effect
// (setProcessing(false), setActive(false), terminate) and releases the three interfaces.
// [test thread; Processor() may be used from another thread for concurrency tests]
class PluginInstance
{
public:
  // createInstance of class cid (16 bytes) for IComponent, then the other two interfaces from
  // it. Null when any of that fails (nothing is left held).
  static std::unique_ptr<PluginInstance> Create(Steinberg::IPluginFactory* factory,
                                                const std::string& cid);
  // Takes over the one reference that object holds, e.g. a plug-in constructed directly.
  // Null (the reference released) when the object lacks one of the three interfaces.
  static std::unique_ptr<PluginInstance> Adopt(Steinberg::FUnknown* object);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  Steinberg::Vst::IComponent* Component() const { return mComponent; }
  Steinberg::Vst::IAudioProcessor* Processor() const { return mProcessor; }
  Steinberg::Vst::IEditController* Controller() const { return mController; }
  HostApplication& Host() { return mHost; }
  ComponentHandler& Handler() { return mHandler; }

  // initialize with the host context, then setComponentHandler; initialize's answer. Once it
  // has succeeded, the destructor terminates.
  Steinberg::tresult Initialize();
  // Stop(), then terminate; terminate's answer.
  Steinberg::tresult Terminate();

  // Stop(), then setBusArrangements (channels in and out: 1 mono, 2 stereo), setupProcessing (real-time,
  // the rate, block size and sample size), setActive(true), setProcessing(true). Stops at the
  // first call that does not answer kResultOk or kResultTrue and answers that.
  Steinberg::tresult SetUp(double sampleRate, Steinberg::int32 maxBlock,
                           Steinberg::int32 symbolicSampleSize, int channels = 2);
  // setProcessing(false) and setActive(false), when they are in effect.
  void Stop();

  // One process call with in as the main input (frames = in[0].size(); in.size() channels) and
  // out resized to as many channels and frames; float for 32-bit, double for 64-bit samples.
  // changes (may be null) are the input parameter changes; the output changes land in
  // OutputChanges(). The process context's time advances by the frames.
  Steinberg::tresult Process(const Channels<float>& in, Channels<float>& out,
                             Steinberg::Vst::IParameterChanges* changes = nullptr);
  Steinberg::tresult Process(const Channels<double>& in, Channels<double>& out,
                             Steinberg::Vst::IParameterChanges* changes = nullptr);
  // A call with no audio and no frames, carrying only parameter changes.
  Steinberg::tresult Flush(Steinberg::Vst::IParameterChanges* changes);
  const ParameterChanges& OutputChanges() const { return mOutputChanges; }

  // The state calls through a memory stream. Get*State give the bytes written (and the answer
  // in *result); Set*State give the bytes to read and answer the call's result.
  std::vector<uint8_t> GetControllerState(Steinberg::tresult* result = nullptr);
  std::vector<uint8_t> GetComponentState(Steinberg::tresult* result = nullptr);
  Steinberg::tresult SetControllerState(const std::vector<uint8_t>& bytes);
  Steinberg::tresult SetComponentState(const std::vector<uint8_t>& bytes);

  // The edit controller's normalized value of id.
  double Normalized(Steinberg::Vst::ParamID id) const;

  // The edit controller's view of type (null when it has none). The caller attaches it; a frame
  // with a run loop (IPlugFrame) is the caller's to provide.
  Steinberg::IPtr<Steinberg::IPlugView> CreateView(
    Steinberg::FIDString type = Steinberg::Vst::ViewType::kEditor);

private:
  PluginInstance() = default;

  template <typename Sample>
  Steinberg::tresult ProcessBlock(const Channels<Sample>& in, Channels<Sample>& out,
                                  Steinberg::Vst::IParameterChanges* changes);

  Steinberg::Vst::IComponent* mComponent = nullptr;
  Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
  Steinberg::Vst::IEditController* mController = nullptr;
  HostApplication mHost;
  ComponentHandler mHandler;
  ParameterChanges mOutputChanges;
  Steinberg::Vst::ProcessContext mContext{};
  bool mInitialized = false;
  bool mActive = false;
  bool mProcessing = false;
};
} // namespace testhost
