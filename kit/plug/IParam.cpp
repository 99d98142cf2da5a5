#include "kit/plug/IParam.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/plug/CopyText.h"

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     const char* group)
{
  mType = kTypeInt;
  CopyText(mName, name, sizeof(mName));
  CopyText(mLabel, label, sizeof(mLabel));
  CopyText(mGroup, group, sizeof(mGroup));
  mMin = minVal;
  mMax = maxVal < minVal + 1 ? minVal + 1 : maxVal;
  mStep = 1.0;
  mShape = 1.0;
  mDefault = defaultVal;
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::Set(double value)
{
  if (std::isnan(value))
    return;
  if (value < mMin)
    value = mMin;
  else if (value > mMax)
    value = mMax;
  mValue.store(value, std::memory_order_relaxed);
}

void IParam::SetNormalized(double normalized)
{
  const double v = mMin + normalized * (mMax - mMin);
  Set(std::floor(v + 0.5));
}

double IParam::ToNormalized(double plain) const
{
  if (std::isnan(plain))
    plain = mMin;
  const double c = plain < mMin ? mMin : (plain > mMax ? mMax : plain);
  return (c - mMin) / (mMax - mMin);
}

double IParam::FromNormalized(double normalized) const
{
  return mMin + normalized * (mMax - mMin);
}

void IParam::GetDisplayForHost(double normalized, char* text, int size) const
{
  double v = FromNormalized(normalized);
  // Outside 0..1 (or not a number) a host value has no step; show the nearest end rather than
  // converting an unrepresentable number to an integer.
  if (!(v >= mMin))
    v = mMin;
  else if (v > mMax)
    v = mMax;
  // A host that keeps normalized values in 32-bit floats hands over a whole step up to 2^-24 of
  // the range away from it; that close, the value reads as the step rather than the one below.
  const double step = std::nearbyint(v);
  if (std::fabs(v - step) <= (mMax - mMin) * 0x1p-24)
    v = step;
  std::snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(v));
}
