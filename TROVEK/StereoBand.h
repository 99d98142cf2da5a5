#pragma once

#include <emmintrin.h>

#include "TROVEK/FastBand.h"
#include "TROVEK/NewBiquad.h"

// One band of both lanes, stepped together in SSE registers: element 0 is the left (or mid)
// lane's filter, element 1 the right (or side) lane's, elements 2 and 3 stay zero. SSE arithmetic
// is element-wise IEEE single precision, and each step evaluates in Biquad::processSample's order
// with the quotients of FastBand's design, so each element is exactly its own filter's
// processSample(x, 1) on its channel-1 history.
//
// A plain value for one block on one thread (the audio thread, under the plug-in mutex).
class StereoBand
{
public:
  // The quotients of the two lanes' designs in force.
  void SetQuotients(const FastBand& left, const FastBand& right)
  {
    SetQuotients(left.Quotients(), right.Quotients());
  }
  // The five quotients of each lane's design, b0/a0, b1/a0, b2/a0, a1/a0, a2/a0.
  void SetQuotients(const float* l, const float* r)
  {
    mQ0 = _mm_setr_ps(l[0], r[0], 0.0f, 0.0f);
    mQ1 = _mm_setr_ps(l[1], r[1], 0.0f, 0.0f);
    mQ2 = _mm_setr_ps(l[2], r[2], 0.0f, 0.0f);
    mQ3 = _mm_setr_ps(l[3], r[3], 0.0f, 0.0f);
    mQ4 = _mm_setr_ps(l[4], r[4], 0.0f, 0.0f);
  }

  // Quotients in columns of lane pairs: quotient k of the left lane at pairs[k * stride], of the
  // right lane at pairs[k * stride + 1].
  void SetQuotientPairs(const float* pairs, int stride)
  {
    mQ0 = LoadPair(pairs);
    mQ1 = LoadPair(pairs + stride);
    mQ2 = LoadPair(pairs + 2 * stride);
    mQ3 = LoadPair(pairs + 3 * stride);
    mQ4 = LoadPair(pairs + 4 * stride);
  }

  // The channel-1 histories of the two lanes' filters.
  void LoadHistory(const Biquad& left, const Biquad& right)
  {
    mX1 = _mm_setr_ps(left.x1[1], right.x1[1], 0.0f, 0.0f);
    mX2 = _mm_setr_ps(left.x2[1], right.x2[1], 0.0f, 0.0f);
    mY1 = _mm_setr_ps(left.y1[1], right.y1[1], 0.0f, 0.0f);
    mY2 = _mm_setr_ps(left.y2[1], right.y2[1], 0.0f, 0.0f);
  }

  void StoreHistory(Biquad& left, Biquad& right) const
  {
    alignas(16) float v[4];
    _mm_store_ps(v, mX1);
    left.x1[1] = v[0];
    right.x1[1] = v[1];
    _mm_store_ps(v, mX2);
    left.x2[1] = v[0];
    right.x2[1] = v[1];
    _mm_store_ps(v, mY1);
    left.y1[1] = v[0];
    right.y1[1] = v[1];
    _mm_store_ps(v, mY2);
    left.y2[1] = v[0];
    right.y2[1] = v[1];
  }

  // One step of both lanes: (((q0*x + q1*x1) + q2*x2) - q3*y1) - q4*y2.
  __m128 Process(__m128 x)
  {
    const __m128 y = _mm_sub_ps(
      _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(mQ0, x), _mm_mul_ps(mQ1, mX1)),
                            _mm_mul_ps(mQ2, mX2)),
                 _mm_mul_ps(mQ3, mY1)),
      _mm_mul_ps(mQ4, mY2));
    mX2 = mX1;
    mX1 = x;
    mY2 = mY1;
    mY1 = y;
    return y;
  }

  // Zeroes the histories of the elements whose bits in `lanes` are all ones.
  void ClearHistory(__m128 lanes)
  {
    mX1 = _mm_andnot_ps(lanes, mX1);
    mX2 = _mm_andnot_ps(lanes, mX2);
    mY1 = _mm_andnot_ps(lanes, mY1);
    mY2 = _mm_andnot_ps(lanes, mY2);
  }

private:
  // Two floats into elements 0 and 1, zeros into 2 and 3.
  static __m128 LoadPair(const float* p)
  {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
  }

  __m128 mQ0 = _mm_setzero_ps();
  __m128 mQ1 = _mm_setzero_ps();
  __m128 mQ2 = _mm_setzero_ps();
  __m128 mQ3 = _mm_setzero_ps();
  __m128 mQ4 = _mm_setzero_ps();
  __m128 mX1 = _mm_setzero_ps();
  __m128 mX2 = _mm_setzero_ps();
  __m128 mY1 = _mm_setzero_ps();
  __m128 mY2 = _mm_setzero_ps();
};
