#pragma once

#include <cstdint>

#include "TROVEK/FastBand.h"

// The designs of one band over a run of frames, made together: the bits of FastBand::Set called
// frame by frame, at a fraction of its cost while the band's gain or frequency glides.
//
// A run holds the band's type, Q and rate fixed and takes one gain and one frequency per frame.
// It works out first which frames would re-design, then makes their designs in batches:
// - A frame whose gain and frequency keep their bits re-designs nothing (FastBand::Set).
// - A design sees the gain only through A = 10^(g/40), and the frequency only through
//   w0 = (f * 2pi) / rate and its sine and cosine. A frame whose A and w0 keep their bits gets the
//   coefficients of the frame before; one whose w0 keeps its bits reuses its sine, cosine and
//   alpha; one whose g/40 keeps its bits reuses A. A gain so close to 0 dB that A is 1 exactly
//   takes no power at all.
// - The remaining powers, sines and cosines are taken over contiguous arrays, and the
//   coefficients and quotients four designs at a time in SSE: each element follows
//   Biquad::updateCoefficients's operations in its order, and SSE arithmetic, division and square
//   root round as the scalar ones do. A design that meets a not-a-number anywhere is re-made by
//   Biquad::updateCoefficients itself, since which of two not-a-number operands an operation
//   passes on depends on the compiler's operand order.
// The low shelf, peak and high shelf are made so; any other type runs FastBand::Set frame by
// frame.
//
// As for FastBand, a band's kept design holds only under the floating-point control it was made
// under: forget the band (FastBand::Forget) when the control changes.
//
// A plain value without heap memory, holding scratch arrays for kMaxFrames frames (about 7 KB);
// used by one thread at a time (in the plug-in, the audio thread under the plug-in mutex). One
// designer serves any number of bands, one run after another.
class BandDesigner
{
public:
  // Frames designed per pass; a run of any length is taken in passes of this many. A piece of
  // this many frames keeps the fast path's scratch for it within the first-level cache.
  static constexpr int kMaxFrames = 128;

  // The gains from kUnityLow to kUnityHigh dB (both zeros and every subnormal among them) are
  // those whose powf(10, g / 40) rounds to 1 exactly: 10^(g/40) lies within half a unit in the
  // last place of 1 there and outside it beyond them. Their A is taken as 1 without the power
  // under the default floating-point control, when the library's power gives 1 at both ends and
  // other values just beyond them (checked at load).
  static constexpr float kUnityLow = -0x1.15f2cep-21f;
  static constexpr float kUnityHigh = 0x1.15f2cep-20f;

  // Whether powf(10, g / 40) is 1 exactly as far as the designs can tell: g lies in the unity
  // range, the check at load held and the default floating-point control is in force.
  static bool IsUnityGain(float g);

  // Where a run lists its changes of quotients, in columns: change j puts quotient c (b0/a0,
  // b1/a0, b2/a0, a1/a0, a2/a0 for c = 0 .. 4) quotient[c][j] in force from frame frame[j] of the
  // run on. The columns are the caller's; each holds room for the run's frames and four more
  // (entries past the count that Run returns are scratch).
  struct Changes
  {
    int* frame;
    float* quotient[5];

    // The columns from change k on.
    Changes From(int k) const
    {
      return {frame + k,
              {quotient[0] + k, quotient[1] + k, quotient[2] + k, quotient[3] + k,
               quotient[4] + k}};
    }
  };

  // Runs band.Set(t, g[i], q, r, f[i]) for i = 0 .. n-1 and leaves band as those calls leave it
  // (its kept design, its quotients, valid once any frame ran). Lists in `changes` the frames
  // whose quotients differ in bits from those in force the frame before (for frame 0, band's
  // Quotients() before the run; always frame 0 when band held no design) with the new
  // quotients, in frame order, and returns how many. `g` (gain in dB) and `f` (frequency in Hz)
  // hold n values each; n <= 0 does nothing.
  int Run(FastBand& band, uint32_t t, float q, float r, const float* g, const float* f, int n,
          const Changes& changes);

private:
  // The designs of a pass, in frame order: the frame and the A, alpha, cosine and w0 of each.
  struct Designs
  {
    const int16_t* frame;
    float* a;
    float* alpha;
    float* cos;
    const float* w0;
  };

  // One pass of at most kMaxFrames frames; frames are numbered from `first` in the changes.
  int Pass(FastBand& band, uint32_t t, float q, float r, const float* g, const float* f, int n,
           int first, const Changes& changes);
  // Makes designs [0, designs) four at a time (a, alpha and cos hold a multiple of four) and
  // writes the changes among them, against the quotients `before` (and at design 0 when not
  // `valid`); returns how many. Leaves the last design's coefficients and quotients in
  // mLastCoeff and mLastQuotient, element (designs - 1) % 4.
  template <uint32_t kType>
  int DesignBatch(const Designs& d, int designs, bool valid, const float* before, int first,
                  const Changes& changes);
  // Re-makes design k with Biquad::updateCoefficients, into element `lane` of quotient[0 .. 4]
  // and of mLastCoeff.
  void DesignScalar(uint32_t t, const Designs& d, int k, float (*quotient)[4], int lane);

  // Room for a slot before the first frame and a batch of four past the last.
  static constexpr int kPadded = kMaxFrames + 8;

  // The frames where g/40 moves, with their exponents and powers: slot 0 is the kept A, slots
  // from 1 on the pass's in frame order.
  int16_t mPowerFrame[kPadded];
  alignas(16) float mExponent[kPadded];
  alignas(16) float mPower[kPadded];
  // The frames where A's bits move, with their A: slot 0 is the kept A, slots from 1 on the
  // pass's.
  int16_t mAFrame[kPadded];
  alignas(16) float mAValue[kPadded];

  // The frames where w0 moves, with w0, its sine, cosine and alpha: slot 0 is the kept design's
  // w0, slots from 1 on the pass's.
  int16_t mW0Frame[kPadded];
  alignas(16) float mW0[kPadded];
  alignas(16) float mSin[kPadded];
  alignas(16) float mCos[kPadded];
  alignas(16) float mAlpha[kPadded];

  // Design inputs where neither list serves as it stands.
  int16_t mDesignFrame[kPadded];
  alignas(16) float mDesignA[kPadded];
  alignas(16) float mDesignAlpha[kPadded];
  alignas(16) float mDesignCos[kPadded];
  alignas(16) float mDesignW0[kPadded];

  // The coefficients b0, b1, b2, a0, a1, a2 and quotients b0/a0, b1/a0, b2/a0, a1/a0, a2/a0 of
  // the last batch of four.
  alignas(16) float mLastCoeff[6][4];
  alignas(16) float mLastQuotient[5][4];
};
