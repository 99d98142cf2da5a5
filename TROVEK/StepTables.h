#pragma once

#include "TROVEK/TROVEKParams.h"

// Step number -> dB or Hz. Every entry is a whole number or a half, so held exactly; the 0 dB
// entries are positive zero.
namespace StepTables
{
constexpr int kGainSteps = 21;
constexpr int kFreqSteps = 6;

constexpr double gainTable[kGainSteps] = {-6, -5, -4, -3.5, -3, -2.5, -2, -1.5, -1, -0.5, 0,
                                          0.5, 1,  1.5, 2,  2.5,  3,  3.5, 4,  5,    6};
constexpr double midGainTable[kGainSteps] = {-24, -12, -7, -6, -4.5, -3.5, -2.5, -2, -1, -0.5, 0,
                                             0.5, 1,   1.5, 2,  2.5,  3,    3.5,  4,  5,  6};
constexpr double lowFreqTable[kFreqSteps] = {40, 60, 80, 120, 170, 240};
constexpr double midFreqTable[kFreqSteps] = {200, 400, 800, 2000, 4000, 7000};
constexpr double highFreqTable[kFreqSteps] = {4500, 6500, 8000, 10000, 14000, 20000};

struct Table
{
  const double* values;
  int size;
};

// The table that converts parameter k (0 .. kNumSmoothed-1).
constexpr Table kTableOf[kNumSmoothed] = {
  {gainTable, kGainSteps},      {gainTable, kGainSteps},      // low gains
  {midGainTable, kGainSteps},   {midGainTable, kGainSteps},   // mid gains
  {gainTable, kGainSteps},      {gainTable, kGainSteps},      // high gains
  {lowFreqTable, kFreqSteps},   {lowFreqTable, kFreqSteps},   // low frequencies
  {midFreqTable, kFreqSteps},   {midFreqTable, kFreqSteps},   // mid frequencies
  {highFreqTable, kFreqSteps},  {highFreqTable, kFreqSteps},  // high frequencies
  {gainTable, kGainSteps},      {gainTable, kGainSteps},      // output gains
};

// The table entry of step s, when s is exactly a whole step 0 .. size-1 (-0.0 counts as step 0);
// false for fractions, values out of range, infinities and not-a-number, leaving *value alone.
inline bool Lookup(const Table& table, double s, double* value)
{
  if (!(s >= 0.0 && s <= table.size - 1))
    return false;
  const int i = static_cast<int>(s);
  if (static_cast<double>(i) != s)
    return false;
  *value = table.values[i];
  return true;
}
} // namespace StepTables
