#pragma once

#include "kit/graphics/LICE_MemBitmap.h"

// How an image lands in the back buffer: blended over what lies beneath through its alpha
// (weight 1.0), or copied opaque with its alpha ignored.
enum class EBlend
{
  kOver,
  kCopy
};

// One request's view of a cached image: the image (owned by the image cache, null when it could
// not be loaded), its size in pixels, and the frame count and direction of the request. Frames
// are stacked top to bottom (or left to right when mFramesAreHorizontal), frame 1 first.
struct IBitmap
{
  const LICE_MemBitmap* mData = nullptr;
  int W = 0;
  int H = 0;
  int N = 1;
  bool mFramesAreHorizontal = false;

  // Size of one frame: the image's size with the stacked side divided by N (truncated).
  int FrameW() const { return mFramesAreHorizontal && N > 0 ? W / N : W; }
  int FrameH() const { return !mFramesAreHorizontal && N > 0 ? H / N : H; }

  // The frame (1..N) that shows normalized value v: step k = int(0.5 + v * (N - 1)), frame k + 1.
  int Frame(double v) const
  {
    if (N <= 1)
      return 1;
    const double k = 0.5 + v * (N - 1);
    if (!(k >= 1.0))
      return 1;
    if (k >= N)
      return N;
    return static_cast<int>(k) + 1;
  }

  // First row (or column) of frame f (1..N) within the image: int(0.5 + (f - 1) * size / N).
  int FrameOffset(int f) const
  {
    if (N <= 1)
      return 0;
    const double size = mFramesAreHorizontal ? W : H;
    return static_cast<int>(0.5 + static_cast<double>(f - 1) * size / static_cast<double>(N));
  }
};
