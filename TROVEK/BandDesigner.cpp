#include "TROVEK/BandDesigner.h"
#include "TROVEK/FastSmooth.h"
#include "TROVEK/VectorMath.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

// Every expression is single precision in the order Biquad's design writes it (the project
// compiles without contraction), so each value below is the bits that FastBand's design takes.

namespace
{
// 2 pi rounded to single precision, as the Biquad's.
constexpr float kTwoPi = 6.2831855f;

constexpr int kWords = BandDesigner::kMaxFrames / 64;

// The one place where the designs take sines, cosines and powers of ten: VectorMath's, which
// give the library's bits (and take the library's calls wherever they could not).
void SinCosArray(const float* w, float* sinOut, float* cosOut, int n)
{
  VectorMath::SinCos(w, sinOut, cosOut, n);
}

void Pow10Array(const float* e, float* out, int n)
{
  VectorMath::Pow10(e, out, n);
}

// The unity range is the library's property (an exhaustive test proves it for the library the
// tests run on); checked again at load at its ends and just beyond them.
bool UnityRangeHolds()
{
  const auto power = [](float g) { return ::powf(10.0f, g / 40.0f); };
  return power(BandDesigner::kUnityLow) == 1.0f && power(BandDesigner::kUnityHigh) == 1.0f &&
         power(std::nextafter(BandDesigner::kUnityLow, -1.0f)) != 1.0f &&
         power(std::nextafter(BandDesigner::kUnityHigh, 1.0f)) != 1.0f;
}
const bool kUnityRangeHolds = UnityRangeHolds();

// Whether the gain with bits g lies in the unity range.
bool InUnityRange(uint32_t g)
{
  return g <= Bits(BandDesigner::kUnityHigh) ||
         (g >= 0x80000000u && g <= Bits(BandDesigner::kUnityLow));
}

// Which of four gains (as bits) lie in the unity range: positive bits up to kUnityHigh's, and
// negative ones, whose bits read as signed integers are the smallest, up to kUnityLow's.
__m128i InUnityRange(__m128i g)
{
  const __m128i high = _mm_set1_epi32(static_cast<int>(Bits(BandDesigner::kUnityHigh)));
  const __m128i lowPlusOne =
    _mm_set1_epi32(static_cast<int>(Bits(BandDesigner::kUnityLow) + 1u));
  const __m128i positive = _mm_cmpgt_epi32(g, _mm_set1_epi32(-1));
  return _mm_or_si128(_mm_andnot_si128(_mm_cmpgt_epi32(g, high), positive),
                      _mm_cmpgt_epi32(lowPlusOne, g));
}

// Whether any of the n values (n >= 1) differs in bits from `kept`. A glide moves the first
// and last frames, which settle that at once.
bool AnyDiffers(const float* v, int n, uint32_t kept)
{
  if (Bits(v[0]) != kept || Bits(v[n - 1]) != kept)
    return true;
  const __m128i k = _mm_set1_epi32(static_cast<int>(kept));
  __m128i differ = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4)
    differ = _mm_or_si128(
      differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), k));
  uint32_t rest = 0;
  for (; i < n; ++i)
    rest |= Bits(v[i]) ^ kept;
  return rest != 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF;
}

// The elements before those of `now`: element 3 of `carry`, then elements 0 .. 2 of `now`;
// carry takes `now`.
__m128i ElementsBefore(__m128i now, __m128i& carry)
{
  const __m128i before = _mm_or_si128(_mm_slli_si128(now, 4), _mm_srli_si128(carry, 12));
  carry = now;
  return before;
}

// A carry for ElementsBefore whose element 3 has the bits v.
__m128i CarryOf(uint32_t v)
{
  return _mm_set_epi32(static_cast<int>(v), 0, 0, 0);
}

// The 4-bit mask of the elements of `now` whose bits differ from those of the element before.
int Moved(__m128i now, __m128i& carry)
{
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, ElementsBefore(now, carry)))) ^
         0xF;
}

