/*
 * Converts a visual's packed pixels to 8-bit RGB, so that a window can be compared with pixels
 * drawn elsewhere. The visual's masks give each channel's shift and width; ReadWindow widens with
 * them, and AsShown puts expected pixels through the same levels. Both widen a level by the same
 * formula, so equal levels give equal values on shallow visuals too.
 */
#include "tests/editor/WindowPixels.h"

#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>

namespace testhost
{
// Counts the zeros below the mask, then its run of ones: 0x07e0 gives shift 5 and 6 bits. A zero
// mask leaves both at 0.
PixelChannel::PixelChannel(unsigned long mask)
{
  while (mask && !(mask & 1ul))
  {
    mask >>= 1;
    ++shift;
  }
  while (mask & 1ul)
  {
    mask >>= 1;
    ++bits;
  }
}

std::uint32_t PixelChannel::Read8(unsigned long pixel) const
{
  // Adding half of Top() rounds to nearest; Top() must not be 0. With 5 bits, level 16 gives (4080
  // + 15) / 31 = 132.
  const std::uint32_t v = static_cast<std::uint32_t>(pixel >> shift) & Top();
  return (v * 255u + Top() / 2u) / Top();
}

std::uint32_t PixelChannel::Shown8(std::uint32_t c) const
{
  // With 5 bits, 100 becomes level (3100 + 127) / 255 = 12, which widens to (3060 + 15) / 31 = 99.
  const std::uint32_t level = (c * Top() + 127u) / 255u;
  return (level * 255u + Top() / 2u) / Top();
}

PixelFormat FormatOf(Display* display, Window window)
{
  XWindowAttributes attrs = {};
  PixelFormat format;
  if (XGetWindowAttributes(display, window, &attrs) && attrs.visual)
  {
    format.red = PixelChannel(attrs.visual->red_mask);
    format.green = PixelChannel(attrs.visual->green_mask);
    format.blue = PixelChannel(attrs.visual->blue_mask);
  }
  return format;
}

std::vector<std::uint32_t> ReadWindow(Display* display, Window window, int width, int height)
{
  XSync(display, False);
  const PixelFormat format = FormatOf(display, window);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  if (!image)
    return pixels;
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      // XGetPixel allows for the image's byte order and depth, so the visual's masks fit p
      // directly.
      const unsigned long p = XGetPixel(image, x, y);
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
        (format.red.Read8(p) << 16) | (format.green.Read8(p) << 8) | format.blue.Read8(p);
    }
  XDestroyImage(image);
  return pixels;
}

std::vector<std::uint32_t> AsShown(std::vector<std::uint32_t> pixels, const PixelFormat& format)
{
  for (std::uint32_t& p : pixels)
    p = (format.red.Shown8((p >> 16) & 0xffu) << 16) |
        (format.green.Shown8((p >> 8) & 0xffu) << 8) | format.blue.Shown8(p & 0xffu);
  return pixels;
}

bool WritePNG(const std::string& path, const std::vector<std::uint32_t>& rgb, int w, int h)
{
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by longjmp: nothing with a destructor is made after the setjmp.
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  // Changed between setjmp and a possible longjmp, so without volatile its value after the jump
  // would be indeterminate.
  volatile bool ok = false;
  if (info && !setjmp(png_jmpbuf(png)))
  {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
    {
      for (int x = 0; x < w; ++x)
      {
        const std::uint32_t p = rgb[static_cast<size_t>(y) * w + x];
        row[3 * x] = static_cast<png_byte>(p >> 16);
        row[3 * x + 1] = static_cast<png_byte>(p >> 8);
        row[3 * x + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached on success and after a libpng error alike, so the structs and the file are released
  // either way.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}
} // namespace testhost
