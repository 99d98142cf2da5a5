#include "TROVEK/FastPath.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

#include "TROVEK/FastSmooth.h"
#include "TROVEK/StereoBand.h"
#include "kit/plug/IPlugBase.h"

using namespace SignalPath;

void FastPath::Process(SignalState& state, const IPlugBase& plug, double** inputs,
                       double** outputs, int nFrames)
{
  const double* const convertedValue = state.convertedValue;
  const double rate = plug.GetSampleRate();
  const float lowFs = static_cast<float>(rate);
  const float highFs = static_cast<float>(rate + rate);
  const float bandFs[kNumBands] = {lowFs, lowFs, highFs, highFs, highFs, highFs};
  const float bandQ[kNumBands] = {kShelfQ,
                                  kShelfQ,
                                  static_cast<float>(MidQ(convertedValue[kMidGainLeft])),
                                  static_cast<float>(MidQ(convertedValue[kMidGainRight])),
                                  kShelfQ,
                                  kShelfQ};

  double target[kNumSmoothed];
  for (int k = 0; k < kNumSmoothed; ++k)
    target[k] = convertedValue[k];
  target[kMidGainLeft] = convertedValue[kMidGainLeft] * kMidGainFactor;
  target[kMidGainRight] = convertedValue[kMidGainRight] * kMidGainFactor;
  target[kHighGainLeft] = convertedValue[kHighGainLeft] / kHighGainDivisor;
  target[kHighGainRight] = convertedValue[kHighGainRight] / kHighGainDivisor;
  target[kOutputLeft] = std::pow(10.0, convertedValue[kOutputLeft] / 20.0);
  target[kOutputRight] = std::pow(10.0, convertedValue[kOutputRight] / 20.0);

  // The smoothers that move in this block, and whether any band setting (a smoother's float)
  // does.
  const unsigned control = FastSmooth::Control();
  if (control != mControl)
  {
    for (FastBand& band : mBands)
      band.Forget();
    mControl = control;
  }
  const bool defaultEnvironment = control == FastSmooth::kDefaultControl;
  FastSmooth smooth[kNumSmoothed];
  int moving[kNumSmoothed];
  int nMoving = 0;
  bool bandsHeld = true;
  for (int k = 0; k < kNumSmoothed; ++k)
  {
    smooth[k].Begin(state.smoothers[k], target[k], defaultEnvironment);
    if (!smooth[k].Settled())
      moving[nMoving++] = k;
    if (k < kOutputLeft && !smooth[k].FloatHeld())
      bandsHeld = false;
  }

  const Block block{smooth, moving, nMoving, bandQ, bandFs};
  if (bandsHeld)
    RunFrames<false>(state, plug, inputs, outputs, nFrames, block);
  else
    RunFrames<true>(state, plug, inputs, outputs, nFrames, block);

  // Every band was set at least once in the block.
  Biquad* const filters[kNumBands] = {&state.lowLeft, &state.lowRight, &state.midLeft,
                                      &state.midRight, &state.highLeft, &state.highRight};
  for (int b = 0; b < kNumBands; ++b)
    mBands[b].Store(*filters[b]);
  for (int k = 0; k < kNumSmoothed; ++k)
    smooth[k].End(state.smoothers[k]);
}

