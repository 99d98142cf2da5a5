#pragma once

// x86-64's default SSE floating-point control (MXCSR): round to nearest, no flush-to-zero, no
// denormals-are-zero, every exception masked, no status flag set. The signal path's arithmetic
// is IEEE's under it: the wrapper's process call runs in it, and the fast path's exact shortcuts
// hold only in it.
constexpr unsigned int kDefaultMXCSR = 0x1F80u;
// The status flags of MXCSR: set by arithmetic, read by nothing in the signal path.
constexpr unsigned int kMXCSRStatusFlags = 0x3Fu;
