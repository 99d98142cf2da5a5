#include "TROVEK/FastPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

#include "TROVEK/FastSmooth.h"
#include "TROVEK/StereoBand.h"
#include "kit/plug/IPlugBase.h"

using namespace SignalPath;

bool FastPath::QuietInputs::Hold(const SignalState& state, unsigned control, double rate) const
{
  return valid && control == this->control && Bits(rate) == this->rate &&
         std::memcmp(state.smoothers, smoothers, sizeof smoothers) == 0 &&
         std::memcmp(state.convertedValue, convertedValue, sizeof convertedValue) == 0;
}

void FastPath::QuietInputs::Keep(const SignalState& state, unsigned control, double rate)
{
  valid = true;
  this->control = control;
  this->rate = Bits(rate);
  std::memcpy(smoothers, state.smoothers, sizeof smoothers);
  std::memcpy(convertedValue, state.convertedValue, sizeof convertedValue);
}

void FastPath::LoadPairs(const SignalState& state)
{
  Pairs& pairs = mPairs;
  for (int b = 0; b < kNumBands; ++b)
    std::memcpy(pairs.inForce[b], mBands[b].Quotients(), sizeof pairs.inForce[b]);
  for (int p = 0; p < 3; ++p)
    pairs.pair[p].SetQuotients(pairs.inForce[2 * p], pairs.inForce[2 * p + 1]);
  pairs.pair[0].LoadHistory(state.lowLeft, state.lowRight);
  pairs.pair[1].LoadHistory(state.midLeft, state.midRight);
  pairs.pair[2].LoadHistory(state.highLeft, state.highRight);
}

void FastPath::StorePairs(SignalState& state) const
{
  const Pairs& pairs = mPairs;
  pairs.pair[0].StoreHistory(state.lowLeft, state.lowRight);
  pairs.pair[1].StoreHistory(state.midLeft, state.midRight);
  pairs.pair[2].StoreHistory(state.highLeft, state.highRight);
  // Every band was set at least once in the block (or in the block whose designs it repeats).
  Biquad* const filters[kNumBands] = {&state.lowLeft, &state.lowRight, &state.midLeft,
                                      &state.midRight, &state.highLeft, &state.highRight};
  for (int b = 0; b < kNumBands; ++b)
    mBands[b].Store(*filters[b]);
}

template <typename Piece>
void FastPath::ForEachPiece(double** inputs, double** outputs, int nFrames, Piece&& piece)
{
  for (int done = 0; done < nFrames;)
  {
    const int n = std::min(kPieceFrames, nFrames - done);
    double* in[2] = {inputs[0] + done, inputs[1] + done};
    double* out[2] = {outputs[0] + done, outputs[1] + done};
    piece(in, out, n);
    done += n;
  }
}

