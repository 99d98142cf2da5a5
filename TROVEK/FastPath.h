#pragma once

#include "TROVEK/FastBand.h"
#include "TROVEK/SignalPath.h"
#include "TROVEK/SignalState.h"

class FastSmooth;
class IPlugBase;

// The shipped per-frame signal path: the bits of the literal path, which sets all four settings
// of all six band filters at every frame, minus what cannot change a bit. The rate, the targets,
// the mid Q and the output gains' pow hold for the block (the rate changes only in the host's
// processing set-up, which never overlaps a block); a band re-designs only when its settings
// move (FastBand); a settled smoother is not stepped, and one crawling toward zero is stepped
// without subnormal arithmetic (FastSmooth); both lanes filter together, element-wise
// (StereoBand).
//
// Keeps each band's design between blocks. A plain value owned by the plug-in; the audio thread
// uses it under the plug-in mutex.
class FastPath
{
public:
  // [audio thread, mutex held] Frames 0 .. nFrames-1 (nFrames > 0) of the block whose
  // block-start steps have run: state's smoothers, filters and converted values, the switches
  // and the rate of plug. inputs and outputs hold two channels; an output may be its own input.
  void Process(SignalState& state, const IPlugBase& plug, double** inputs, double** outputs,
               int nFrames);

private:
  // The block's smoothers by parameter, the indices of those that move, and each band's Q and
  // design rate by SignalPath::Band.
  struct Block
  {
    FastSmooth* smooth;
    const int* moving;
    int nMoving;
    const float* bandQ;
    const float* bandFs;
  };
  // kBandsMove: some band setting may change within the block, so every frame sets the bands;
  // otherwise they are set once before the first frame.
  template <bool kBandsMove>
  void RunFrames(SignalState& state, const IPlugBase& plug, double** inputs, double** outputs,
                 int nFrames, const Block& block);

  // The designs of the bands by SignalPath::Band, stored into the filters at the end of each
  // block, and the floating-point control (FastSmooth::Control) that they were made under.
  FastBand mBands[SignalPath::kNumBands];
  unsigned mControl = 0;
};
