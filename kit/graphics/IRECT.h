#pragma once

#include <algorithm>

// A rectangle in editor pixels, y growing downward: left and top inclusive, right and bottom
// exclusive. A rectangle with no width or no height is empty.
struct IRECT
{
  int L = 0;
  int T = 0;
  int R = 0;
  int B = 0;

  IRECT() = default;
  IRECT(int l, int t, int r, int b)
    : L(l)
    , T(t)
    , R(r)
    , B(b)
  {
  }

  int W() const { return R - L; }
  int H() const { return B - T; }
  bool Empty() const { return R <= L || B <= T; }

  bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }

  // The smallest rectangle holding both; an empty side takes no part.
  IRECT Union(const IRECT& other) const
  {
    if (other.Empty())
      return *this;
    if (Empty())
      return other;
    return IRECT(std::min(L, other.L), std::min(T, other.T), std::max(R, other.R),
                 std::max(B, other.B));
  }

  // The common area; an empty IRECT() when there is none.
  IRECT Intersect(const IRECT& other) const
  {
    const IRECT r(std::max(L, other.L), std::max(T, other.T), std::min(R, other.R),
                  std::min(B, other.B));
    return r.Empty() ? IRECT() : r;
  }

  bool Intersects(const IRECT& other) const { return !Intersect(other).Empty(); }

  bool operator==(const IRECT& other) const
  {
    return L == other.L && T == other.T && R == other.R && B == other.B;
  }
  bool operator!=(const IRECT& other) const { return !(*this == other); }
};
