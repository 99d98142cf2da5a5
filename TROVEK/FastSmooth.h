#pragma once

#include <cmath>
#include <cstdint>
#include <xmmintrin.h>

#include "Coeffs/Smooth.h"
#include "kit/plug/Bits.h"
#include "kit/plug/FloatingPointControl.h"

// A Smooth stepped through one audio block toward a target that holds for the whole block, with
// the bits of Smooth::process at every step: z = (b * z) + (a * target) in double arithmetic.
//
// Two shortcuts, both exact:
// - Settled: a state that one step maps onto its own bits stays there for the block, since a, b
//   and the target do not change within it. The block can then use the value without stepping.
// - Toward zero: a gain returning to 0 dB decays for about two minutes of audio before it
//   settles, the last seconds in subnormal doubles, where x86 takes a microcode assist of a
//   hundred cycles or more for each subnormal operand or result. With a zero target, a finite a
//   and b in (0.5, 1), a step is b * z rounded (adding a * 0, a zero, changes no nonzero value),
//   so on a subnormal it is made in integer arithmetic: b * z rounded to the subnormal grid, to
//   nearest with ties to even. The same rule shows that a nonzero z keeps its sign and never
//   grows nor reaches zero, so once its float is a zero it stays that zero (FloatHeld). Both hold
//   under the default floating-point environment only (round to nearest, no flush-to-zero, no
//   denormals-are-zero, exceptions masked): the caller passes whether it is in force, and
//   otherwise the hardware steps.
//
// A plain value for one block on one thread (the audio thread, under the plug-in mutex).
class FastSmooth
{
public:
  // The floating-point control in force: MXCSR without its status flags. Read once per block.
  static unsigned Control() { return _mm_getcsr() & ~kMXCSRStatusFlags; }
  static constexpr unsigned kDefaultControl = kDefaultMXCSR;
  static bool DefaultEnvironment() { return Control() == kDefaultControl; }

  // Takes s's coefficients and state and the block's target.
  void Begin(const Smooth& s, double target, bool defaultEnvironment)
  {
    mA = s.a;
    mB = s.b;
    mZ = s.z;
    mTarget = target;
    mTowardZero =
      defaultEnvironment && target == 0.0 && std::isfinite(mA) && mB > 0.5 && mB < 1.0;
    mSettled = Bits(Next(mZ)) == Bits(mZ);
  }

  // Writes the state back.
  void End(Smooth& s) const { s.z = mZ; }

  // Whether `other` began with the same coefficients, state and target, bit for bit: stepped
  // alike, the two then keep the same bits at every step, so one may stand for both.
  bool SameAs(const FastSmooth& other) const
  {
    return Bits(mA) == Bits(other.mA) && Bits(mB) == Bits(other.mB) &&
           Bits(mZ) == Bits(other.mZ) && Bits(mTarget) == Bits(other.mTarget) &&
           mTowardZero == other.mTowardZero;
  }

  // Every step of this block returns Value() unchanged.
  bool Settled() const { return mSettled; }

  // Every step of this block leaves FloatValue() unchanged, though Value() may move.
  bool FloatHeld() const
  {
    return mSettled ||
           (mTowardZero && (Bits(mZ) & ~kSignMask) != 0 && (FloatBits() & 0x7FFFFFFFu) == 0);
  }

  // The state: the last smoothed value.
  double Value() const { return mZ; }

  // The toward-zero shortcut is in force: every step keeps the state's sign and never grows its
  // magnitude, so neither does FloatValue().
  bool TowardZero() const { return mTowardZero; }

  // The state rounded to the nearest float, as static_cast<float>(Value()).
  float FloatValue() const
  {
    // Under round to nearest every double below 2^-1022 in magnitude rounds to a zero of its sign;
    // the conversion itself would take an assist for a subnormal.
    if (mTowardZero && (Bits(mZ) & kExponentMask) == 0)
      return (Bits(mZ) >> 63) != 0 ? -0.0f : 0.0f;
    return static_cast<float>(mZ);
  }