// Runs step(in, i) over frames [0, n) four at a time (frames i .. i+3), the last group of
// fewer than four from a copy padded with the last frame's value (so that no padding frame
// moves); step returns the 4-bit mask of the frames where its value moves. Returns these as a
// mask of kMaxFrames bits in `moved`, unless it is null.
template <typename Step>
void ForEachGroup(const float* v, int n, uint64_t* moved, Step&& step)
{
  uint64_t unused[kWords];
  if (moved == nullptr)
    moved = unused;
  uint64_t word = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    word |= static_cast<uint64_t>(step(v + i, i)) << (i & 63);
    if ((i & 63) == 60)
    {
      moved[i >> 6] = word;
      word = 0;
    }
  }
  if (i < n)
  {
    float padded[4];
    for (int k = 0; k < 4; ++k)
      padded[k] = v[i + k < n ? i + k : n - 1];
    word |= static_cast<uint64_t>(step(padded, i)) << (i & 63);
  }
  for (int w = i >> 6; w < kWords; ++w)
  {
    moved[w] = word;
    word = 0;
  }
}

// Appends the elements of `values` that the 4-bit mask `take` selects, with their frames
// frameOf(k) (k = 0 .. 3), to the lists at `count`, and returns the new count; the lists have
// room for four past it. Which of a group move follows the glide, not a pattern, so a part of
// a group is taken without branches; a whole one, as while a glide moves at every frame, at once.
template <typename FrameOf>
__attribute__((always_inline)) inline int Append(__m128 values, FrameOf&& frameOf, int take,
                                                 float* valueList, int16_t* frameList, int count)
{
  if (take == 0xF)
  {
    _mm_storeu_ps(valueList + count, values);
    for (int k = 0; k < 4; ++k)
      frameList[count + k] = static_cast<int16_t>(frameOf(k));
    return count + 4;
  }
  valueList[count] = _mm_cvtss_f32(values);
  frameList[count] = static_cast<int16_t>(frameOf(0));
  count += take & 1;
  valueList[count] = _mm_cvtss_f32(_mm_shuffle_ps(values, values, 1));
  frameList[count] = static_cast<int16_t>(frameOf(1));
  count += (take >> 1) & 1;
  valueList[count] = _mm_cvtss_f32(_mm_shuffle_ps(values, values, 2));
  frameList[count] = static_cast<int16_t>(frameOf(2));
  count += (take >> 2) & 1;
  valueList[count] = _mm_cvtss_f32(_mm_shuffle_ps(values, values, 3));
  frameList[count] = static_cast<int16_t>(frameOf(3));
  return count + ((take >> 3) & 1);
}

// A batch's five quotients of four designs into rows (16-byte aligned) of four.
void StoreRows(float (*rows)[4], __m128 q0, __m128 q1, __m128 q2, __m128 q3, __m128 q4)
{
  _mm_store_ps(rows[0], q0);
  _mm_store_ps(rows[1], q1);
  _mm_store_ps(rows[2], q2);
  _mm_store_ps(rows[3], q3);
  _mm_store_ps(rows[4], q4);
}

// Fills a[count] up to the next multiple of four with a[count - 1], so that batches of four
// read only designs.
void PadToFour(float* a, int count)
{
  for (int j = count; j % 4 != 0; ++j)
    a[j] = a[count - 1];
}
} // namespace

bool BandDesigner::IsUnityGain(float g)
{
  return kUnityRangeHolds && FastSmooth::DefaultEnvironment() && InUnityRange(Bits(g));
}

int BandDesigner::Run(FastBand& band, uint32_t t, float q, float r, const float* g,
                      const float* f, int n, const Changes& changes)
{
  int count = 0;
  if (t != kLowShelf && t != kPeak && t != kHighShelf)
  {
    for (int i = 0; i < n; ++i)
    {
      const float before[5] = {band.mQ[0], band.mQ[1], band.mQ[2], band.mQ[3], band.mQ[4]};
      const bool wasValid = band.mValid;
      if (!band.Set(t, g[i], q, r, f[i]))
        continue;
      if (wasValid && std::memcmp(before, band.mQ, sizeof before) == 0)
        continue;
      changes.frame[count] = i;
      for (int c = 0; c < 5; ++c)
        changes.quotient[c][count] = band.mQ[c];
      ++count;
    }
    return count;
  }
  for (int first = 0; first < n; first += kMaxFrames)
  {
    const int frames = n - first < kMaxFrames ? n - first : kMaxFrames;
    count += Pass(band, t, q, r, g + first, f + first, frames, first, changes.From(count));
  }
  return count;
}