void FastPath::Process(SignalState& state, const IPlugBase& plug, double** inputs,
                       double** outputs, int nFrames)
{
  const double* const convertedValue = state.convertedValue;
  const double rate = plug.GetSampleRate();
  const unsigned control = FastSmooth::Control();
  if (mQuiet.Hold(state, control, rate))
  {
    // The smoothers, targets and designs are the last block's, which none of its steps moved:
    // only the filtering is left, with the designs in force and the settled output gains.
    LoadPairs(state);
    Block block;
    block.smooth = mSmooth;
    ForEachPiece(inputs, outputs, nFrames, [&](double** in, double** out, int n) {
      for (int p = 0; p < 3; ++p)
        mPairFrame[p][0] = n;
      FilterFrames<false>(plug, in, out, n, block, mPairs);
    });
    StorePairs(state);
    return;
  }

  const float lowFs = static_cast<float>(rate);
  const float highFs = static_cast<float>(rate + rate);
  // Members, not locals: a fresh array would be initialized at every block. The block's values
  // are each written below before use, so neither are they cleared first.
  FastSmooth* const smooth = mSmooth;
  Block block;
  block.smooth = smooth;
  block.nMoving = 0;
  const float bandQ[kNumBands] = {kShelfQ,
                                  kShelfQ,
                                  static_cast<float>(MidQ(convertedValue[kMidGainLeft])),
                                  static_cast<float>(MidQ(convertedValue[kMidGainRight])),
                                  kShelfQ,
                                  kShelfQ};
  const float bandFs[kNumBands] = {lowFs, lowFs, highFs, highFs, highFs, highFs};
  for (int b = 0; b < kNumBands; ++b)
  {
    block.bandQ[b] = bandQ[b];
    block.bandFs[b] = bandFs[b];
  }

  double target[kNumSmoothed];
  for (int k = 0; k < kNumSmoothed; ++k)
    target[k] = convertedValue[k];
  target[kMidGainLeft] = convertedValue[kMidGainLeft] * kMidGainFactor;
  target[kMidGainRight] = convertedValue[kMidGainRight] * kMidGainFactor;
  target[kHighGainLeft] = convertedValue[kHighGainLeft] / kHighGainDivisor;
  target[kHighGainRight] = convertedValue[kHighGainRight] / kHighGainDivisor;
  const auto power = [](double dB) { return std::pow(10.0, dB / 20.0); };
  target[kOutputLeft] = mOutputTarget[0].Of(convertedValue[kOutputLeft], control, power);
  target[kOutputRight] = mOutputTarget[1].Of(convertedValue[kOutputRight], control, power);

  // A design made under another floating-point control might have other bits.
  if (control != mControl)
  {
    for (FastBand& band : mBands)
      band.Forget();
    mControl = control;
  }
  const bool defaultEnvironment = control == FastSmooth::kDefaultControl;
  for (int k = 0; k < kNumSmoothed; ++k)
  {
    smooth[k].Begin(state.smoothers[k], target[k], defaultEnvironment);
    if (!smooth[k].Settled())
      block.moving[block.nMoving++] = k;
    block.shared[k] = false;
  }
  for (int b = 0; b < kNumBands; ++b)
  {
    const FastSmooth& gain = smooth[kBandGain[b]];
    const FastSmooth& freq = smooth[kBandFreq[b]];
    block.bandMoves[b] = !gain.FloatHeld() || !freq.FloatHeld();
    // A gain toward zero keeps its sign and never grows, so once in the unity range it stays
    // there for the block.
    block.atUnity[b] =
      block.bandMoves[b] && gain.TowardZero() && freq.FloatHeld() &&
      BandDesigner::IsUnityGain(gain.FloatValue()) &&
      mBands[b].HoldsAtUnity(kBandType[b], block.bandQ[b], block.bandFs[b],
                             DesignFrequency(freq.FloatValue(), block.bandFs[b]));
  }
  block.outputsMove = !smooth[kOutputLeft].Settled() || !smooth[kOutputRight].Settled();

  // Lanes held together step and design once: a right band that starts the block as its left
  // band does, with the same inputs, stays so to its end. (A band whose settings hold designs
  // nothing either way.)
  for (int b = 0; b < kNumBands; ++b)
  {
    block.twin[b] = b % 2 == 1 && block.bandMoves[b] && Bits(bandQ[b]) == Bits(bandQ[b - 1]) &&
                    Bits(bandFs[b]) == Bits(bandFs[b - 1]) &&
                    smooth[kBandGain[b]].SameAs(smooth[kBandGain[b - 1]]) &&
                    smooth[kBandFreq[b]].SameAs(smooth[kBandFreq[b - 1]]) &&
                    mBands[b].SameAs(mBands[b - 1]);
    block.shared[kBandGain[b]] = block.shared[kBandFreq[b]] = block.twin[b];
  }
  block.shared[kOutputRight] =
    block.outputsMove && smooth[kOutputRight].SameAs(smooth[kOutputLeft]);
  block.outputGain[0] = mOutputGain[0];
  block.outputGain[1] = mOutputGain[block.shared[kOutputRight] ? 0 : 1];

  Pairs& pairs = mPairs;
  LoadPairs(state);

  ForEachPiece(inputs, outputs, nFrames, [&](double** in, double** out, int n) {
    ProcessPiece(plug, in, out, n, block, pairs);
  });

  StorePairs(state);
  for (int k = 0; k < kNumSmoothed; ++k)
    smooth[k].End(state.smoothers[k]);
  // A block through which every smoother stayed settled is repeated exactly by one with the
  // same inputs.
  if (block.nMoving == 0)
    mQuiet.Keep(state, control, rate);
  else
    mQuiet.valid = false;
}

