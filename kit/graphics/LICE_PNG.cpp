/*
 * Decodes with libpng's simplified API in two phases: the header read gives the size, which is
 * checked before pixel memory is reserved, and the second call converts into that memory. The
 * png_image holds libpng's state in between, so every return after a successful header read frees
 * it first.
 */
#include "kit/graphics/LICE_PNG.h"

#include <png.h>

#include <cstring>
#include <new>

namespace
{
constexpr png_uint_32 kMaxSide = 16384;
constexpr png_uint_32 kMaxPixels = png_uint_32(1) << 25;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "BGRA bytes in memory read as 0xAARRGGBB only on a little-endian machine");
} // namespace

std::unique_ptr<LICE_MemBitmap> LICE_LoadPNG(const char* path)
{
  if (!path)
    return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path))
    return nullptr;

  // The sides are tested first, so the 32-bit product is at most 2^28 and cannot wrap; 16384 x
  // 2048 just passes.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
      image.height > kMaxSide || image.width * image.height > kMaxPixels)
  {
    png_image_free(&image);
    return nullptr;
  }

  std::unique_ptr<LICE_MemBitmap> bitmap(new (std::nothrow) LICE_MemBitmap);
  if (bitmap)
  {
    try
    {
      bitmap->pixels.resize(static_cast<size_t>(image.width) * image.height);
    }
    catch (const std::bad_alloc&)
    {
      bitmap.reset();
    }
  }
  if (!bitmap)
  {
    png_image_free(&image);
    return nullptr;
  }

  // BGRA bytes, 8 bits each, non-linear (sRGB) and not premultiplied: one little-endian
  // 0xAARRGGBB word per pixel.
  image.format = PNG_FORMAT_BGRA;
  // Stride 0 means tightly packed rows, top first.
  const bool ok = png_image_finish_read(&image, nullptr, bitmap->pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok)
    return nullptr;
  bitmap->width = static_cast<int>(image.width);
  bitmap->height = static_cast<int>(image.height);
  return bitmap;
}
