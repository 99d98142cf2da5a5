// Arbitrary bytes, delivered by a stream that behaves well or badly, read as a saved state
// through the component's and the edit controller's state calls of one instance.
//
// Input: a header choosing the stream's behaviour, which state calls read it, the values the
// instance holds before the read and how a later state write's stream fails; the rest is what
// the stream delivers.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IGraphics.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/fuzz/FuzzStreams.h"
#include "tests/fuzz/Invariants.h"
#include "tests/fuzz/ProcessCheck.h"

using namespace Steinberg;
using namespace fuzz_check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
  return 0;
}

namespace
{
void ReadState(IPlugVST3& plug, bool throughComponent, const std::vector<uint8_t>& bytes,
               ReadBehaviour behaviour, FuzzedDataProvider& header)
{
  ReadMisbehaviour misbehaviour;
  misbehaviour.behaviour = behaviour;
  misbehaviour.chunk = header.ConsumeIntegralInRange<int32_t>(1, 160);
  misbehaviour.limit = header.ConsumeIntegralInRange<size_t>(0, 160);
  misbehaviour.partialOnFail = header.ConsumeBool();
  misbehaviour.reported = header.ConsumeIntegral<int32_t>();
  testhost::TestStream stream(bytes);
  Misbehave(stream, misbehaviour);
  if (throughComponent)
    Query<Vst::IComponent>(plug)->setState(&stream);
  else
    Query<Vst::IEditController>(plug)->setState(&stream);
  // Bytes after the first 148 are never read, however long the stream.
  const auto taken = static_cast<size_t>(stream.Position());
  if (behaviour != ReadBehaviour::kMisreports && taken > kStateBytes)
    Fail("the state read took %zu bytes", taken);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A fixed-size header, so that the stream's bytes stay where the mutations put them.
  constexpr size_t kHeader = 48;
  const size_t headerSize = size < kHeader ? size : kHeader;
  FuzzedDataProvider header(data, headerSize);
  const std::vector<uint8_t> bytes(data + headerSize, data + size);

  const auto behaviour = static_cast<ReadBehaviour>(
    header.ConsumeIntegralInRange<int>(0, static_cast<int>(ReadBehaviour::kCount) - 1));
  const int route = header.ConsumeIntegralInRange<int>(0, 3);

  TROVEK* plug = new TROVEK(IPlugInstanceInfo{});
  plug->initialize(nullptr);

  // What the instance holds before the read: the values that undelivered bytes keep.
  const int presets = header.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < presets; ++i)
  {
    const auto id = header.ConsumeIntegralInRange<Vst::ParamID>(0, kNumParams - 1);
    plug->setParamNormalized(id, header.ConsumeProbability<double>());
  }
  plug->SetHostBypass(header.ConsumeBool());

  // route 0: the edit controller; 1: the component; 2: component then controller, as JUCE does;
  // 3: controller then component.
  if (route != 1)
    ReadState(*plug, route == 2, bytes, behaviour, header);
  if (route != 0)
    ReadState(*plug, route != 2, bytes, behaviour, header);
  CheckParameters(*plug);

  // A state write into a stream that gives up part-way must not crash, and one that takes
  // everything must be the 148 bytes.
  {
    testhost::TestStream failing;
    const size_t acceptLimit = header.ConsumeIntegralInRange<size_t>(0, 160);
    LimitWrites(failing, acceptLimit, header.ConsumeBool());
    Query<Vst::IEditController>(*plug)->getState(&failing);
    if (failing.Bytes().size() > kStateBytes)
      Fail("a state write put %zu bytes", failing.Bytes().size());
  }
  const std::vector<uint8_t> saved = CheckedSave(*plug);
  CheckRestoresElsewhere(saved, *plug);

  // Whatever was restored, the block runs on it and the processed output stays finite.
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, 64, 48000.0};
  plug->setupProcessing(setup);
  plug->setActive(true);
  std::vector<double> in[2] = {std::vector<double>(64), std::vector<double>(64)};
  std::vector<double> out[2];
  for (size_t i = 0; i < 64; ++i)
  {
    in[0][i] = std::sin(0.1 * static_cast<double>(i));
    in[1][i] = -in[0][i];
  }
  ProcessAndCheck(*plug, in, out, nullptr);
  CheckParameters(*plug);

  plug->setActive(false);
  plug->terminate();
  plug->release();
  return 0;
}
