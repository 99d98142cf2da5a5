#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A decoded image held in memory: width x height pixels, row by row from the top, stride =
// width. Each pixel is 0xAARRGGBB, not premultiplied.
struct LICE_MemBitmap
{
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t Pixel(int x, int y) const
  {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};
