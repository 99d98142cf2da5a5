#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "TROVEK/NewBiquad.h"
#include "kit/plug/Bits.h"

// Two sections' type, settings, derived values and coefficients, bit for bit (their channel
// states are not compared); the first field that differs is named.
inline ::testing::AssertionResult SameDesign(const Biquad& got, const Biquad& want)
{
  const float gs[] = {got.fs, got.freq, got.Q,  got.ampdB, got.w0, got.alpha, got.A,
                      got.b0, got.b1,   got.b2, got.a0,    got.a1, got.a2};
  const float ws[] = {want.fs, want.freq, want.Q,  want.ampdB, want.w0, want.alpha, want.A,
                      want.b0, want.b1,   want.b2, want.a0,    want.a1, want.a2};
  const char* names[] = {"fs", "freq", "Q",  "ampdB", "w0", "alpha", "A",
                         "b0", "b1",   "b2", "a0",    "a1", "a2"};
  if (got.type != want.type)
    return ::testing::AssertionFailure() << "type " << got.type << " vs " << want.type;
  for (size_t i = 0; i < sizeof gs / sizeof gs[0]; ++i)
    if (Bits(gs[i]) != Bits(ws[i]))
      return ::testing::AssertionFailure() << names[i] << " " << gs[i] << " vs " << ws[i];
  return ::testing::AssertionSuccess();
}