int BandDesigner::Pass(FastBand& band, uint32_t t, float q, float r, const float* g,
                       const float* f, int n, int first, const Changes& changes)
{
  Biquad& kept = band.mDesign;
  const bool valid = band.mValid;
  // A new type, Q or rate re-designs the first frame whatever its gain and frequency.
  const bool fresh =
    !valid || t != kept.type || Bits(q) != Bits(kept.Q) || Bits(r) != Bits(kept.fs);
  const bool gainMoves = !valid || AnyDiffers(g, n, Bits(kept.ampdB));
  const bool freqMoves = fresh || AnyDiffers(f, n, Bits(kept.freq));
  if (!gainMoves && !freqMoves)
    return 0;

  // A moves only where g/40 does, except from one gain of the unity range to the next, whose A
  // is 1 throughout. Those frames take their powers, in frame order after the kept A; the
  // unity range's exponent is 0, whose power is 1.
  int powers = 0;
  mPower[0] = kept.A;
  if (gainMoves)
  {
    const bool unity = kUnityRangeHolds && FastSmooth::DefaultEnvironment();
    const bool keptUnity = unity && InUnityRange(Bits(kept.ampdB));
    const __m128i enable = _mm_set1_epi32(unity ? -1 : 0);
    const __m128 forty = _mm_set1_ps(40.0f);
    __m128i exponentCarry = CarryOf(keptUnity ? 0u : Bits(kept.ampdB / 40.0f));
    __m128i unityCarry = CarryOf(keptUnity ? ~0u : 0u);
    ForEachGroup(g, n, nullptr, [&](const float* in, int i) __attribute__((always_inline)) {
      const __m128i gain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i unityNow = _mm_and_si128(enable, InUnityRange(gain));
      // The unity range's gains become 0 before the division: no subnormal arithmetic.
      const __m128 e = _mm_div_ps(_mm_castsi128_ps(_mm_andnot_si128(unityNow, gain)), forty);
      const __m128i unityBefore = ElementsBefore(unityNow, unityCarry);
      const int bothUnity =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(unityNow, unityBefore)));
      int moved = Moved(_mm_castps_si128(e), exponentCarry) & ~bothUnity;
      if (i == 0 && !valid)
        moved |= 1;
      powers = Append(e, [i](int k) { return i + k; }, moved, mExponent + 1, mPowerFrame + 1,
                      powers);
      return moved;
    });
    Pow10Array(mExponent + 1, mPower + 1, powers);
  }

  // The frames where w0 moves, each with its w0, in frame order after the kept one. A fresh
  // design takes the first frame's w0 whatever the kept one.
  int w0s = 0;
  mW0[0] = kept.w0;
  uint64_t w0At[kWords] = {};
  if (freqMoves)
  {
    const __m128 twoPi = _mm_set1_ps(kTwoPi);
    const __m128 rate = _mm_set1_ps(r);
    __m128i carry = CarryOf(Bits(kept.w0));
    ForEachGroup(f, n, w0At, [&](const float* in, int i) __attribute__((always_inline)) {
      const __m128 w = _mm_div_ps(_mm_mul_ps(_mm_loadu_ps(in), twoPi), rate);
      int moved = Moved(_mm_castps_si128(w), carry);
      if (i == 0 && fresh)
        moved |= 1;
      w0s = Append(w, [i](int k) { return i + k; }, moved, mW0 + 1, mW0Frame + 1, w0s);
      return moved;
    });
  }

  // The frames where A's bits move, with their A: the powers that differ from the one before,
  // in frame order after the kept A. Where both A and w0 move at every frame, every frame
  // designs, and these are not needed.
  const bool everyFrame = w0s == n && powers == n;
  int aChanges = 0;
  mAValue[0] = kept.A;
  for (int k = 1; k <= powers && !everyFrame; k += 4)
  {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mPower + k));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mPower + k - 1));
    int moved = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, before))) ^ 0xF;
    if (powers - k < 3)
      moved &= (1 << (powers - k + 1)) - 1;
    const int16_t* frames = mPowerFrame + k;
    aChanges = Append(_mm_castsi128_ps(now), [frames](int j) { return frames[j]; }, moved,
                      mAValue + 1, mAFrame + 1, aChanges);
  }

  // Sines, cosines and alphas of the new w0s, and the kept w0's cosine when A moves before the
  // first new w0.
  const bool keptCos = aChanges > 0 && (w0s == 0 || mAFrame[1] < mW0Frame[1]);
  const int from = keptCos ? 0 : 1;
  SinCosArray(mW0 + from, mSin + from, mCos + from, w0s + 1 - from);
  const __m128 twoQ = _mm_set1_ps(2.0f * q);
  for (int k = from; k <= w0s; k += 4)
    _mm_storeu_ps(mAlpha + k, _mm_div_ps(_mm_loadu_ps(mSin + k), twoQ));
  mAlpha[0] = kept.alpha;

  // The designs: every frame where A or w0 moves, with the A and w0 in force there. Without one
  // of the two moving, they are the other's frames as they stand.
  Designs d;
  int designs = 0;
  if (everyFrame)
  {
    // The frame's own power and w0 (a design whose A holds repeats its quotients only where w0
    // keeps them too, and is then no change).
    designs = n;
    d = {mW0Frame + 1, mPower + 1, mAlpha + 1, mCos + 1, mW0 + 1};
  }
  else if (w0s == 0)
  {
    designs = aChanges;
    d = {mAFrame + 1, mAValue + 1, mDesignAlpha, mDesignCos, mDesignW0};
    for (int j = 0; j < designs; j += 4)
    {
      _mm_store_ps(mDesignAlpha + j, _mm_set1_ps(mAlpha[0]));
      _mm_store_ps(mDesignCos + j, _mm_set1_ps(mCos[0]));
      _mm_store_ps(mDesignW0 + j, _mm_set1_ps(mW0[0]));
    }
  }
  else if (aChanges == 0)
  {
    designs = w0s;
    d = {mW0Frame + 1, mDesignA, mAlpha + 1, mCos + 1, mW0 + 1};
    for (int j = 0; j < designs; j += 4)
      _mm_store_ps(mDesignA + j, _mm_set1_ps(kept.A));
  }
  else
  {
    // Both: the frames of either list in order, counting each list's entries up to each frame.
    uint64_t aAt[kWords] = {};
    int word = 0;
    uint64_t bits = 0;
    for (int k = 1; k <= aChanges; ++k)
    {
      const int i = mAFrame[k];
      for (; word < i >> 6; ++word)
      {
        aAt[word] = bits;
        bits = 0;
      }
      bits |= uint64_t(1) << (i & 63);
    }
    aAt[word] = bits;
    int ia = 0;
    int iw = 0;
    for (int w = 0; w < kWords; ++w)
      for (uint64_t both = aAt[w] | w0At[w]; both != 0; both &= both - 1)
      {
        const int b = __builtin_ctzll(both);
        ia += static_cast<int>((aAt[w] >> b) & 1);
        iw += static_cast<int>((w0At[w] >> b) & 1);
        mDesignFrame[designs] = static_cast<int16_t>(w * 64 + b);
        mDesignA[designs] = mAValue[ia];
        mDesignAlpha[designs] = mAlpha[iw];
        mDesignCos[designs] = mCos[iw];
        mDesignW0[designs] = mW0[iw];
        ++designs;
      }
    d = {mDesignFrame, mDesignA, mDesignAlpha, mDesignCos, mDesignW0};
  }

  // The designs and the changes: designs whose quotients differ from those before.
  int count = 0;
  if (designs > 0)
  {
    PadToFour(d.a, designs);
    PadToFour(d.alpha, designs);
    PadToFour(d.cos, designs);
    if (t == kLowShelf)
      count = DesignBatch<kLowShelf>(d, designs, valid, band.mQ, first, changes);
    else if (t == kHighShelf)
      count = DesignBatch<kHighShelf>(d, designs, valid, band.mQ, first, changes);
    else
      count = DesignBatch<kPeak>(d, designs, valid, band.mQ, first, changes);
  }

  // The kept design, as the last frame's Set leaves it.
  kept.type = t;
  kept.Q = q;
  kept.fs = r;
  kept.ampdB = g[n - 1];
  kept.freq = f[n - 1];
  kept.A = mPower[powers];
  kept.w0 = mW0[w0s];
  kept.alpha = mAlpha[w0s];
  if (designs > 0)
  {
    const int last = (designs - 1) & 3;
    kept.b0 = mLastCoeff[0][last];
    kept.b1 = mLastCoeff[1][last];
    kept.b2 = mLastCoeff[2][last];
    kept.a0 = mLastCoeff[3][last];
    kept.a1 = mLastCoeff[4][last];
    kept.a2 = mLastCoeff[5][last];
    for (int c = 0; c < 5; ++c)
      band.mQ[c] = mLastQuotient[c][last];
  }
  band.mValid = true;
  return count;
}

