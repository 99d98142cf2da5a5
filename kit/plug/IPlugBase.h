#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "kit/plug/ByteChunk.h"
#include "kit/plug/IParam.h"
#include "kit/plug/IPlugGUI.h"
#include "kit/plug/IPreset.h"
#include "kit/plug/WDL_Mutex.h"

// The platform-independent plug-in base: parameters, presets, the saved values, the sample rate,
// the plug-in mutex and the editor graphics. A format wrapper (IPlugVST3) derives from it and
// calls the plug-in's overrides.
//
// Threads: "audio" is the host's processing thread, "main" the host's UI thread. The plug-in
// mutex is recursive; the process call holds it for the whole call.
class IPlugBase
{
public:
  // channelIOStr lists the legal layouts as blank-separated "in-out" pairs, e.g. "1-1 2-2".
  IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
            const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
            int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst,
            int plugScChans);
  // Deletes the editor graphics (with its controls) before the parameters.
  virtual ~IPlugBase();

  IPlugBase(const IPlugBase&) = delete;
  IPlugBase& operator=(const IPlugBase&) = delete;

  // ---- Overrides of the plug-in ----
  // [main thread, mutex not held] after the host's processing set-up stored rate and block size.
  virtual void Reset() {}
  // [any thread, mutex held] after parameter paramIdx (0 .. NParams()-1) changed.
  virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
  // [audio thread, mutex held] one block: two input and two output channels, nFrames may be 0.
  virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);

  // ---- Host notification, answered by the format wrapper [main thread] ----
  virtual void BeginInformHostOfParamChange(int idx) = 0;
  virtual void InformHostOfParamChange(int idx, double normalizedValue) = 0;
  virtual void EndInformHostOfParamChange(int idx) = 0;
  // Asks the host for parameter idx's context menu at editor pixel (x, y). False when none.
  virtual bool PopupHostContextMenuForParam(int idx, int x, int y) = 0;

  // ---- Parameters ----
  int NParams() const { return mNParams; }
  // idx must be 0 .. NParams()-1.
  IParam* GetParam(int idx) { return &mParams[static_cast<size_t>(idx)]; }
  const IParam* GetParam(int idx) const { return &mParams[static_cast<size_t>(idx)]; }

  // An editor edit [main thread, mutex not held]: under the mutex sets idx from normalized and
  // runs OnParamChange(idx); then, after releasing it, sends the value to the host (perform
  // edit).
  void SetParameterFromGUI(int idx, double normalizedValue);

  // ---- Editor graphics ----
  // [construction thread] Takes ownership (an IGraphics is an IPlugGUI). Under the mutex pushes
  // every parameter's normalized value to its controls, prepares the drawing surface and makes
  // the graphics the editor's.
  virtual void AttachGraphics(IPlugGUI* graphics);
  // [any thread] The attached graphics, null before AttachGraphics.
  IGraphics* GetGUI() const { return mGraphics ? mGraphics->Graphics() : nullptr; }
  // Moves every parameter's controls to its current value. No lock.
  void RedrawParamControls();

  // ---- Presets and saved values ----
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  const IPreset* GetPreset(int idx) const { return &mPresets[static_cast<size_t>(idx)]; }
  // Captures the current values into the first nPresets uninitialised slots under name.
  // Throws std::bad_alloc when a slot cannot hold all the values.
  void MakeDefaultPreset(const char* name, int nPresets);
  // Loads preset idx (values, OnParamChange for all, controls). False when idx names none.
  // Allocates nothing, so the audio thread may call it.
  bool RestorePreset(int idx);
  // [mutex taken] Appends each parameter's value as a little-endian double, in index order.
  // False when the chunk could not grow.
  bool SerializeParams(ByteChunk* chunk);
  // [mutex taken] Reads NParams() doubles from pos: each clamped to its range and stored
  // unrounded (a not-a-number keeps the current value), then OnParamChange for every index in
  // order. Returns the position after the last value read, or -1 when the chunk is too short.
  int UnserializeParams(const ByteChunk* chunk, int startPos);
  virtual bool SerializeState(ByteChunk* chunk) { return SerializeParams(chunk); }
  virtual int UnserializeState(const ByteChunk* chunk, int startPos)
  {
    return UnserializeParams(chunk, startPos);
  }

  // ---- Host bypass: one indivisible flag, any thread ----
  bool GetHostBypass() const { return mHostBypass.load(std::memory_order_relaxed); }
  void SetHostBypass(bool bypass) { mHostBypass.store(bypass, std::memory_order_relaxed); }

  // ---- Processing ----
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize; }
  // True when nIn input and nOut output channels form one of the legal layouts.
  bool LegalIO(int nIn, int nOut) const;
  int NInChannels() const { return mMaxIn; }
  int NOutChannels() const { return mMaxOut; }

  WDL_Mutex* GetMutex() { return &mMutex; }

  // [audio thread, mutex held] the block entry that the format wrapper calls.
  void ProcessBuffers(double** inputs, double** outputs, int nFrames);
  // [audio thread, mutex held] output channel c = input channel c, for nFrames, for the first
  // kMaxChannels channels of the legal layouts. Outputs may be the inputs' own buffers, in any
  // order.
  void PassThroughBuffers(double** inputs, double** outputs, int nFrames);
  // Channels of the blocks that the format wrapper hands over.
  static constexpr int kMaxChannels = 2;

  const char* GetEffectName() const { return mEffectName; }
  const char* GetMfrName() const { return mMfrName; }
  const char* GetProductName() const { return mProductName; }
  int GetEffectVersion() const { return mVersion; }
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  int GetLatency() const { return mLatency; }

protected:
  void SetSampleRate(double rate) { mSampleRate.store(rate, std::memory_order_relaxed); }
  void SetBlockSize(int size) { mBlockSize = size; }

  WDL_Mutex mMutex;

private:
  static constexpr int kNameLength = 128;
  struct IOPair
  {
    int in;
    int out;
  };

  int mNParams;
  std::unique_ptr<IParam[]> mParams;
  std::vector<IPreset> mPresets;
  std::vector<IOPair> mIOPairs;
  int mMaxIn = 0;
  int mMaxOut = 0;
  IPlugGUI* mGraphics = nullptr;
  std::atomic<double> mSampleRate{44100.0};
  int mBlockSize = 0;
  std::atomic<bool> mHostBypass{false};

  char mEffectName[kNameLength] = {};
  char mProductName[kNameLength] = {};
  char mMfrName[kNameLength] = {};
  int mVersion;
  int mUniqueID;
  int mMfrID;
  int mLatency;

  static_assert(std::atomic<bool>::is_always_lock_free, "the bypass flag must be lock-free");
  static_assert(std::atomic<double>::is_always_lock_free, "the sample rate must be lock-free");
};
