#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Reports a case whose every iteration processes `frames` frames: the "per_frame" counter (time
// per frame, shown with an SI prefix: 12n is 12 nanoseconds) and the frames as items.
inline void ReportPerFrame(benchmark::State& state, int frames)
{
  state.counters["per_frame"] = benchmark::Counter(
    frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
