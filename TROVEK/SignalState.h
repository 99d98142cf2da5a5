#pragma once

#include "Coeffs/Smooth.h"
#include "TROVEK/NewBiquad.h"
#include "TROVEK/TROVEKParams.h"

// What the audio block works on, kept from block to block: the fourteen smoothers
// (smoothers[k] belongs to parameter k), the cached steps converted to dB, Hz and dB, and the six
// band filters, one per band and lane. A plain value owned by the plug-in; the audio thread uses
// it under the plug-in mutex.
struct SignalState
{
  Smooth smoothers[kNumSmoothed];
  double convertedValue[kNumSmoothed];
  Biquad lowLeft;
  Biquad lowRight;
  Biquad midLeft;
  Biquad midRight;
  Biquad highLeft;
  Biquad highRight;
};