void FastPath::ProcessPiece(const IPlugBase& plug, double** inputs, double** outputs,
                            int nFrames, const Block& block, Pairs& pairs)
{
  StepSmoothers(nFrames, block);
  DesignBands(nFrames, block);
  GatherPairChanges(nFrames, pairs);
  if (block.outputsMove)
    FilterFrames<true>(plug, inputs, outputs, nFrames, block, pairs);
  else
    FilterFrames<false>(plug, inputs, outputs, nFrames, block, pairs);
}

namespace
{
// kPairs pairs of plain smoothers (FastSmooth::PlainSteps) through n frames, two to a register,
// all pairs in one pass so that their recurrences overlap; each frame's floats into out.
template <int kPairs>
void StepPlainPairs(int n, __m128d* z, const __m128d* b, const __m128d* c, float* const* out)
{
  __m128d s[kPairs];
  for (int p = 0; p < kPairs; ++p)
    s[p] = z[p];
  for (int i = 0; i < n; ++i)
    // Unrolled so that the states stay in registers: through memory, each step would wait on a
    // store.
#pragma GCC unroll 8
    for (int p = 0; p < kPairs; ++p)
    {
      s[p] = _mm_add_pd(_mm_mul_pd(b[p], s[p]), c[p]);
      const __m128 f = _mm_cvtpd_ps(s[p]);
      out[2 * p][i] = _mm_cvtss_f32(f);
      out[2 * p + 1][i] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }
  for (int p = 0; p < kPairs; ++p)
    z[p] = s[p];
}
} // namespace

void FastPath::StepPlain(int nFrames, FastSmooth* smooth, const int* plain, int nPlain)
{
  // An odd count steps a copy of the last smoother alongside, into scratch. Settings only: the
  // output gains follow them.
  static_assert(kOutputLeft % 2 == 0 && kOutputRight == kOutputLeft + 1, "settings, then outputs");
  constexpr int kMaxPairs = kOutputLeft / 2;
  __m128d z[kMaxPairs];
  __m128d b[kMaxPairs];
  __m128d c[kMaxPairs];
  float* out[2 * kMaxPairs];
  const int pairs = (nPlain + 1) / 2;
  for (int p = 0; p < pairs; ++p)
  {
    const FastSmooth& s0 = smooth[plain[2 * p]];
    const FastSmooth& s1 = smooth[plain[std::min(2 * p + 1, nPlain - 1)]];
    z[p] = _mm_setr_pd(s0.Value(), s1.Value());
    b[p] = _mm_setr_pd(s0.PlainB(), s1.PlainB());
    c[p] = _mm_setr_pd(s0.PlainC(), s1.PlainC());
    out[2 * p] = mSetting[plain[2 * p]];
    out[2 * p + 1] = 2 * p + 1 < nPlain ? mSetting[plain[2 * p + 1]] : mPlainScratch;
  }
  switch (pairs)
  {
    case 0: return;
    case 1: StepPlainPairs<1>(nFrames, z, b, c, out); break;
    case 2: StepPlainPairs<2>(nFrames, z, b, c, out); break;
    case 3: StepPlainPairs<3>(nFrames, z, b, c, out); break;
    case 4: StepPlainPairs<4>(nFrames, z, b, c, out); break;
    case 5: StepPlainPairs<5>(nFrames, z, b, c, out); break;
    default: StepPlainPairs<kMaxPairs>(nFrames, z, b, c, out); break;
  }
  for (int p = 0; p < pairs; ++p)
  {
    smooth[plain[2 * p]].Resume(_mm_cvtsd_f64(z[p]));
    if (2 * p + 1 < nPlain)
      smooth[plain[2 * p + 1]].Resume(_mm_cvtsd_f64(_mm_unpackhi_pd(z[p], z[p])));
  }
}