template <uint32_t kType>
int BandDesigner::DesignBatch(const Designs& d, int designs, bool valid, const float* before,
                              int first, const Changes& changes)
{
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 minusTwo = _mm_set1_ps(-2.0f);
  // Element 3 of each holds the quotient of the design before the next batch.
  __m128i carry0 = CarryOf(Bits(before[0]));
  __m128i carry1 = CarryOf(Bits(before[1]));
  __m128i carry2 = CarryOf(Bits(before[2]));
  __m128i carry3 = CarryOf(Bits(before[3]));
  __m128i carry4 = CarryOf(Bits(before[4]));
  int count = 0;
  for (int j = 0; j < designs; j += 4)
  {
    const int lanes = designs - j < 4 ? designs - j : 4;
    const __m128 A = _mm_loadu_ps(d.a + j);
    const __m128 alpha = _mm_loadu_ps(d.alpha + j);
    const __m128 c = _mm_loadu_ps(d.cos + j);
    __m128 b0, b1, b2, a0, a1, a2;
    if constexpr (kType == kPeak)
    {
      const __m128 alphaA = _mm_mul_ps(alpha, A);
      const __m128 alphaOverA = _mm_div_ps(alpha, A);
      b0 = _mm_add_ps(one, alphaA);
      b1 = _mm_mul_ps(minusTwo, c);
      b2 = _mm_sub_ps(one, alphaA);
      a0 = _mm_add_ps(one, alphaOverA);
      a1 = b1;
      a2 = _mm_sub_ps(one, alphaOverA);
    }
    else
    {
      const __m128 Ap = _mm_add_ps(A, one);
      const __m128 Am = _mm_sub_ps(A, one);
      const __m128 t = _mm_mul_ps(_mm_mul_ps(two, _mm_sqrt_ps(A)), alpha);
      const __m128 Amc = _mm_mul_ps(Am, c);
      const __m128 Apc = _mm_mul_ps(Ap, c);
      const __m128 minus = _mm_sub_ps(Ap, Amc); // Ap - Am * c
      const __m128 plus = _mm_add_ps(Ap, Amc);  // Ap + Am * c
      if constexpr (kType == kLowShelf)
      {
        b0 = _mm_mul_ps(_mm_add_ps(minus, t), A);
        b1 = _mm_mul_ps(_mm_sub_ps(Am, Apc), _mm_mul_ps(two, A));
        b2 = _mm_mul_ps(_mm_sub_ps(minus, t), A);
        a0 = _mm_add_ps(plus, t);
        a1 = _mm_mul_ps(_mm_add_ps(Am, Apc), minusTwo);
        a2 = _mm_sub_ps(plus, t);
      }
      else
      {
        b0 = _mm_mul_ps(_mm_add_ps(plus, t), A);
        b1 = _mm_mul_ps(_mm_add_ps(Am, Apc), _mm_mul_ps(minusTwo, A));
        b2 = _mm_mul_ps(_mm_sub_ps(plus, t), A);
        a0 = _mm_add_ps(minus, t);
        a1 = _mm_mul_ps(_mm_sub_ps(Am, Apc), two);
        a2 = _mm_sub_ps(minus, t);
      }
    }
    __m128 q0 = _mm_div_ps(b0, a0);
    __m128 q1 = _mm_div_ps(b1, a0);
    __m128 q2 = _mm_div_ps(b2, a0);
    __m128 q3 = _mm_div_ps(a1, a0);
    __m128 q4 = _mm_div_ps(a2, a0);
    const bool last = j + 4 >= designs;
    // The kept design takes the last design's coefficients, those of the last batch.
    if (last)
    {
      _mm_store_ps(mLastCoeff[0], b0);
      _mm_store_ps(mLastCoeff[1], b1);
      _mm_store_ps(mLastCoeff[2], b2);
      _mm_store_ps(mLastCoeff[3], a0);
      _mm_store_ps(mLastCoeff[4], a1);
      _mm_store_ps(mLastCoeff[5], a2);
    }

    // A not-a-number anywhere in a design shows in a coefficient: every intermediate value
    // flows into one.
    const __m128 nan = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(b0, b1), _mm_cmpunord_ps(b2, a0)),
                                 _mm_cmpunord_ps(a1, a2));
    if (const int redo = _mm_movemask_ps(nan) & ((1 << lanes) - 1))
    {
      alignas(16) float quotient[5][4];
      StoreRows(quotient, q0, q1, q2, q3, q4);
      for (int lane = 0; lane < lanes; ++lane)
        if ((redo >> lane) & 1)
          DesignScalar(kType, d, j + lane, quotient, lane);
      q0 = _mm_load_ps(quotient[0]);
      q1 = _mm_load_ps(quotient[1]);
      q2 = _mm_load_ps(quotient[2]);
      q3 = _mm_load_ps(quotient[3]);
      q4 = _mm_load_ps(quotient[4]);
    }
    if (last)
      StoreRows(mLastQuotient, q0, q1, q2, q3, q4);

    // Each design against the one before.
    int differ = Moved(_mm_castps_si128(q0), carry0) | Moved(_mm_castps_si128(q1), carry1) |
                 Moved(_mm_castps_si128(q2), carry2) | Moved(_mm_castps_si128(q3), carry3) |
                 Moved(_mm_castps_si128(q4), carry4);
    if (j == 0 && !valid)
      differ |= 1;
    differ &= (1 << lanes) - 1;
    if (differ == 0)
      continue;
    const int16_t* frame = d.frame + j;
    if (differ == 0xF)
    {
      // All four differ, as while a glide moves at every frame: the columns at once.
      _mm_storeu_ps(changes.quotient[0] + count, q0);
      _mm_storeu_ps(changes.quotient[1] + count, q1);
      _mm_storeu_ps(changes.quotient[2] + count, q2);
      _mm_storeu_ps(changes.quotient[3] + count, q3);
      _mm_storeu_ps(changes.quotient[4] + count, q4);
      const __m128i frames16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame));
      _mm_storeu_si128(
        reinterpret_cast<__m128i*>(changes.frame + count),
        _mm_add_epi32(_mm_unpacklo_epi16(frames16, _mm_setzero_si128()), _mm_set1_epi32(first)));
      count += 4;
      continue;
    }
    // Each design is written, and kept when it differs.
    alignas(16) float quotient[5][4];
    StoreRows(quotient, q0, q1, q2, q3, q4);
    for (int k = 0; k < lanes; ++k)
    {
      changes.frame[count] = first + frame[k];
      for (int c = 0; c < 5; ++c)
        changes.quotient[c][count] = quotient[c][k];
      count += (differ >> k) & 1;
    }
  }
  return count;
}

void BandDesigner::DesignScalar(uint32_t t, const Designs& d, int k, float (*quotient)[4],
                                int lane)
{
  Biquad b;
  b.type = t;
  b.w0 = d.w0[k];
  b.alpha = d.alpha[k];
  b.A = d.a[k];
  b.updateCoefficients();
  const float coeff[6] = {b.b0, b.b1, b.b2, b.a0, b.a1, b.a2};
  for (int c = 0; c < 6; ++c)
    mLastCoeff[c][lane] = coeff[c];
  quotient[0][lane] = b.b0 / b.a0;
  quotient[1][lane] = b.b1 / b.a0;
  quotient[2][lane] = b.b2 / b.a0;
  quotient[3][lane] = b.a1 / b.a0;
  quotient[4][lane] = b.a2 / b.a0;
}