template <bool kBandsMove>
void FastPath::RunFrames(SignalState& state, const IPlugBase& plug, double** inputs,
                         double** outputs, int nFrames, const Block& block)
{
  FastSmooth* const smooth = block.smooth;
  StereoBand low;
  StereoBand mid;
  StereoBand high;

  // Both lanes' bands of pair p (0 low, 1 mid, 2 high); the pair takes new quotients when either
  // lane re-designed.
  auto setPair = [&](StereoBand& pair, int p) {
    const int l = 2 * p;
    const int r = 2 * p + 1;
    const bool newLeft = mBands[l].Set(
      kBandType[l], smooth[kBandGain[l]].FloatValue(), block.bandQ[l], block.bandFs[l],
      DesignFrequency(smooth[kBandFreq[l]].FloatValue(), block.bandFs[l]));
    const bool newRight = mBands[r].Set(
      kBandType[r], smooth[kBandGain[r]].FloatValue(), block.bandQ[r], block.bandFs[r],
      DesignFrequency(smooth[kBandFreq[r]].FloatValue(), block.bandFs[r]));
    if (newLeft || newRight)
      pair.SetQuotients(mBands[l], mBands[r]);
  };
  auto setBands = [&]() {
    setPair(low, 0);
    setPair(mid, 1);
    setPair(high, 2);
  };
  low.SetQuotients(mBands[kBandLowLeft], mBands[kBandLowRight]);
  mid.SetQuotients(mBands[kBandMidLeft], mBands[kBandMidRight]);
  high.SetQuotients(mBands[kBandHighLeft], mBands[kBandHighRight]);
  // Held settings give every frame the first frame's design.
  if constexpr (!kBandsMove)
    setBands();

  low.LoadHistory(state.lowLeft, state.lowRight);
  mid.LoadHistory(state.midLeft, state.midRight);
  high.LoadHistory(state.highLeft, state.highRight);

  const __m128d offset = _mm_set1_pd(kOffset);
  const __m128d minusOffset = _mm_set1_pd(-kOffset);
  const __m128d sqrt2 = _mm_set1_pd(kSqrt2);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d flushBound = _mm_set1_pd(kFlushBound);
  const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
  const __m128 zero = _mm_setzero_ps();
  const FastSmooth& outL = smooth[kOutputLeft];
  const FastSmooth& outR = smooth[kOutputRight];

  for (int i = 0; i < nFrames; ++i)
  {
    for (int j = 0; j < block.nMoving; ++j)
      smooth[block.moving[j]].Step();
    if constexpr (kBandsMove)
      setBands();

    // Element 0 is the left lane, element 1 the right.
    const double inL = inputs[0][i];
    const double inR = inputs[1][i];
    __m128d u;
    if (LeftRightMode(plug))
      u = _mm_add_pd(_mm_setr_pd(inL, inR), offset);
    else
      u = _mm_add_pd(_mm_div_pd(_mm_setr_pd(inL + inR, inL - inR), sqrt2), offset);

    const __m128 m = mid.Process(low.Process(_mm_cvtpd_ps(u)));
    mid.Process(zero);
    const __m128 h = high.Process(m);
    high.Process(m);

    // The flush, and the lanes whose high band gave a non-finite sample.
    const __m128d wide = _mm_cvtps_pd(h);
    const __m128d mag = _mm_and_pd(wide, magnitude);
    const __m128d finite = _mm_cmple_pd(mag, largest);
    const __m128d y = _mm_and_pd(wide, _mm_and_pd(_mm_cmpge_pd(mag, flushBound), finite));
    if (const int nonFinite = _mm_movemask_pd(finite) ^ 3)
    {
      const __m128 lanes = _mm_castsi128_ps(
        _mm_setr_epi32((nonFinite & 1) ? -1 : 0, (nonFinite & 2) ? -1 : 0, 0, 0));
      low.ClearHistory(lanes);
      mid.ClearHistory(lanes);
      high.ClearHistory(lanes);
    }

    const __m128d o = _mm_mul_pd(y, _mm_setr_pd(outL.Value(), outR.Value()));
    __m128d d = o;
    if (!LeftRightMode(plug))
    {
      // Element 0: oL + oR and oL - oR.
      const __m128d swapped = _mm_shuffle_pd(o, o, 1);
      d = _mm_div_pd(_mm_unpacklo_pd(_mm_add_pd(o, swapped), _mm_sub_pd(o, swapped)), sqrt2);
    }
    const __m128d out = _mm_add_pd(d, minusOffset);
    outputs[0][i] = Bypassed(plug, kBypassLeft) ? inL : _mm_cvtsd_f64(out);
    outputs[1][i] = Bypassed(plug, kBypassRight) ? inR : _mm_cvtsd_f64(_mm_unpackhi_pd(out, out));
  }

  low.StoreHistory(state.lowLeft, state.lowRight);
  mid.StoreHistory(state.midLeft, state.midRight);
  high.StoreHistory(state.highLeft, state.highRight);
}
