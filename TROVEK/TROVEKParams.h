#pragma once

// Parameter indices: the declaration order, the host's parameter identifiers and the positions in
// the saved state. "Left" drives the left (or mid) lane, "Right" the right (or side) lane.
enum EParams
{
  kLowGainLeft = 0,
  kLowGainRight,
  kMidGainLeft,
  kMidGainRight,
  kHighGainLeft,
  kHighGainRight,
  kLowFreqLeft,
  kLowFreqRight,
  kMidFreqLeft,
  kMidFreqRight,
  kHighFreqLeft,
  kHighFreqRight,
  kOutputLeft,
  kOutputRight,
  kBypassLeft,
  kBypassRight,
  kLink,
  kMidSide,
  kNumParams
};

// Parameters 0 .. kNumSmoothed-1 are gains, frequencies and output gains: converted through the
// step tables and smoothed. Parameters 0 .. kNumCached-1 are cached by OnParamChange.
constexpr int kNumSmoothed = 14;
constexpr int kNumCached = 15;
