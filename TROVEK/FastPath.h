#pragma once

#include "TROVEK/BandDesigner.h"
#include "TROVEK/FastBand.h"
#include "TROVEK/FastSmooth.h"
#include "TROVEK/LastResult.h"
#include "TROVEK/SignalPath.h"
#include "TROVEK/SignalState.h"
#include "TROVEK/StereoBand.h"

class IPlugBase;

// The shipped per-frame signal path: the bits of the literal path, which sets all four settings
// of all six band filters at every frame, minus what cannot change a bit. The rate, the targets,
// the mid Q and the output gains' pow hold for the block (the rate changes only in the host's
// processing set-up, which never overlaps a block). The smoothers do not depend on the audio, so
// each piece of up to kPieceFrames frames first steps the moving ones through the piece (a
// settled smoother is not stepped, one crawling toward zero is stepped without subnormal
// arithmetic: FastSmooth), then designs each band whose settings move across the piece at once
// (BandDesigner: only where its design inputs change, in batches; a gain gliding to 0 dB within
// the range where its power is 1 keeps the design), and then filters the piece, both lanes
// together, element-wise (StereoBand), taking new quotients, gathered per pair ready to load, only
// at the frames where a design changed them. A right-lane band that starts the block exactly as
// its left-lane band does (as the link keeps them) is neither stepped nor designed: it takes the
// left band's steps and designs.
//
// Keeps each band's design between blocks, and scratch room for one piece (about 55 KB). A
// plain value owned by the plug-in; the audio thread uses it under the plug-in mutex.
class FastPath
{
public:
  // [audio thread, mutex held] Frames 0 .. nFrames-1 (nFrames > 0) of the block whose
  // block-start steps have run: state's smoothers, filters and converted values, the switches
  // and the rate of plug. inputs and outputs hold two channels; an output may be its own input.
  void Process(SignalState& state, const IPlugBase& plug, double** inputs, double** outputs,
               int nFrames);

private:
  static constexpr int kPieceFrames = BandDesigner::kMaxFrames;

  // The block's values: its smoothers by parameter, the indices of those that move, which band
  // settings move (a smoother's float), which bands stay at unity gain, whether an output gain does, and each band's Q and
  // design rate by SignalPath::Band.
  struct Block
  {
    FastSmooth* smooth;
    int moving[kNumSmoothed];
    int nMoving;
    bool bandMoves[SignalPath::kNumBands];
    // Bands whose gain glides within the unity range toward 0 dB on a held design of A = 1:
    // every frame's design is the kept one but for its gain (FastBand::HoldsAtUnity), so their
    // gain smoothers are stepped without recording.
    bool atUnity[SignalPath::kNumBands];
    bool outputsMove;
    // Right-lane bands whose design, Q, rate and smoothers are those of the left lane's band
    // (as while the link holds the lanes together): the left band's designs stand for both.
    bool twin[SignalPath::kNumBands];
    // Right-lane smoothers that take the left one's steps: a twin band's gain and frequency,
    // and the right output gain when it matches the left. Not stepped; copied from the left.
    bool shared[kNumSmoothed];
    // Each lane's output gain at every frame (the right lane's may be the left's).
    const double* outputGain[2];
    float bandQ[SignalPath::kNumBands];
    float bandFs[SignalPath::kNumBands];
  };
  // The block's three band pairs (low, mid, high), each with both lanes' quotients in force.
  struct Pairs
  {
    // Pair p holds bands 2p (left lane) and 2p + 1 (right lane).
    StereoBand pair[3];
    // Each band's quotients in force at the start of the next piece.
    float inForce[SignalPath::kNumBands][5];
  };

  // The inputs of the last block, kept when every smoother stayed settled through it: a block
  // whose smoothers (coefficients and states), converted values, floating-point control and
  // rate keep their bits steps and designs nothing, so it only filters.
  struct QuietInputs
  {
    bool valid = false;
    unsigned control = 0;
    uint64_t rate = 0;
    Smooth smoothers[kNumSmoothed];
    double convertedValue[kNumSmoothed];

