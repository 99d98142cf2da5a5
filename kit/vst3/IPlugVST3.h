#pragma once

#include <mutex>
#include <vector>

#include "kit/plug/IPlugBase.h"
#include "kit/plug/IPlugInstanceInfo.h"
#include "kit/vst3/SingleComponentEffect.h"

class IPlugVST3View;

// The kit's VST 3 plug-in base: an IPlugBase that is at once the component, the audio processor
// and the edit controller. Host calls come on the main thread unless marked [audio thread].
class IPlugVST3 : public IPlugBase, public SingleComponentEffect
{
public:
  // Host-visible identifiers of the preset and bypass records, in front of parameters 0 .. n-1.
  static constexpr Steinberg::Vst::ParamID kPresetParam = 0x70727374; // 'prst'
  static constexpr Steinberg::Vst::ParamID kBypassParam = 0x62706173; // 'bpas'
  // The sample rates accepted by setupProcessing, in Hz. Above the maximum, the low shelf's
  // single-precision design at its lowest frequencies, where cosf(w0) lies a few float steps
  // below 1, keeps its poles inside the unit circle by less than rounding can promise, and from
  // about 460 kHz puts one on or outside it at some gains.
  static constexpr double kMinSampleRate = 8000.0;
  static constexpr double kMaxSampleRate = 384000.0;

  IPlugVST3(IPlugInstanceInfo instanceInfo, int nParams, const char* channelIOStr, int nPresets,
            const char* effectName, const char* productName, const char* mfrName,
            int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
            bool plugDoesChunks, bool plugIsInst, int plugScChans);
  ~IPlugVST3() override;

  // ---- IPluginBase ----
  // Buses, host-visible parameters and the root unit, then preset 0 (also when the SDK's part
  // fails, whose answer is then returned; kOutOfMemory, with nothing published, when the
  // memory for them cannot be had).
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult PLUGIN_API terminate() override;

  // ---- Saved state: IComponent and IEditController share getState / setState ----
  // The 148 bytes: eighteen little-endian doubles and a 32-bit little-endian bypass flag.
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
  // Component and controller are one object: the state is already applied. Reads nothing.
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
  // [main thread, mutex not held] Write and read the saved state. The stream is the host's and is
  // never called with the mutex held: the state is taken under the mutex and written after it,
  // read in full before it and applied under it. Both go on while the stream moves bytes (it may
  // move fewer than asked); a read stops after 148 bytes. Reading: whole values that arrived
  // replace the current ones; the flag's bytes that arrived set the host bypass, unless the
  // stream failed before all 148 bytes came (then kResultFalse, bypass unchanged).
  Steinberg::tresult getEditorState(Steinberg::IBStream* state);
  Steinberg::tresult setEditorState(Steinberg::IBStream* state);

  // ---- IAudioProcessor ----
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                   Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override;
  // [main thread; concurrent calls are serialised by a set-up lock of their own] Refuses a sample
  // size other than 32 or 64 bits, a rate outside kMinSampleRate .. kMaxSampleRate (or not a
  // number), and a block size whose buffers cannot be allocated. Prepares the block buffers
  // (allocated without the plug-in mutex), stores rate and block size, turns the host bypass
  // off, then Reset().
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  // [audio thread, mutex held throughout] parameter changes, then the block or the pass-through,
  // in pieces of the prepared size for any count up to INT_MAX. Allocates nothing. 32-bit
  // outputs saturate at the largest finite float.
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

  // ---- IEditController and IUnitInfo (no lock) ----
  // An index outside the lists is answered kResultFalse (the SDK's helpers would throw).
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                 Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                            Steinberg::Vst::UnitInfo& info) override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) override;
  // Stores the stepped value; does not run OnParamChange.
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                   Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag,
                                                      Steinberg::Vst::ParamValue valueNormalized,
                                                      Steinberg::Vst::String128 string) override;

  // ---- IPlugBase: informing the host [main thread] ----
  void BeginInformHostOfParamChange(int idx) override;
  void InformHostOfParamChange(int idx, double normalizedValue) override;
  void EndInformHostOfParamChange(int idx) override;
  // Through the component handler's IComponentHandler3, at (x, y) in the open view. False when
  // no view is attached or the host offers no menu.
  bool PopupHostContextMenuForParam(int idx, int x, int y) override;

  // ---- Editor view [main thread] ----
  // A new view of the editor graphics for ViewType::kEditor ("editor"), null for any other name
  // or without graphics. The host owns the view; a view made earlier is detached and forgotten.
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
  // [the view] The view made by createView is being destroyed.
  void OnViewDestroyed(IPlugVST3View* view);

private:
  // Block buffers of the capacity prepared at set-up: conversion of 32-bit host audio, and the
  // channels that the host's bus lacks (the spare input stays silent).
  struct BlockBuffers
  {
    int capacity = 0;
    std::vector<double> in[2];
    std::vector<double> out[2];
    std::vector<double> spareIn;
  };

  // Frames of the largest block buffers; longer blocks are processed in pieces.
  static constexpr int kMaxBufferFrames = 1 << 16;

  // Buffers for blocks of up to capacity frames. False, with the old buffers kept, when the
  // memory cannot be had.
  bool PrepareBuffers(int capacity);
  // The buses, the root unit and the host-visible parameters. Throws std::bad_alloc.
  void Publish();
  void ApplyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  void ProcessChunk(Steinberg::Vst::ProcessData& data, int offset, int nFrames);

  BlockBuffers mBuffers;
  // Serialises setupProcessing calls of a host that breaks the threading rules.
  std::mutex mSetupMutex;
  // The newest editor view, attached or not; not owned. Detached when the plug-in goes away.
  IPlugVST3View* mView = nullptr;
};
