#pragma once

#include <cstdint>

// The block sequence that the JUCE host test plays, shared by the reference program (which plays
// it through the plug-in's own code and writes the result) and the JUCE host (which plays it
// through JUCE and compares). A file holds, little-endian as the machine: the magic, then
// kSampleRate, kBlockSize, kBlocks and kNumSettings as int32, the settings (uint32 identifier,
// float normalized value), the input and then the expected output, each as two channels of
// kBlocks * kBlockSize floats, channel after channel.
namespace ReferenceScenario
{
constexpr char kMagic[8] = {'T', 'R', 'V', 'R', 'E', 'F', '1', '\0'};
constexpr int32_t kSampleRate = 48000;
constexpr int32_t kBlockSize = 512;
constexpr int32_t kBlocks = 24;
constexpr int32_t kFrames = kBlockSize * kBlocks;

struct Setting
{
  uint32_t id;
  float normalized;
};

// Link off, left/right mode, different settings on the two sides; normalized values as a host
// that keeps them in 32-bit floats sends them.
constexpr Setting kSettings[] = {
  {0, 14.0f / 20},  // Low Gain Left 14
  {1, 7.0f / 20},   // Low Gain Right 7
  {2, 3.0f / 20},   // Mid Gain Left 3
  {3, 18.0f / 20},  // Mid Gain Right 18
  {4, 13.0f / 20},  // High Gain Left 13
  {5, 9.0f / 20},   // High Gain Right 9
  {6, 2.0f / 5},    // Low Freq Left 2
  {7, 4.0f / 5},    // Low Freq Right 4
  {8, 1.0f / 5},    // Mid Freq Left 1
  {9, 5.0f / 5},    // Mid Freq Right 5
  {10, 3.0f / 5},   // High Freq Left 3
  {11, 0.0f},       // High Freq Right 0
  {12, 12.0f / 20}, // Output Left 12
  {13, 8.0f / 20},  // Output Right 8
  {16, 1.0f},       // Link off
  {17, 1.0f},       // left/right
};
constexpr int32_t kNumSettings = sizeof(kSettings) / sizeof(kSettings[0]);

// The step that each setting stands for, as the host's text of the parameter should read.
constexpr int kSettingSteps[kNumSettings] = {14, 7, 3, 18, 13, 9, 2, 4, 1, 5, 3, 0, 12, 8, 1, 1};
} // namespace ReferenceScenario