void FastPath::StepSmoothers(int nFrames, const Block& block)
{
  if (block.nMoving == 0)
    return;
  // Frame by frame across the smoothers, so that their independent recurrences overlap.
  FastSmooth* const smooth = block.smooth;
  int nRecorded = 0;
  int recorded[kNumSmoothed];
  float* settings[kNumSmoothed];
  int nHeld = 0;
  int held[kNumSmoothed];
  int nPlain = 0;
  int plain[kNumSmoothed] = {};
  int nOutputs = 0;
  int outputs[2];
  double* gains[2];
  bool unrecorded[kNumSmoothed] = {};
  for (int b = 0; b < kNumBands; ++b)
    unrecorded[kBandGain[b]] = block.atUnity[b];
  for (int j = 0; j < block.nMoving; ++j)
  {
    const int k = block.moving[j];
    if (block.shared[k])
      continue;
    if (k >= kOutputLeft)
    {
      gains[nOutputs] = mOutputGain[k - kOutputLeft];
      outputs[nOutputs++] = k;
    }
    else if (smooth[k].FloatHeld() || unrecorded[k])
    {
      held[nHeld++] = k;
    }
    else if (smooth[k].PlainSteps())
    {
      plain[nPlain++] = k;
    }
    else
    {
      settings[nRecorded] = mSetting[k];
      recorded[nRecorded++] = k;
    }
  }
  StepPlain(nFrames, smooth, plain, nPlain);
  for (int i = 0; i < nFrames; ++i)
  {
    for (int j = 0; j < nRecorded; ++j)
    {
      FastSmooth& s = smooth[recorded[j]];
      s.Step();
      settings[j][i] = s.FloatValue();
    }
    for (int j = 0; j < nOutputs; ++j)
      gains[j][i] = smooth[outputs[j]].Step();
  }
  for (int j = 0; j < nHeld; ++j)
    smooth[held[j]].Advance(nFrames);
  for (int k = 1; k < kNumSmoothed; k += 2)
    if (block.shared[k])
      smooth[k] = smooth[k - 1];
  // A settled output gain keeps its value at every frame.
  if (block.outputsMove)
    for (int c = 0; c < 2; ++c)
      if (smooth[kOutputLeft + c].Settled())
        std::fill(mOutputGain[c], mOutputGain[c] + nFrames, smooth[kOutputLeft + c].Value());
}

void FastPath::DesignBands(int nFrames, const Block& block)
{
  FastSmooth* const smooth = block.smooth;
  for (int b = 0; b < kNumBands; ++b)
  {
    const FastSmooth& gain = smooth[kBandGain[b]];
    const FastSmooth& freq = smooth[kBandFreq[b]];
    const float fs = block.bandFs[b];
    mBandChanges[b] = {mChangeFrame[b],
                       {mChangeQuotient[b][0], mChangeQuotient[b][1], mChangeQuotient[b][2],
                        mChangeQuotient[b][3], mChangeQuotient[b][4]}};
    if (block.twin[b])
    {
      mBands[b] = mBands[b - 1];
      mBandChanges[b] = mBandChanges[b - 1];
      mNChanges[b] = mNChanges[b - 1];
      continue;
    }
    if (block.atUnity[b])
    {
      mNChanges[b] = 0;
      mBands[b].SetUnityGain(gain.FloatValue());
      continue;
    }
    if (!block.bandMoves[b])
    {
      // Held settings give every frame the design of the first.
      mNChanges[b] = 0;
      if (mBands[b].Set(kBandType[b], gain.FloatValue(), block.bandQ[b], fs,
                        DesignFrequency(freq.FloatValue(), fs)))
      {
        mChangeFrame[b][0] = 0;
        for (int c = 0; c < 5; ++c)
          mChangeQuotient[b][c][0] = mBands[b].Quotients()[c];
        mNChanges[b] = 1;
      }
      continue;
    }
    float* g = mSetting[kBandGain[b]];
    float* f = mSetting[kBandFreq[b]];
    if (gain.FloatHeld())
      std::fill(g, g + nFrames, gain.FloatValue());
    if (freq.FloatHeld())
      std::fill(f, f + nFrames, freq.FloatValue());
    for (int i = 0; i < nFrames; ++i)
      f[i] = DesignFrequency(f[i], fs);
    mNChanges[b] =
      mDesigner.Run(mBands[b], kBandType[b], block.bandQ[b], fs, g, f, nFrames, mBandChanges[b]);
  }
}

