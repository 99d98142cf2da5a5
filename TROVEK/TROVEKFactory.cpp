// The module's face to a VST 3 host: the module hooks, the exported factory function with the
// factory information and the one class record, and the create function of the class.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "TROVEK/TROVEK.h"
#include "kit/plug/WDL_Mutex.h"
#include "kit/vst3/CPluginFactory.h"
#include "kit/vst3/ModuleEntry.h"

using namespace Steinberg;

// The words of the class identifier, each written most significant byte first.
uint32_t GUID_DATA1 = 0xF2AEE70D;
uint32_t GUID_DATA2 = 0x00DE4F4E;
uint32_t GUID_DATA3 = static_cast<uint32_t>(TROVEK::kMfrID);
uint32_t GUID_DATA4 = static_cast<uint32_t>(TROVEK::kUniqueID);

bool InitModule()
{
  return true;
}

bool DeinitModule()
{
  return true;
}

namespace
{
// Constructs one plug-in object; at most one constructor runs at a time in the process. Null,
// with the memory freed and the mutex released, when allocation or construction fails.
TROVEK* MakePlug()
{
  static WDL_Mutex sMutex;
  WDL_MutexLock lock(&sMutex);
  try
  {
    return new TROVEK(IPlugInstanceInfo{});
  }
  catch (...)
  {
    return nullptr;
  }
}

// The class's create function. The object comes back with its one reference, on its audio
// processor interface.
FUnknown* createInstance(void* context)
{
  (void)context;
  TROVEK* plug = MakePlug();
  return plug ? static_cast<Vst::IAudioProcessor*>(plug) : nullptr;
}

void PutWord(uint32_t word, char* bytes)
{
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((word >> (24 - 8 * i)) & 0xFF);
}

PFactoryInfo MakeFactoryInfo()
{
  return PFactoryInfo("CindervaleWorks", "https://www.example.com/trovek",
                      "support@example.com", PFactoryInfo::kUnicode);
}

PClassInfo2 MakeComponentClass()
{
  TUID cid;
  PutWord(GUID_DATA1, cid);
  PutWord(GUID_DATA2, cid + 4);
  PutWord(GUID_DATA3, cid + 8);
  PutWord(GUID_DATA4, cid + 12);
  return PClassInfo2(cid, PClassInfo::kManyInstances, "Audio Module Class", "TROVEK",
                     Vst::kSimpleModeSupported, "Fx|EQ", "", "1.1.0", "VST 3.6.12");
}
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
  // Held from the test for an existing factory to the registration, so overlapping first calls
  // build one factory, and a factory whose last release is under way is never handed out again.
  std::lock_guard<std::mutex> lock(PluginFactoryMutex());
  if (gPluginFactory && gPluginFactory->tryAddRef())
    return gPluginFactory;

  static const PFactoryInfo factoryInfo = MakeFactoryInfo();
  CPluginFactory* factory = new (std::nothrow) CPluginFactory(factoryInfo);
  if (!factory)
    return nullptr;
  gPluginFactory = factory;

  static const PClassInfo2 componentClass = MakeComponentClass();
  // Without memory for the class the factory still answers, with no class.
  factory->registerClass(&componentClass, createInstance, nullptr);
  return factory;
}
