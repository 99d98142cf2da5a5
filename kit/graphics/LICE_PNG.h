#pragma once

#include <memory>

#include "kit/graphics/LICE_MemBitmap.h"

// Decodes the PNG file at path (any PNG colour type and depth) into 8-bit 0xAARRGGBB pixels.
// Null when the file is missing, unreadable, not a PNG, damaged, or larger than the decoder
// accepts (16384 pixels a side, 2^25 pixels in all). Any thread; touches no shared state.
std::unique_ptr<LICE_MemBitmap> LICE_LoadPNG(const char* path);
