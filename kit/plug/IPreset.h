#pragma once

#include "kit/plug/ByteChunk.h"

// One preset slot: its name and the parameter values captured into it.
struct IPreset
{
  static constexpr int kNameLength = 256;

  bool mInitialized = false;
  char mName[kNameLength] = {};
  ByteChunk mChunk;
};
