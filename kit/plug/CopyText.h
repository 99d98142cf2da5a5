#pragma once

#include <cstddef>
#include <cstdio>

// Copies src (null for an empty text) into dest of size bytes, cut to fit and always terminated.
inline void CopyText(char* dest, const char* src, size_t size)
{
  std::snprintf(dest, size, "%s", src ? src : "");
}
