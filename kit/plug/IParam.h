#pragma once

#include <atomic>

// One plug-in parameter. Its plain value is a 64-bit float read and written as one indivisible
// access, so the audio thread and the host's main thread may touch it without a common lock.
// Name, label, range and default are set once by InitInt during construction and never change.
class IParam
{
public:
  enum EParamType { kTypeNone, kTypeInt };

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Declares an integer parameter: value = default, range minVal..maxVal (maxVal at least
  // minVal + 1), step 1, linear mapping. Construction thread only.
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               const char* group = "");

  // Current plain value. Any thread, no lock.
  double Value() const { return mValue.load(std::memory_order_relaxed); }

  // Clamped set: the value limited to min..max, not rounded. A not-a-number is never stored:
  // the current value stays. Any thread, no lock.
  void Set(double value);

  // Normalized n (0..1) to the nearest whole step: min + n * (max - min), halves upward, within
  // min..max. Any thread, no lock.
  void SetNormalized(double normalized);

  // The current value, clamped to min..max, as (value - min) / (max - min).
  double GetNormalized() const { return ToNormalized(Value()); }
  // A plain value clamped to min..max, in normalized form.
  double ToNormalized(double plain) const;
  // min + n * (max - min), without step rounding.
  double FromNormalized(double normalized) const;

  // The host's text for normalized n: min + n * (max - min) cut toward zero, as "%d".
  void GetDisplayForHost(double normalized, char* text, int size) const;

  const char* GetNameForHost() const { return mName; }
  const char* GetLabelForHost() const { return mLabel; }
  const char* GetGroupForHost() const { return mGroup; }
  EParamType Type() const { return mType; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetDefault() const { return mDefault; }
  double GetDefaultNormalized() const { return ToNormalized(mDefault); }
  double GetStep() const { return mStep; }
  double GetShape() const { return mShape; }
  // Number of steps between min and max, as the host counts them.
  int GetStepCount() const { return static_cast<int>(mMax - mMin); }

private:
  static constexpr int kNameLength = 64;

  EParamType mType = kTypeNone;
  std::atomic<double> mValue{0.0};
  double mMin = 0.0;
  double mMax = 1.0;
  double mDefault = 0.0;
  double mStep = 1.0;
  double mShape = 1.0;
  char mName[kNameLength] = {};
  char mLabel[kNameLength] = {};
  char mGroup[kNameLength] = {};

  static_assert(std::atomic<double>::is_always_lock_free, "parameter values must be lock-free");
};
