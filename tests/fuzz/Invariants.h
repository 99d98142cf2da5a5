#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/plug/Bits.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/common/TestStream.h"

// What must hold after every fuzz input, whatever the host did. A breach prints what broke and
// aborts, so that libFuzzer keeps the input.
namespace fuzz_check
{

constexpr size_t kStateBytes = 148;
constexpr size_t kValueBytes = 144;

[[noreturn]] inline void Fail(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::fputs("invariant broken: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

// The interface a host would ask the object for, with the reference that query added dropped
// again (the object outlives every use here).
template <typename Interface>
Interface* Query(IPlugVST3& plug)
{
  void* obj = nullptr;
  auto* unknown = static_cast<Steinberg::Vst::IAudioProcessor*>(&plug);
  if (unknown->queryInterface(Interface::iid, &obj) != Steinberg::kResultOk || !obj)
    Fail("the plug-in does not answer an interface a host needs");
  auto* result = static_cast<Interface*>(obj);
  result->release();
  return result;
}

inline double LittleEndianDouble(const uint8_t* p)
{
  uint64_t b = 0;
  for (int i = 0; i < 8; ++i)
    b |= static_cast<uint64_t>(p[i]) << (8 * i);
  return FromBits(b);
}

// Every parameter's plain value is a finite number inside its range, and what the host reads of
// it (and of "Bypass" and "Preset") is a normalized value it can use.
inline void CheckParameters(IPlugVST3& plug)
{
  auto* controller = Query<Steinberg::Vst::IEditController>(plug);
  for (int p = 0; p < plug.NParams(); ++p)
  {
    const IParam* param = plug.GetParam(p);
    const double v = param->Value();
    if (!std::isfinite(v) || v < param->GetMin() || v > param->GetMax())
      Fail("parameter %d holds %.17g, outside %g .. %g", p, v, param->GetMin(), param->GetMax());
    const double n = controller->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(p));
    if (!(n >= 0.0 && n <= 1.0))
      Fail("parameter %d reads %.17g normalized", p, n);
  }
  const double bypass = controller->getParamNormalized(IPlugVST3::kBypassParam);
  if (bypass != (plug.GetHostBypass() ? 1.0 : 0.0))
    Fail("\"Bypass\" reads %.17g with the host bypass %d", bypass, plug.GetHostBypass());
  if (controller->getParamNormalized(IPlugVST3::kPresetParam) != 0.0)
    Fail("\"Preset\" does not read 0");
}

// Writes the saved state through the edit controller into a stream that takes everything: it
// must answer kResultOk with exactly 148 bytes holding the current values and the host bypass.
inline std::vector<uint8_t> CheckedSave(IPlugVST3& plug)
{
  testhost::TestStream stream;
  const Steinberg::tresult result = Query<Steinberg::Vst::IEditController>(plug)->getState(&stream);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  if (result != Steinberg::kResultOk || bytes.size() != kStateBytes)
    Fail("state write answered %d with %zu bytes", static_cast<int>(result), bytes.size());
  for (int p = 0; p < plug.NParams(); ++p)
  {
    const double stored = LittleEndianDouble(bytes.data() + 8 * p);
    if (Bits(stored) != Bits(plug.GetParam(p)->Value()))
      Fail("state holds %.17g for parameter %d, which is %.17g", stored, p,
           plug.GetParam(p)->Value());
  }
  const uint32_t flag = bytes[144] | (bytes[145] << 8) | (bytes[146] << 16) |
                        (static_cast<uint32_t>(bytes[147]) << 24);
  if (flag != (plug.GetHostBypass() ? 1u : 0u))
    Fail("state holds the flag %u with the host bypass %d", flag, plug.GetHostBypass());
  return bytes;
}

// A fresh instance given the state shows the same values, bit for bit, and the same bypass.
inline void CheckRestoresElsewhere(const std::vector<uint8_t>& state, IPlugVST3& original)
{
  TROVEK* copy = new TROVEK(IPlugInstanceInfo{});
  copy->initialize(nullptr);
  testhost::TestStream stream(state);
  if (Query<Steinberg::Vst::IEditController>(*copy)->setState(&stream) != Steinberg::kResultOk)
    Fail("a fresh instance refused a state that the plug-in wrote");
  for (int p = 0; p < original.NParams(); ++p)
    if (Bits(copy->GetParam(p)->Value()) != Bits(original.GetParam(p)->Value()))
      Fail("parameter %d did not survive a save and restore", p);
  if (copy->GetHostBypass() != original.GetHostBypass())
    Fail("the host bypass did not survive a save and restore");
  copy->terminate();
  copy->release();
}

} // namespace fuzz_check
