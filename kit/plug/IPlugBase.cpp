#include "kit/plug/IPlugBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/plug/CopyText.h"

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion,
                     int uniqueID, int mfrID, int latency, bool plugDoesMidi,
                     bool plugDoesChunks, bool plugIsInst, int plugScChans)
  : mNParams(nParams)
  , mParams(new IParam[static_cast<size_t>(nParams)])
  , mPresets(static_cast<size_t>(nPresets))
  , mVersion(vendorVersion)
  , mUniqueID(uniqueID)
  , mMfrID(mfrID)
  , mLatency(latency)
{
  (void)plugDoesMidi;
  (void)plugDoesChunks;
  (void)plugIsInst;
  (void)plugScChans;
  CopyText(mEffectName, effectName, sizeof(mEffectName));
  CopyText(mProductName, productName, sizeof(mProductName));
  CopyText(mMfrName, mfrName, sizeof(mMfrName));

  const char* p = channelIOStr ? channelIOStr : "";
  while (*p)
  {
    char* end = nullptr;
    const long in = std::strtol(p, &end, 10);
    if (end == p || *end != '-')
      break;
    p = end + 1;
    const long out = std::strtol(p, &end, 10);
    if (end == p)
      break;
    p = end;
    mIOPairs.push_back({static_cast<int>(in), static_cast<int>(out)});
    if (in > mMaxIn)
      mMaxIn = static_cast<int>(in);
    if (out > mMaxOut)
      mMaxOut = static_cast<int>(out);
    while (*p == ' ')
      ++p;
  }
}

IPlugBase::~IPlugBase()
{
  delete mGraphics;
}

void IPlugBase::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  PassThroughBuffers(inputs, outputs, nFrames);
}

bool IPlugBase::LegalIO(int nIn, int nOut) const
{
  for (const IOPair& pair : mIOPairs)
    if (pair.in == nIn && pair.out == nOut)
      return true;
  return false;
}

void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue)
{
  {
    WDL_MutexLock lock(&mMutex);
    GetParam(idx)->SetNormalized(normalizedValue);
    OnParamChange(idx);
  }
  // Outside the lock: a host may take the lock it holds around process inside performEdit, and a
  // slow host must not stall the audio thread.
  InformHostOfParamChange(idx, normalizedValue);
}

void IPlugBase::AttachGraphics(IPlugGUI* graphics)
{
  WDL_MutexLock lock(&mMutex);
  for (int i = 0; i < mNParams; ++i)
    graphics->SetParameterFromPlug(i, GetParam(i)->GetNormalized(), true);
  // Nothing else can reach the graphics yet, so the values may go to the controls right here.
  graphics->ApplyPlugValues();
  graphics->PrepDraw();
  mGraphics = graphics;
}

void IPlugBase::RedrawParamControls()
{
  if (!mGraphics)
    return;
  for (int i = 0; i < mNParams; ++i)
    mGraphics->SetParameterFromPlug(i, GetParam(i)->Value(), false);
}

void IPlugBase::MakeDefaultPreset(const char* name, int nPresets)
{
  for (int n = 0; n < nPresets; ++n)
  {
    IPreset* slot = nullptr;
    for (IPreset& preset : mPresets)
    {
      if (!preset.mInitialized)
      {
        slot = &preset;
        break;
      }
    }
    if (!slot)
      return;
    slot->mInitialized = true;
    CopyText(slot->mName, name, sizeof(slot->mName));
    slot->mChunk.Clear();
    // A slot holding only part of the values would load a mixture of old and default values
    // on every preset load; without the memory for all of them the construction fails instead.
    if (!SerializeParams(&slot->mChunk))
      throw std::bad_alloc();
  }
}

bool IPlugBase::RestorePreset(int idx)
{
  if (idx < 0 || idx >= NPresets())
    return false;
  UnserializeParams(&mPresets[static_cast<size_t>(idx)].mChunk, 0);
  RedrawParamControls();
  return true;
}

bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
  WDL_MutexLock lock(&mMutex);
  for (int i = 0; i < mNParams; ++i)
    if (!chunk->PutDouble(GetParam(i)->Value()))
      return false;
  return true;
}

int IPlugBase::UnserializeParams(const ByteChunk* chunk, int startPos)
{
  WDL_MutexLock lock(&mMutex);
  int pos = startPos;
  for (int i = 0; i < mNParams && pos >= 0; ++i)
  {
    double v = 0.0;
    pos = chunk->GetDouble(&v, pos);
    if (pos >= 0)
      GetParam(i)->Set(v);
  }
  for (int i = 0; i < mNParams; ++i)
    OnParamChange(i);
  return pos;
}

void IPlugBase::ProcessBuffers(double** inputs, double** outputs, int nFrames)
{
  ProcessDoubleReplacing(inputs, outputs, nFrames);
}

void IPlugBase::PassThroughBuffers(double** inputs, double** outputs, int nFrames)
{
  if (nFrames <= 0)
    return;
  const int nChannels = std::min({mMaxOut, mMaxIn, kMaxChannels});
  // An output that is another channel's input (a host's crossed in-place buffers) would be
  // overwritten before that channel is read: then every frame's inputs are read before any of
  // its outputs is written.
  bool crossed = false;
  for (int c = 0; c < nChannels; ++c)
    for (int d = 0; d < nChannels; ++d)
      crossed = crossed || (c != d && outputs[c] == inputs[d]);
  if (!crossed)
  {
    const size_t bytes = sizeof(double) * static_cast<size_t>(nFrames);
    for (int c = 0; c < nChannels; ++c)
      if (outputs[c] != inputs[c])
        std::memmove(outputs[c], inputs[c], bytes);
    return;
  }
  for (int i = 0; i < nFrames; ++i)
  {
    double frame[kMaxChannels];
    for (int c = 0; c < nChannels; ++c)
      frame[c] = inputs[c][i];
    for (int c = 0; c < nChannels; ++c)
      outputs[c][i] = frame[c];
  }
}