  // One step toward the target; returns the new state.
  double Step()
  {
    mZ = Next(mZ);
    return mZ;
  }

  // n steps (n >= 0): the state that Step() n times leaves. A subnormal state toward zero stays
  // subnormal and nonzero, so from the first one on the steps run in integer arithmetic alone,
  // and stop early where one maps the state onto itself.
  void Advance(int n)
  {
    int i = 0;
    // Toward zero a step of a state that is neither zero nor subnormal is b * z rounded (adding
    // a * 0, a zero, changes no nonzero value): one multiplication, half the latency.
    if (mTowardZero)
      for (; i < n && (Bits(mZ) & kExponentMask) != 0; ++i)
        mZ = mB * mZ;
    for (; i < n && !SubnormalTowardZero(Bits(mZ)); ++i)
      mZ = Next(mZ);
    if (i == n)
      return;
    const uint64_t sign = Bits(mZ) & kSignMask;
    const uint64_t B = Mantissa(mB);
    uint64_t m = Bits(mZ) & ~kSignMask;
    for (; i < n; ++i)
    {
      const uint64_t q = Scaled(B, m);
      if (q == m)
        break;
      m = q;
    }
    mZ = FromBits(sign | m);
  }

  // Outside the toward-zero shortcut a step is plain arithmetic, z = (PlainB() * z) + PlainC()
  // (a * target has the same bits at every step) and FloatValue() is the state's conversion, so
  // a caller may step many smoothers together on its own and hand each state back (Resume).
  bool PlainSteps() const { return !mTowardZero; }
  double PlainB() const { return mB; }
  double PlainC() const { return mA * mTarget; }
  void Resume(double z) { mZ = z; }

private:
  static constexpr uint64_t kExponentMask = 0x7FF0000000000000u;
  static constexpr uint64_t kSignMask = 0x8000000000000000u;
  static constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFFu;

  uint32_t FloatBits() const { return Bits(FloatValue()); }

  bool SubnormalTowardZero(uint64_t zb) const
  {
    return mTowardZero && (zb & kExponentMask) == 0 && (zb & ~kSignMask) != 0;
  }

  // The 53-bit significand B of b = B * 2^-53, for b in (0.5, 1).
  static uint64_t Mantissa(double b) { return (Bits(b) & kFractionMask) | (uint64_t(1) << 52); }

  // B * m / 2^53 rounded to nearest, ties to even. For m >= 1 it is at least 1, since B > 2^52.
  static uint64_t Scaled(uint64_t B, uint64_t m)
  {
    const unsigned __int128 p = static_cast<unsigned __int128>(B) * m;
    uint64_t q = static_cast<uint64_t>(p >> 53);
    const uint64_t rest = static_cast<uint64_t>(p) & ((uint64_t(1) << 53) - 1);
    const uint64_t half = uint64_t(1) << 52;
    if (rest > half || (rest == half && (q & 1) != 0))
      ++q;
    return q;
  }

  double Next(double z) const
  {
    const uint64_t zb = Bits(z);
    if (SubnormalTowardZero(zb))
    {
      // z = +-m * 2^-1074 and b = B * 2^-53 (B of 53 bits, b in (0.5, 1)), so b * z in units of
      // 2^-1074 is B * m / 2^53, rounded to nearest, ties to even. Adding a * 0, a zero, leaves a
      // nonzero result alone.
      const uint64_t q = Scaled(Mantissa(mB), zb & ~kSignMask);
      if (q != 0)
        return FromBits((zb & kSignMask) | q);
    }
    return (mB * z) + (mA * mTarget);
  }

  double mA = 1.0;
  double mB = 0.0;
  double mZ = 0.0;
  double mTarget = 0.0;
  bool mTowardZero = false; // target zero, a finite, b in (0.5, 1), default environment
  bool mSettled = false;
};
