#include "NewBiquad.h"

#include <cmath>

// Every expression below is single precision, rounded at each operation in the order written, so
// the coefficients and outputs are the same bits on every build (compiled without contraction
// into fused multiply-adds and without fast-math). The float literals keep the arithmetic in
// float; a double constant would widen the whole expression.

namespace
{
// 2 pi rounded to single precision.
constexpr float kTwoPi = 6.2831855f;
}

void Biquad::setFs(float sampleRate)
{
  fs = sampleRate;
  w0 = (freq * kTwoPi) / fs;
  alpha = sinf(w0) / (2.0f * Q);
  updateCoefficients();
}

void Biquad::setFreq(float frequency)
{
  freq = frequency;
  w0 = (frequency * kTwoPi) / fs;
  alpha = sinf(w0) / (2.0f * Q);
  updateCoefficients();
}

void Biquad::setQ(float q)
{
  Q = q;
  alpha = sinf(w0) / (2.0f * q);
  updateCoefficients();
}

void Biquad::setAmpdB(float gain)
{
  ampdB = gain;
  A = powf(10.0f, gain / 40.0f);
  updateCoefficients();
}

void Biquad::updateCoefficients()
{
  const float c = cosf(w0);

  switch (type)
  {
    case kLowpass:
      b0 = (1.0f - c) * 0.5f;
      b1 = 1.0f - c;
      b2 = (1.0f - c) * 0.5f;
      a0 = 1.0f + alpha;
      // The low-pass alone takes its a1 from the double-precision cosine, rounded once.
      a1 = static_cast<float>(-2.0 * cos(static_cast<double>(w0)));
      a2 = 1.0f - alpha;
      break;

    case kHighpass:
      b0 = (1.0f + c) * 0.5f;
      b1 = -(1.0f + c);
      b2 = (1.0f + c) * 0.5f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;

    case kBandpassSkirt:
    {
      // sin(w0) / 2 rather than the cookbook's equal Q * alpha: the two round differently.
      const float s = sinf(w0);
      b0 = s * 0.5f;
      b1 = 0.0f;
      b2 = -(s * 0.5f);
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;
    }

    case kBandpassPeak:
      b0 = alpha;
      b1 = 0.0f;
      b2 = -alpha;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;

    case kNotch:
      b0 = 1.0f;
      b1 = -2.0f * c;
      b2 = 1.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;

    case kLowShelf:
    {
      const float Ap = A + 1.0f;
      const float Am = A - 1.0f;
      const float t = (2.0f * sqrtf(A)) * alpha;
      b0 = ((Ap - Am * c) + t) * A;
      b1 = (Am - Ap * c) * (2.0f * A);
      b2 = ((Ap - Am * c) - t) * A;
      a0 = (Ap + Am * c) + t;
      a1 = (Am + Ap * c) * -2.0f;
      a2 = (Ap + Am * c) - t;
      break;
    }

    case kHighShelf:
    {
      const float Ap = A + 1.0f;
      const float Am = A - 1.0f;
      const float t = (2.0f * sqrtf(A)) * alpha;
      b0 = ((Ap + Am * c) + t) * A;
      b1 = (Am + Ap * c) * (-2.0f * A);
      b2 = ((Ap + Am * c) - t) * A;
      a0 = (Ap - Am * c) + t;
      a1 = (Am - Ap * c) * 2.0f;
      a2 = (Ap - Am * c) - t;
      break;
    }

    case kPeak:
      b0 = 1.0f + alpha * A;
      b1 = -2.0f * c;
      b2 = 1.0f - alpha * A;
      a0 = 1.0f + alpha / A;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha / A;
      break;

    case kAllpass:
      b0 = 1.0f - alpha;
      b1 = -2.0f * c;
      b2 = 1.0f + alpha;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;

    default:
      // Unknown codes design the low-pass, but with a1 from the single-precision cosine.
      b0 = (1.0f - c) * 0.5f;
      b1 = 1.0f - c;
      b2 = (1.0f - c) * 0.5f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * c;
      a2 = 1.0f - alpha;
      break;
  }
}

float Biquad::processSample(float x, int ch)
{
  // The quotients are taken afresh at every sample rather than normalising once per design:
  // the output bits are those of the per-sample division.
  const float y = (((b0 / a0) * x + (b1 / a0) * x1[ch]) + (b2 / a0) * x2[ch]) - (a1 / a0) * y1[ch]
                  - (a2 / a0) * y2[ch];
  x2[ch] = x1[ch];
  x1[ch] = x;
  y2[ch] = y1[ch];
  y1[ch] = y;
  return y;
}

void Biquad::processBuffer(float* buffer, int count, int ch)
{
  updateCoefficients();
  for (int i = 0; i < count; ++i)
    buffer[i] = processSample(buffer[i], ch);
}