void FastPath::GatherPairChanges(int nFrames, Pairs& pairs)
{
  for (int p = 0; p < 3; ++p)
  {
    const int left = 2 * p;
    const int right = 2 * p + 1;
    const BandDesigner::Changes& lc = mBandChanges[left];
    const BandDesigner::Changes& rc = mBandChanges[right];
    const int nLeft = mNChanges[left];
    const int nRight = mNChanges[right];
    float* const l = pairs.inForce[left];
    float* const r = pairs.inForce[right];
    float(*const out)[2 * kChangeRoom] = mPairQuotients[p];
    int* const frames = mPairFrame[p];
    int n = 0;
    if ((nLeft == nFrames && nRight == nFrames) || lc.frame == rc.frame)
    {
      // Both lanes change at every frame, as while everything glides, or the right lane takes
      // the left one's changes (a twin band): the lanes' changes fall on the same frames, so
      // their columns are interleaved four changes at a time (reading up to three entries of
      // scratch past the last).
      n = nLeft;
      for (int c = 0; c < 5 && n > 0; ++c)
      {
        for (int i = 0; i < n; i += 4)
        {
          const __m128 lq = _mm_loadu_ps(lc.quotient[c] + i);
          const __m128 rq = _mm_loadu_ps(rc.quotient[c] + i);
          _mm_store_ps(out[c] + 2 * i, _mm_unpacklo_ps(lq, rq));
          _mm_store_ps(out[c] + 2 * i + 4, _mm_unpackhi_ps(lq, rq));
        }
        l[c] = lc.quotient[c][n - 1];
        r[c] = rc.quotient[c][n - 1];
      }
      std::memcpy(frames, lc.frame, sizeof(int) * static_cast<size_t>(n));
    }
    else
    {
      int il = 0;
      int ir = 0;
      while (il < nLeft || ir < nRight)
      {
        const int fl = il < nLeft ? lc.frame[il] : nFrames;
        const int fr = ir < nRight ? rc.frame[ir] : nFrames;
        const int frame = std::min(fl, fr);
        for (int c = 0; c < 5; ++c)
        {
          if (fl == frame)
            l[c] = lc.quotient[c][il];
          if (fr == frame)
            r[c] = rc.quotient[c][ir];
          out[c][2 * n] = l[c];
          out[c][2 * n + 1] = r[c];
        }
        il += fl == frame ? 1 : 0;
        ir += fr == frame ? 1 : 0;
        frames[n++] = frame;
      }
    }
    frames[n] = nFrames;
  }
}

template <bool kOutputsMove>
void FastPath::FilterFrames(const IPlugBase& plug, double** inputs, double** outputs, int nFrames,
                            const Block& block, Pairs& pairs)
{
  // Copies, so that the filter states stay in registers: output stores may alias the pairs.
  StereoBand low = pairs.pair[0];
  StereoBand mid = pairs.pair[1];
  StereoBand high = pairs.pair[2];
  const __m128d offset = _mm_set1_pd(kOffset);
  const __m128d minusOffset = _mm_set1_pd(-kOffset);
  const __m128d sqrt2 = _mm_set1_pd(kSqrt2);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d flushBound = _mm_set1_pd(kFlushBound);
  const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
  const __m128 zero = _mm_setzero_ps();
  const __m128d heldGain =
    _mm_setr_pd(block.smooth[kOutputLeft].Value(), block.smooth[kOutputRight].Value());

  // The next change of each pair, and the first frame at which any pair changes.
  int next[3] = {};
  int nextChange = std::min(std::min(mPairFrame[0][0], mPairFrame[1][0]), mPairFrame[2][0]);

  for (int i = 0; i < nFrames; ++i)
  {
    if (i == nextChange)
    {
      constexpr int kStride = 2 * kChangeRoom;
      if (mPairFrame[0][next[0]] == i)
        low.SetQuotientPairs(mPairQuotients[0][0] + 2 * next[0]++, kStride);
      if (mPairFrame[1][next[1]] == i)
        mid.SetQuotientPairs(mPairQuotients[1][0] + 2 * next[1]++, kStride);
      if (mPairFrame[2][next[2]] == i)
        high.SetQuotientPairs(mPairQuotients[2][0] + 2 * next[2]++, kStride);
      nextChange = std::min(std::min(mPairFrame[0][next[0]], mPairFrame[1][next[1]]),
                            mPairFrame[2][next[2]]);
    }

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

    __m128d gain = heldGain;
    if constexpr (kOutputsMove)
      gain = _mm_setr_pd(block.outputGain[0][i], block.outputGain[1][i]);
    const __m128d o = _mm_mul_pd(y, gain);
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
  pairs.pair[0] = low;
  pairs.pair[1] = mid;
  pairs.pair[2] = high;
}
