/*
 * Takes one plug-in object through the VST 3 life cycle: Create or Adopt obtains its interfaces,
 * Initialize connects the host objects, SetUp activates it, and the Process overloads and Flush
 * share ProcessBlock. Three flags record which steps are in effect, so that Stop, Terminate and
 * the destructor undo just those. State travels as byte vectors, copied into and out of memory
 * streams.
 */
#include "tests/host/PluginInstance.h"


#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/common/HostBlock.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost
{
namespace
{
bool Succeeded(tresult result)
{
  return result == kResultOk || result == kResultTrue;
}

std::vector<uint8_t> Bytes(MemoryStream& stream)
{
  const auto* data = reinterpret_cast<const uint8_t*>(stream.getData());
  // The copy outlives the stream, which the callers drop on return.
  return std::vector<uint8_t>(data, data + stream.getSize());
}

IPtr<MemoryStream> StreamOf(const std::vector<uint8_t>& bytes)
{
  IPtr<MemoryStream> stream = owned(new MemoryStream());
  int32 written = 0;
  // IBStream::write takes a pointer to non-const data, hence the copy.
  std::vector<uint8_t> copy = bytes;
  stream->write(copy.data(), static_cast<int32>(copy.size()), &written);
  // Writing leaves the position at the end; without the rewind the plug-in would find nothing to
  // read.
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  return stream;
}
} // namespace

std::unique_ptr<PluginInstance> PluginInstance::Create(IPluginFactory* factory,
                                                       const std::string& cid)
{
  // createInstance receives a bare pointer without a length, so a shorter id would be read past
  // its end.
  if (!factory || cid.size() != sizeof(TUID))
    return nullptr;
  void* component = nullptr;
  if (factory->createInstance(cid.data(), IComponent::iid, &component) != kResultOk || !component)
    return nullptr;
  return Adopt(static_cast<IComponent*>(component));
}

std::unique_ptr<PluginInstance> PluginInstance::Adopt(FUnknown* object)
{
  if (!object)
    return nullptr;
  std::unique_ptr<PluginInstance> instance(new PluginInstance());
  void* component = nullptr;
  void* processor = nullptr;
  void* controller = nullptr;
  object->queryInterface(IComponent::iid, &component);
  object->queryInterface(IAudioProcessor::iid, &processor);
  object->queryInterface(IEditController::iid, &controller);
  // The pointers are stored before they are checked, so that on a partial failure the destructor
  // releases those that were obtained. mInitialized is still false then, and no terminate is sent.
  instance->mComponent = static_cast<IComponent*>(component);
  instance->mProcessor = static_cast<IAudioProcessor*>(processor);
  instance->mController = static_cast<IEditController*>(controller);
  // The three queries hold the object now; the reference handed to us is no longer needed.
  object->release();
  if (!component || !processor || !controller)
    return nullptr;
  return instance;
}

PluginInstance::~PluginInstance()
{
  // Terminate calls through the component and processor, so it has to come before the releases.
  if (mInitialized)
    Terminate();
  if (mController)
    mController->release();
  if (mProcessor)
    mProcessor->release();
  if (mComponent)
    mComponent->release();
}

tresult PluginInstance::Initialize()
{
  // mHost and mHandler are members and are destroyed after the destructor's body, so they are
  // still there while the plug-in terminates.
  const tresult result = mComponent->initialize(&mHost);
  // A refused initialize is not terminated, unless an earlier one is still in effect.
  mInitialized = mInitialized || result == kResultOk;
  mController->setComponentHandler(&mHandler);
  return result;
}

tresult PluginInstance::Terminate()
{
  Stop();
  // Cleared whatever terminate answers, so the destructor does not call it a second time.
  mInitialized = false;
  return mComponent->terminate();
}

tresult PluginInstance::SetUp(double sampleRate, int32 maxBlock, int32 symbolicSampleSize,
                              int channels)
{
  // VST 3 allows bus arrangements and the process setup to change only while the component is
  // inactive. Stopping first lets SetUp be repeated with another rate or layout.
  Stop();
  SpeakerArrangement in = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  SpeakerArrangement out = in;
  tresult result = mProcessor->setBusArrangements(&in, 1, &out, 1);
  if (!Succeeded(result))
    return result;

  ProcessSetup setup{};
  setup.processMode = kRealtime;
  setup.symbolicSampleSize = symbolicSampleSize;
  setup.maxSamplesPerBlock = maxBlock;
  setup.sampleRate = sampleRate;
  result = mProcessor->setupProcessing(setup);
  if (!Succeeded(result))
    return result;
  // A new setup starts the project time at 0 again.
  mContext = ProcessContext{};
  mContext.sampleRate = sampleRate;

  result = mComponent->setActive(true);
  if (!Succeeded(result))
    return result;
  // Each flag is set right after its own call succeeds. If setProcessing then fails, Stop still
  // deactivates the component.
  mActive = true;
  result = mProcessor->setProcessing(true);
  if (!Succeeded(result))
    return result;
  mProcessing = true;
  return kResultOk;
}

void PluginInstance::Stop()
{
  // Reverse order of SetUp: processing ends before the component is deactivated. The flags make a
  // repeated Stop do nothing.
  if (mProcessing)
    mProcessor->setProcessing(false);
  if (mActive)
    mComponent->setActive(false);
  mProcessing = false;
  mActive = false;
}

template <typename Sample>
tresult PluginInstance::ProcessBlock(const Channels<Sample>& in, Channels<Sample>& out,
                                     IParameterChanges* changes)
{
  // The frame count and the input copy are taken before out is resized, because in and out may be
  // one object, as they are in Flush. The copy also leaves the caller's input untouched.
  const size_t frames = in.empty() ? 0 : in[0].size();
  Channels<Sample> input = in;
  out.assign(in.size(), std::vector<Sample>(frames, Sample(0)));
  HostBlock<Sample> block(input, out, 0, static_cast<int32>(frames));
  // Dropping the previous call's changes makes OutputChanges() describe the latest block alone.
  mOutputChanges.Clear();
  ProcessData& data = block.data;
  data.inputParameterChanges = changes;
  data.outputParameterChanges = &mOutputChanges;
  data.processContext = &mContext;
  const tresult result = mProcessor->process(data);
  // The time advances even when process reports an error; two blocks of 256 frames take it from 0
  // to 256 to 512.
  mContext.projectTimeSamples += static_cast<TSamples>(frames);
  return result;
}

tresult PluginInstance::Process(const Channels<float>& in, Channels<float>& out,
                                IParameterChanges* changes)
{
  return ProcessBlock(in, out, changes);
}

tresult PluginInstance::Process(const Channels<double>& in, Channels<double>& out,
                                IParameterChanges* changes)
{
  return ProcessBlock(in, out, changes);
}

tresult PluginInstance::Flush(IParameterChanges* changes)
{
  // No channels means zero frames, so a flush leaves the project time where it was.
  Channels<float> none;
  return ProcessBlock(none, none, changes);
}

std::vector<uint8_t> PluginInstance::GetControllerState(tresult* result)
{
  IPtr<MemoryStream> stream = owned(new MemoryStream());
  const tresult answer = mController->getState(stream);
  // The bytes are returned on failure too, so a caller that cares must look at the answer.
  if (result)
    *result = answer;
  return Bytes(*stream);
}

std::vector<uint8_t> PluginInstance::GetComponentState(tresult* result)
{
  IPtr<MemoryStream> stream = owned(new MemoryStream());
  const tresult answer = mComponent->getState(stream);
  if (result)
    *result = answer;
  return Bytes(*stream);
}

tresult PluginInstance::SetControllerState(const std::vector<uint8_t>& bytes)
{
  IPtr<MemoryStream> stream = StreamOf(bytes);
  return mController->setState(stream);
}

tresult PluginInstance::SetComponentState(const std::vector<uint8_t>& bytes)
{
  IPtr<MemoryStream> stream = StreamOf(bytes);
  return mComponent->setState(stream);
}

double PluginInstance::Normalized(ParamID id) const
{
  return mController->getParamNormalized(id);
}

IPtr<IPlugView> PluginInstance::CreateView(FIDString type)
{
  // createView hands over a reference; owned takes it without adding another.
  return owned(mController->createView(type));
}
} // namespace testhost
