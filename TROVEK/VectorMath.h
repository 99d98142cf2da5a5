#pragma once

// Vector forms of the three library calls that a filter design makes, giving exactly the bits of
// the system math library's sinf, cosf and powf(10.0f, x): the same algorithm as glibc's
// single-precision routines, run on two (SSE2) or four (AVX2) doubles at a time.
//
// The arrays go in blocks of 4 (SSE2) or 8 (AVX2) values; a block with any value outside the
// vector code's domain (infinities and not-a-numbers included) takes the library calls for each
// of its values. At first use a check compares the widest width that the CPU runs with the
// library on a few thousand chosen inputs and steps down (AVX2, then SSE2) on any difference in
// any bit; if SSE2 differs too, every value takes the library call (Exact() is then false). The
// results are the library's bits either way.
//
// Thread-safe. The first call runs the check (well under a millisecond, no allocation, no lock
// but the one-time initialisation guard of a function-local static); call Init() before the
// audio thread uses these, so that the audio thread never runs it. After that the calls take no
// lock and allocate nothing.
namespace VectorMath
{

// Runs the load check if it has not run yet. Any thread; meant for the plug-in's construction.
void Init();

// True when the vector code is in use, false when the check sent everything to the library.
bool Exact();

// sinOut[i] = sinf(w[i]) and cosOut[i] = cosf(w[i]) for 0 <= i < n, bit for bit. The domain of
// the vector code is 2^-12 <= w <= 3.2 in radians (below 2^-12 the library returns w and 1.0f
// without arithmetic). The outputs may be the input array itself; otherwise no array overlaps
// another. n >= 0; no alignment needed.
void SinCos(const float* w, float* sinOut, float* cosOut, int n);

// out[i] = powf(10.0f, e[i]) for 0 <= i < n, bit for bit. The domain of the vector code is
// -1 <= e <= 0.25 (-0.0 included; gains of -40 dB to +10 dB as e = dB / 40). out may be e
// itself; otherwise the arrays do not overlap. n >= 0; no alignment needed.
void Pow10(const float* e, float* out, int n);

// ---- For tests and benchmarks ----

enum class Width
{
  kLibrary, // the library call for every element
  kSse2,    // two doubles per vector (every x86-64 CPU)
  kAvx2     // four doubles per vector, when the CPU has AVX2
};

// The width that SinCos and Pow10 use (runs the load check if it has not run yet).
Width ActiveWidth();

// True when this CPU runs `width`.
bool Supported(Width width);

// SinCos and Pow10 at a given width, whatever the load check chose. `width` must be Supported.
void SinCosWith(Width width, const float* w, float* sinOut, float* cosOut, int n);
void Pow10With(Width width, const float* e, float* out, int n);

// The functions that the load check compares with.
struct Reference
{
  float (*sine)(float);
  float (*cosine)(float);
  float (*pow10)(float);
};

// The load check of one Supported width against `reference`: true when every check input gives
// the reference's bits. The load check itself compares with sinf, cosf and powf(10.0f, x).
bool Matches(Width width, const Reference& reference);

} // namespace VectorMath
