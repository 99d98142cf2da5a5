#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "TROVEK/NewBiquad.h"
#include "kit/plug/Bits.h"

// The design of one band filter of the audio block, kept from frame to frame, and the five
// quotients of its recurrence.
//
// Set leaves exactly the fields that `type = t; setAmpdB(g); setQ(q); setFs(r); setFreq(f)` leave
// in a Biquad. Those four setters run four designs, but only setFreq's survives, and every field
// they leave depends on nothing but the five arguments. So Set does nothing while the arguments
// keep their bits (compared as bit patterns: -0.0 differs from +0.0, a not-a-number matches only
// its own bits); otherwise it derives A when the gain moved and runs setFreq once, the same code
// as the literal sequence's last design. The quotients b0/a0, b1/a0, b2/a0, a1/a0 and a2/a0 are
// those that Biquad::processSample takes afresh at every sample, taken once per design.
//
// The kept design is always the one of the kept arguments, whatever happened to the Biquad that
// it is stored into: the setter sequence overwrites every design field from its arguments alone.
// So a band needs no check of its filter, and Store after at least one Set leaves the filter as
// the literal sequence would.
//
// A plain value without heap memory, used by one thread at a time (in the plug-in, the audio
// thread under the plug-in mutex). The channel states are not this class's business (StereoBand
// filters with the quotients).
class FastBand
{
public:
  // Writes the settings, derived values and coefficients into `filter`; its channel states are
  // left as they are.
  void Store(Biquad& filter) const
  {
    filter.type = mDesign.type;
    filter.fs = mDesign.fs;
    filter.freq = mDesign.freq;
    filter.Q = mDesign.Q;
    filter.ampdB = mDesign.ampdB;
    filter.w0 = mDesign.w0;
    filter.alpha = mDesign.alpha;
    filter.A = mDesign.A;
    filter.b0 = mDesign.b0;
    filter.b1 = mDesign.b1;
    filter.b2 = mDesign.b2;
    filter.a0 = mDesign.a0;
    filter.a1 = mDesign.a1;
    filter.a2 = mDesign.a2;
  }

  // Type code t, gain g in dB, quality factor q, sample rate r in Hz, frequency f in Hz. True
  // when the design was re-run, so the quotients may have changed.
  bool Set(uint32_t t, float g, float q, float r, float f)
  {
    const uint32_t moved = (t ^ mDesign.type) | (Bits(g) ^ Bits(mDesign.ampdB)) |
                           (Bits(q) ^ Bits(mDesign.Q)) | (Bits(r) ^ Bits(mDesign.fs)) |
                           (Bits(f) ^ Bits(mDesign.freq));
    if (moved == 0 && mValid)
      return false;
    Redesign(t, g, q, r, f);
    return true;
  }

  // Whether Set(t, g, q, r, f) for a gain g whose power is 1 exactly (BandDesigner::IsUnityGain)
  // re-designs the kept design's bits but its gain: the kept design is valid, its A is 1 and the
  // other arguments keep their bits, so the design runs on the same A, type, Q, rate and frequency.
  bool HoldsAtUnity(uint32_t t, float q, float r, float f) const
  {
    return mValid && Bits(mDesign.A) == Bits(1.0f) && t == mDesign.type &&
           Bits(q) == Bits(mDesign.Q) && Bits(r) == Bits(mDesign.fs) &&
           Bits(f) == Bits(mDesign.freq);
  }
  // What Set(t, g, q, r, f) leaves when HoldsAtUnity(t, q, r, f) and g is a unity gain: the kept
  // gain becomes g, every other field and the quotients stay.
  void SetUnityGain(float g) { mDesign.ampdB = g; }

  // Whether `other` keeps the same design, validity and quotients, bit for bit: the same Set
  // calls then leave both alike, so one band's designs may stand for the other's.
  bool SameAs(const FastBand& other) const
  {
    const Biquad& a = mDesign;
    const Biquad& b = other.mDesign;
    const uint32_t differ =
      (a.type ^ b.type) | (Bits(a.fs) ^ Bits(b.fs)) | (Bits(a.freq) ^ Bits(b.freq)) |
      (Bits(a.Q) ^ Bits(b.Q)) | (Bits(a.ampdB) ^ Bits(b.ampdB)) | (Bits(a.w0) ^ Bits(b.w0)) |
      (Bits(a.alpha) ^ Bits(b.alpha)) | (Bits(a.A) ^ Bits(b.A)) | (Bits(a.b0) ^ Bits(b.b0)) |
      (Bits(a.b1) ^ Bits(b.b1)) | (Bits(a.b2) ^ Bits(b.b2)) | (Bits(a.a0) ^ Bits(b.a0)) |
      (Bits(a.a1) ^ Bits(b.a1)) | (Bits(a.a2) ^ Bits(b.a2));
    return differ == 0 && mValid == other.mValid &&
           std::memcmp(mQ, other.mQ, sizeof mQ) == 0;
  }

  // Drops the kept design, so that the next Set runs a full one: for a change of floating-point
  // control, under which the same arguments might design other bits.
  void Forget() { mValid = false; }

  // b0/a0, b1/a0, b2/a0, a1/a0, a2/a0 of the design in force (valid after the first Set).
  const float* Quotients() const { return mQ; }

private:
  // Runs Set over many frames at once on the same kept design.
  friend class BandDesigner;

  void Redesign(uint32_t t, float g, float q, float r, float f)
  {
    Biquad& d = mDesign;
    // Biquad::setAmpdB's derivation, for a new gain only; then setFreq itself, with the type, Q
    // and rate stored as the setters before it leave them.
    if (!mValid || Bits(g) != Bits(d.ampdB))
      d.A = ::powf(10.0f, g / 40.0f);
    d.type = t;
    d.ampdB = g;
    d.Q = q;
    d.fs = r;
    d.setFreq(f);
    mQ[0] = d.b0 / d.a0;
    mQ[1] = d.b1 / d.a0;
    mQ[2] = d.b2 / d.a0;
    mQ[3] = d.a1 / d.a0;
    mQ[4] = d.a2 / d.a0;
    mValid = true;
  }

  // Settings, derived values and coefficients of the design in force; its channel states are
  // unused. Valid once a Set has run: then they are the result of a full setter sequence and mQ
  // holds its quotients.
  Biquad mDesign;
  bool mValid = false;
  float mQ[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};