    // Whether state, control and rate hold the kept inputs' bits.
    bool Hold(const SignalState& state, unsigned control, double rate) const;
    void Keep(const SignalState& state, unsigned control, double rate);
  };

  // The pairs' quotients from the bands' designs and their histories from state's filters.
  void LoadPairs(const SignalState& state);
  // The pairs' histories and the bands' designs into state's filters.
  void StorePairs(SignalState& state) const;
  // Runs piece(in, out, n) over the block's frames in pieces of n <= kPieceFrames frames.
  template <typename Piece>
  static void ForEachPiece(double** inputs, double** outputs, int nFrames, Piece&& piece);
  // One piece of nFrames <= kPieceFrames frames.
  void ProcessPiece(const IPlugBase& plug, double** inputs, double** outputs, int nFrames,
                    const Block& block, Pairs& pairs);
  // Steps the moving smoothers through the piece, recording the band settings (design
  // frequencies, through SignalPath::DesignFrequency) and the output gains at every frame.
  void StepSmoothers(int nFrames, const Block& block);
  // Steps the plain smoothers plain[0 .. nPlain-1] (FastSmooth::PlainSteps) of settings through
  // the piece, recording their floats in mSetting.
  void StepPlain(int nFrames, FastSmooth* smooth, const int* plain, int nPlain);
  // Each band's quotient changes within the piece, into mBandChanges and mNChanges.
  void DesignBands(int nFrames, const Block& block);
  // Each pair's changes of quotients within the piece, from its bands' (in mPairFrame and
  // mPairQuotients, ending with frame nFrames); leaves the quotients in force at its end in pairs.
  void GatherPairChanges(int nFrames, Pairs& pairs);
  // The piece's frames, taking each band's new quotients at the frames where they change.
  template <bool kOutputsMove>
  void FilterFrames(const IPlugBase& plug, double** inputs, double** outputs, int nFrames,
                    const Block& block, Pairs& pairs);

  // The designs of the bands by SignalPath::Band, stored into the filters at the end of each
  // block, and the floating-point control (FastSmooth::Control) that they were made under.
  FastBand mBands[SignalPath::kNumBands];
  unsigned mControl = 0;
  BandDesigner mDesigner;
  // The block's smoothers by parameter and band pairs, between its start and end.
  FastSmooth mSmooth[kNumSmoothed];
  Pairs mPairs;
  // The output gains' targets, 10^(dB/20), by lane.
  LastResult mOutputTarget[2];
  QuietInputs mQuiet;

  // The piece's settings at every frame: gains and design frequencies by parameter (0 ..
  // kOutputLeft-1), the output gains of the left and right lane; and each band's changes of
  // quotients.
  float mSetting[kOutputLeft][kPieceFrames];
  double mOutputGain[2][kPieceFrames];
  // (BandDesigner::Changes, with room for four past the piece).
  static constexpr int kChangeRoom = kPieceFrames + 4;
  int mChangeFrame[SignalPath::kNumBands][kChangeRoom];
  alignas(16) float mChangeQuotient[SignalPath::kNumBands][5][kChangeRoom] = {};
  int mNChanges[SignalPath::kNumBands] = {};
  // Each band's changes: its own, or for a twin band its left lane's.
  BandDesigner::Changes mBandChanges[SignalPath::kNumBands] = {};
  // Each pair's frames where a lane's quotients change, ending with the piece's length, and
  // both lanes' quotients from there on, as StereoBand::SetQuotientPairs takes them (with
  // room for four past the piece).
  int mPairFrame[3][kPieceFrames + 1];
  alignas(16) float mPairQuotients[3][5][2 * kChangeRoom];
  // Where StepPlain records a padding smoother's floats.
  float mPlainScratch[kPieceFrames];
};
