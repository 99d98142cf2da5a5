#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "TROVEK/NewBiquad.h"
#include "TROVEK/TROVEKParams.h"
#include "kit/plug/IPlugBase.h"

// The constants and helpers of the per-frame signal path, shared by every implementation of it.
namespace SignalPath
{
constexpr float kShelfQ = 0.3f;
constexpr double kMidQAtBoost = 0.2;
// The mid band's smoothed gain target is its converted gain times this, the high band's is its
// converted gain divided by kHighGainDivisor.
constexpr double kMidGainFactor = 1.65;
constexpr double kHighGainDivisor = 1.1;
constexpr double kSqrt2 = 1.4142135623730951;
// Added to each lane's input and taken off each output.
constexpr double kOffset = 1e-10;
constexpr double kFlushBound = 5.551115123125783e-17; // 2^-54

// Not-a-number, infinities and magnitudes below 2^-54 become +0.0; everything else passes.
inline double Flush(double x)
{
  return (std::fabs(x) >= kFlushBound && std::fabs(x) <= std::numeric_limits<double>::max())
           ? x
           : 0.0;
}

// The design frequency's cap, as a fraction of the design rate. Below 22050 Hz the high shelf's
// upper steps, and its glides toward them, reach or pass half its doubled design rate, where
// sin(w0) vanishes or turns negative and the poles leave the unit circle for good. 0.46 lies a
// little above the largest ratio that any band reaches from 22050 Hz up (the high shelf's
// 20000 Hz at 44100 Hz, 0.4535), and above the mid band's largest at any rate (7000 Hz at
// 16000 Hz, 0.4375), so only the high shelf below 22050 Hz ever meets it; a shelf at the cap
// keeps its poles within a radius of about 0.93.
constexpr float kMaxDesignRatio = 0.46f;

// The frequency that a band is designed at, from its smoothed frequency and design rate r.
// Wherever the cap does not act, the smoothed value passes with its own bits (a not-a-number
// too), so those designs are exactly the ones that the smoothed frequency gives.
inline float DesignFrequency(float smoothed, float r)
{
  const float cap = r * kMaxDesignRatio;
  return smoothed > cap ? cap : smoothed;
}

// The mid band's Q from its converted gain in dB.
inline double MidQ(double midGain)
{
  return midGain < 0.0 ? (1.0 - midGain) * 0.25 : kMidQAtBoost;
}

// "Mid/Side" at 1: the lanes are left and right; at 0 they are mid and side.
inline bool LeftRightMode(const IPlugBase& plug)
{
  return static_cast<int>(plug.GetParam(kMidSide)->Value()) == 1;
}

// Bypass switch bypassParam (kBypassLeft or kBypassRight) is active: its value cut toward zero
// is 1.
inline bool Bypassed(const IPlugBase& plug, int bypassParam)
{
  return static_cast<int>(plug.GetParam(bypassParam)->Value()) == 1;
}

// The six band filters by band and lane, with each band's response type and the parameters of
// its gain and frequency.
enum Band
{
  kBandLowLeft,
  kBandLowRight,
  kBandMidLeft,
  kBandMidRight,
  kBandHighLeft,
  kBandHighRight,
  kNumBands
};
constexpr uint32_t kBandType[kNumBands] = {kLowShelf, kLowShelf, kPeak,
                                           kPeak,     kHighShelf, kHighShelf};
constexpr int kBandGain[kNumBands] = {kLowGainLeft,  kLowGainRight,  kMidGainLeft,
                                      kMidGainRight, kHighGainLeft, kHighGainRight};
constexpr int kBandFreq[kNumBands] = {kLowFreqLeft,  kLowFreqRight,  kMidFreqLeft,
                                      kMidFreqRight, kHighFreqLeft, kHighFreqRight};
} // namespace SignalPath
