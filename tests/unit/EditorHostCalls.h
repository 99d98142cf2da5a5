#pragma once

// What an editor tells the host, recorded in order by the editor tests' plug-in doubles.

#include <ostream>
#include <vector>

namespace trovek_test
{

struct HostCall
{
  enum Kind { kBegin, kPerform, kEnd, kMenu } kind;
  int idx;
  double value = 0.0; // perform: the normalized value
  int x = 0;          // menu: the position
  int y = 0;

  bool operator==(const HostCall& o) const
  {
    return kind == o.kind && idx == o.idx && value == o.value && x == o.x && y == o.y;
  }
};

inline std::ostream& operator<<(std::ostream& os, const HostCall& c)
{
  static const char* const names[] = {"begin", "perform", "end", "menu"};
  os << names[c.kind] << "(" << c.idx;
  if (c.kind == HostCall::kPerform)
    os << ", " << c.value;
  if (c.kind == HostCall::kMenu)
    os << ", " << c.x << ", " << c.y;
  return os << ")";
}

inline HostCall Begin(int idx) { return {HostCall::kBegin, idx}; }
inline HostCall Perform(int idx, double v) { return {HostCall::kPerform, idx, v}; }
inline HostCall End(int idx) { return {HostCall::kEnd, idx}; }
inline HostCall Menu(int idx, int x, int y) { return {HostCall::kMenu, idx, 0.0, x, y}; }

using HostCalls = std::vector<HostCall>;

} // namespace trovek_test
