#include "kit/graphics/IGraphics.h"

#include "kit/plug/IPlugBase.h"

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int refreshFPS)
  : mPlug(plug)
  , mWidth(width)
  , mHeight(height)
  , mFPS(refreshFPS > 0 ? refreshFPS : 25)
  , mNParams(plug->NParams())
  , mPlugValues(new PlugValueSlot[static_cast<size_t>(plug->NParams())])
{
}

IGraphics::~IGraphics() = default;

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
  if (paramIdx < 0 || paramIdx >= mNParams)
    return;
  const double n = normalized ? value : mPlug->GetParam(paramIdx)->ToNormalized(value);
  PlugValueSlot& slot = mPlugValues[static_cast<size_t>(paramIdx)];
  slot.value.store(n, std::memory_order_relaxed);
  slot.pending.store(true, std::memory_order_release);
}

void IGraphics::ApplyPlugValues()
{
  for (int i = 0; i < mNParams; ++i)
  {
    PlugValueSlot& slot = mPlugValues[static_cast<size_t>(i)];
    if (slot.pending.exchange(false, std::memory_order_acquire))
      SetControlsFromPlug(i, slot.value.load(std::memory_order_relaxed));
  }
}

void IGraphics::PrepDraw()
{
}

void IGraphics::SetControlsFromPlug(int paramIdx, double normalized)
{
  (void)paramIdx;
  (void)normalized;
}
