#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testhost
{
// One colour channel of a TrueColor visual: where its bits sit and how many there are.
struct PixelChannel
{
  int shift = 0;
  int bits = 0;

  explicit PixelChannel(unsigned long mask);

  std::uint32_t Top() const { return (1u << bits) - 1u; }
  // The channel of pixel, widened to 8 bits.
  std::uint32_t Read8(unsigned long pixel) const;
  // What the channel shows for the 8-bit value c: the nearest of its levels, widened again.
  std::uint32_t Shown8(std::uint32_t c) const;
};

// The colour channels of a window's visual.
struct PixelFormat
{
  PixelChannel red{0};
  PixelChannel green{0};
  PixelChannel blue{0};
};

PixelFormat FormatOf(Display* display, Window window);

// 0x00RRGGBB of every pixel of the width x height window, row by row, read back from the server
// and widened to 8 bits per channel; empty when the window cannot be read (all of it must lie on
// the screen).
std::vector<std::uint32_t> ReadWindow(Display* display, Window window, int width, int height);

// 0x00RRGGBB pixels as a window of the given format shows them: on a visual of 8 bits per
// channel, unchanged.
std::vector<std::uint32_t> AsShown(std::vector<std::uint32_t> pixels, const PixelFormat& format);

// Writes 0x00RRGGBB pixels, w x h, as an 8-bit RGB PNG file; false when that fails.
bool WritePNG(const std::string& path, const std::vector<std::uint32_t>& rgb, int w, int h);
} // namespace testhost
