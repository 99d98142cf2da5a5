#pragma once

#include <cstdint>

// Response-type codes held in Biquad::type. Any code above kAllpass (compared as unsigned) designs
// the low-pass, except that its a1 comes from the single-precision cosine.
enum BiquadType : uint32_t
{
  kLowpass = 0,
  kHighpass = 1,
  kBandpassSkirt = 2, // constant skirt gain: peak gain equal to Q
  kBandpassPeak = 3,  // constant 0 dB peak gain
  kNotch = 4,
  kLowShelf = 5,
  kHighShelf = 6,
  kPeak = 7,
  kAllpass = 8
};

// One second-order recursive filter section in 32-bit floats, with the Audio EQ Cookbook's
// coefficients, filtering in Direct Form I on either of two independent channel states.
//
// A plain value: no heap memory, no virtual operations; the owner embeds it. It has no lock, so
// all calls on one section come from one thread at a time (in the plug-in, the audio thread under
// the plug-in mutex). Nothing is validated or clamped: out-of-range settings give IEEE results
// (infinities, not-a-numbers), which then persist in the channel state.
//
// Every setter stores its value, re-derives w0, alpha or A and runs a full design, on every call.
// The owner selects the response by writing `type` directly; that write designs nothing, and the
// next setter, updateCoefficients or processBuffer designs the new type.
class Biquad
{
public:
  // An identity filter (b0 = a0 = 1, the rest 0) with the settings of a 20 Hz low-pass at
  // 48000 Hz, Q 0.707, 0 dB; no design runs until the first setter, updateCoefficients or
  // processBuffer.
  Biquad()
    : type(kLowpass)
    , fs(48000.0f)
    , freq(20.0f)
    , Q(0.707f)
    , ampdB(0.0f)
    , w0(0.0026179941f)    // (20 * 6.2831855f) / 48000
    , alpha(0.0018514788f) // sinf(w0) / (2 * 0.707f)
    , A(1.0f)
    , x1{0.0f, 0.0f}
    , x2{0.0f, 0.0f}
    , y1{0.0f, 0.0f}
    , y2{0.0f, 0.0f}
    , b0(1.0f)
    , b1(0.0f)
    , b2(0.0f)
    , a0(1.0f)
    , a1(0.0f)
    , a2(0.0f)
  {
  }

  // Sample rate in Hz; re-derives w0 and alpha from the stored frequency and Q, then designs.
  void setFs(float sampleRate);
  // Frequency in Hz (corner, centre or shelf midpoint by type); re-derives w0 and alpha, designs.
  void setFreq(float frequency);
  // Quality factor; re-derives alpha from the stored w0, designs.
  void setQ(float q);
  // Gain in dB, used by the shelves and the peak; re-derives A = 10^(gain/40), designs.
  void setAmpdB(float gain);

  float getFs() const { return fs; }
  float getFreq() const { return freq; }
  float getQ() const { return Q; }
  float getAmpdB() const { return ampdB; } // in dB, not A

  // Replaces b0..a2 from type, w0, alpha and A. Touches neither the settings nor the channel states.
  void updateCoefficients();

  // One step of the recurrence on channel ch (0 or 1; any other index is undefined behaviour) with
  // the coefficients as they stand; never designs. Leaves the other channel's state untouched.
  float processSample(float x, int ch);

  // Designs once (also when count <= 0), then replaces each of the count samples of buffer, in
  // order, by its filtered value on channel ch (0 or 1). buffer must hold count samples.
  void processBuffer(float* buffer, int count, int ch);

  uint32_t type; // a BiquadType code, written by the owner
  float fs;      // sample rate, Hz
  float freq;    // frequency, Hz
  float Q;       // quality factor
  float ampdB;   // gain, dB
  float w0;      // derived: (freq * 2pi) / fs, radians per sample
  float alpha;   // derived: sinf(w0) / (2 * Q)
  float A;       // derived: 10^(ampdB / 40)
  float x1[2];   // per channel: previous input
  float x2[2];   // per channel: input before that
  float y1[2];   // per channel: previous output
  float y2[2];   // per channel: output before that
  float b0, b1, b2; // feed-forward coefficients, not normalised
  float a0, a1, a2; // feedback coefficients, not normalised: the recurrence divides by a0
};
