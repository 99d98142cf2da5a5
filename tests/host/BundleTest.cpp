// The module as a host meets it: entry points, the factory and its records, instance creation
// and lifetime, all through the built bundle.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/host/FailingAllocator.h"
#include "tests/host/TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace testhost;

namespace
{
// F2 AE E7 0D, 00 DE 4F 4E, "Cvwk", "TRV1".
const std::string kClassID("\xF2\xAE\xE7\x0D\x00\xDE\x4F\x4E"
                           "CvwkTRV1",
                           16);

// Expected values for the class records. The SDK's record constructors zero the whole struct
// before copying the texts in, so this object can be compared byte by byte with what the factory
// writes, unused text space included.
PClassInfo2 ExpectedClassInfo2()
{
  return PClassInfo2(kClassID.data(), PClassInfo::kManyInstances, "Audio Module Class", "TROVEK",
                     kSimpleModeSupported, "Fx|EQ", "", "1.1.0", "VST 3.6.12");
}

// Fills a record with a non-zero pattern before the factory writes to it. A byte that the factory
// leaves alone stays 0xAB where the expected record has zero, so SameBytes then fails. On fresh
// stack memory such a gap could pass by luck.
template <typename Record>
void Scribble(Record* record)
{
  std::memset(static_cast<void*>(record), 0xAB, sizeof(Record));
}

// Stricter than comparing the texts: the bytes behind each terminator count too. It therefore
// needs an expected record that was zeroed before it was filled.
template <typename Record>
bool SameBytes(const Record& a, const Record& b)
{
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

class BundleTest : public ::testing::Test
{
protected:
  // Each test loads the library anew. A fatal failure here makes GoogleTest skip the test body, so
  // the tests use module without a null check of their own.
  void SetUp() override
  {
    std::string error;
    module = BundleModule::Load(TestBundlePath(), &error);
    ASSERT_TRUE(module) << error;
  }

  // createInstance with the plug-in's class; the answer, with the object in *obj.
  tresult Create(IPluginFactory* factory, const TUID iid, void** obj)
  {
    return factory->createInstance(kClassID.data(), iid, obj);
  }

  // Destroyed with the fixture, after the test body has returned. Factory pointers and instances
  // held in a body's local variables are thus gone first, as BundleModule requires; moving one of
  // them into the fixture would make the declaration order matter.
  std::unique_ptr<BundleModule> module;
};

TEST_F(BundleTest, FactoryInformationIsTheMakersRecord)
{
  IPtr<IPluginFactory> factory = module->Factory();
  ASSERT_TRUE(factory);
  PFactoryInfo info;
  Scribble(&info);
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  const PFactoryInfo expected("CindervaleWorks", "https://www.example.com/trovek",
                              "support@example.com", PFactoryInfo::kUnicode);
  EXPECT_STREQ(info.vendor, "CindervaleWorks");
  // The literal pins the number that a host reads, next to the expected record that uses the SDK's
  // name for it: kUnicode is 1 << 4, so 16.
  EXPECT_EQ(info.flags, 16);
  EXPECT_TRUE(SameBytes(info, expected)) << "every byte behind the texts must be zero";
  EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
}

// The same class is described in three record forms, one for each factory interface. Each record
// is scribbled over, fetched and compared as a whole; the single field checks after that pin
// literal values and make a failure easier to read.
TEST_F(BundleTest, OneClassWhoseRecordMatchesInEveryForm)
{
  IPtr<IPluginFactory> factory = module->Factory();
  ASSERT_TRUE(factory);
  ASSERT_EQ(factory->countClasses(), 1);
  const PClassInfo2 expected2 = ExpectedClassInfo2();

  PClassInfo info;
  Scribble(&info);
  ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
  const PClassInfo expected(kClassID.data(), PClassInfo::kManyInstances, "Audio Module Class",
                            "TROVEK");
  EXPECT_TRUE(SameBytes(info, expected));
  // The length has to be given: the id's fifth byte is zero, so a string built from the pointer
  // alone would end after four bytes.
  EXPECT_EQ(std::string(info.cid, 16), kClassID);

  // The query takes a reference of its own, which the smart pointer gives back at the end of the
  // test.
  FUnknownPtr<IPluginFactory2> factory2(factory);
  ASSERT_TRUE(factory2);
  PClassInfo2 info2;
  Scribble(&info2);
  ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
  EXPECT_TRUE(SameBytes(info2, expected2));
  // Literal values again: kManyInstances is 0x7FFFFFFF and kSimpleModeSupported, checked next, is
  // 1 << 1, so 2.
  EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(info2.classFlags, 2u);
  EXPECT_STREQ(info2.subCategories, "Fx|EQ");
  EXPECT_STREQ(info2.version, "1.1.0");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.6.12");

  FUnknownPtr<IPluginFactory3> factory3(factory);
  ASSERT_TRUE(factory3);
  PClassInfoW infoW;
  Scribble(&infoW);
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
  const PClassInfoW expectedW(kClassID.data(), PClassInfo::kManyInstances, "Audio Module Class",
                              u"TROVEK", kSimpleModeSupported, "Fx|EQ", u"", u"1.1.0",
                              u"VST 3.6.12");
  EXPECT_TRUE(SameBytes(infoW, expectedW));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(infoW.name)), u"TROVEK");
  EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
}

TEST_F(BundleTest, ClassIndexOtherThanZeroIsAnInvalidArgument)
{
  IPtr<IPluginFactory> factory = module->Factory();
  FUnknownPtr<IPluginFactory3> factory3(factory);
  ASSERT_TRUE(factory3);
  // With one class, 1 is the first index past the end. The value -1 catches a check that looks
  // only at the upper bound, and 0x7FFFFFFF is the largest int32.
  for (int32 index : {1, 2, -1, 0x7FFFFFFF})
  {
    SCOPED_TRACE(index);
    PClassInfo info;
    PClassInfo2 info2;
    PClassInfoW infoW;
    EXPECT_EQ(factory3->getClassInfo(index, &info), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfo2(index, &info2), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfoUnicode(index, &infoW), kInvalidArgument);
  }
}

TEST_F(BundleTest, EachCallHandsOutOneReferenceToTheSameFactory)
{
  // The raw calls leave this test owning two references, which it must release by hand; the smart
  // pointer from Factory() would hide the counts.
  IPluginFactory* first = module->CallGetPluginFactory();
  IPluginFactory* second = module->CallGetPluginFactory();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  // Two references: the count goes 3, 2, 1 as the extra one and ours are given back.
  EXPECT_EQ(first->addRef(), 3u);
  EXPECT_EQ(first->release(), 2u);
  // Both pointers name the same object, so a release through either one lowers the same count.
  // After the next release answers 0, neither pointer may be used.
  EXPECT_EQ(second->release(), 1u);
  EXPECT_EQ(first->release(), 0u);
}

TEST_F(BundleTest, FactoryIsRebuiltWithTheSameSingleClassAfterItsLastRelease)
{
  // Used as a probe: its reference count tells whether a factory still holds it. It is declared
  // outside the loop, so a reference left over from one round would show in the next.
  HostApplication host;
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    IPluginFactory* factory = module->CallGetPluginFactory();
    ASSERT_TRUE(factory);
    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);
    // The host context shows when the factory dies: it gives the reference back then.
    factory3->setHostContext(&host);
    // The queried pointer holds a second reference to the factory. It has to go here, or the
    // release at the end of the round would answer 1 and the factory would live on.
    factory3 = nullptr;
    EXPECT_EQ(host.References(), 1);
    EXPECT_EQ(factory->countClasses(), 1);
    PClassInfo2 info2;
    // The temporary pointer lives until the end of this statement, so its reference does not
    // disturb the release count below.
    ASSERT_EQ(FUnknownPtr<IPluginFactory2>(factory)->getClassInfo2(0, &info2), kResultOk);
    EXPECT_TRUE(SameBytes(info2, ExpectedClassInfo2()));

    void* obj = nullptr;
    ASSERT_EQ(Create(factory, IComponent::iid, &obj), kResultOk);
    static_cast<IComponent*>(obj)->release();

    EXPECT_EQ(factory->release(), 0u);
    EXPECT_EQ(host.References(), 0) << "the last release destroys the factory";
  }
}

TEST_F(BundleTest, UnknownClassIdCreatesNothing)
{
  IPtr<IPluginFactory> factory = module->Factory();
  // The two altered ids differ from the real one in a single byte, the last ('1' becomes '2') or
  // the first (0xF2 becomes 0). A comparison that left out either end of the 16 bytes would accept
  // one of them.
  std::string lastByte = kClassID;
  lastByte[15] = '2';
  std::string firstByte = kClassID;
  firstByte[0] = '\x00';
  for (const std::string& cid : {std::string(16, '\0'), lastByte, firstByte})
  {
    // Starts as a non-null marker, so that finding null afterwards proves that createInstance
    // cleared the pointer on failure and did not merely leave it alone.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(cid.data(), IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
}

TEST_F(BundleTest, InterfaceTheObjectLacksGivesNoInstance)
{
  IPtr<IPluginFactory> factory = module->Factory();
  // The class id is right in these requests and only the interface is wrong: the first belongs to
  // the factory, not to the plug-in object.
  for (const FUID* iid : {&IPluginFactory::iid, &IHostApplication::iid, &IBStream::iid})
  {
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(Create(factory, *iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  // Creation goes on working afterwards.
  void* obj = nullptr;
  ASSERT_EQ(Create(factory, IAudioProcessor::iid, &obj), kResultOk);
  // An answer of 0 shows that the earlier refusals did not disturb the counting: the new object
  // has just the one reference.
  EXPECT_EQ(static_cast<IAudioProcessor*>(obj)->release(), 0u);
}

TEST_F(BundleTest, EveryInterfaceOfTheObjectCanBeAskedForAndHoldsTheOneReference)
{
  IPtr<IPluginFactory> factory = module->Factory();
  for (const FUID* iid : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid,
                          &IAudioProcessor::iid, &IEditController::iid, &IUnitInfo::iid})
  {
    void* obj = nullptr;
    ASSERT_EQ(Create(factory, *iid, &obj), kResultOk);
    ASSERT_TRUE(obj);
    // The pointer is that of the requested interface. Each of these interfaces starts with
    // FUnknown, so the cast is valid whichever one was asked for, and the release reaches the
    // object's own count.
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u) << "the host holds exactly one reference";
  }
}

TEST_F(BundleTest, InstanceQueriedForSeveralInterfacesLivesUntilItsLastRelease)
{
  IPtr<IPluginFactory> factory = module->Factory();
  void* obj = nullptr;
  ASSERT_EQ(Create(factory, IComponent::iid, &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  // Creation gave one reference and the two queries add one each, which makes three. Calling
  // take() then moves these out of the smart pointers, so that the test can release them one at a
  // time and read the counts.
  FUnknownPtr<IAudioProcessor> processorPtr(component);
  FUnknownPtr<IEditController> controllerPtr(component);
  IAudioProcessor* processor = processorPtr.take();
  IEditController* controller = controllerPtr.take();
  ASSERT_TRUE(processor && controller);
  HostApplication host;
  ASSERT_EQ(component->initialize(&host), kResultOk);

  // The count goes from 3 to 2 and component must not be used from here on. The object is still
  // reached through the other two interfaces.
  EXPECT_EQ(component->release(), 2u);
  EXPECT_EQ(controller->getParameterCount(), 20);
  EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(processor->release(), 1u);
  EXPECT_EQ(controller->getParameterCount(), 20);
  FUnknownPtr<IComponent> again(controller);
  ASSERT_TRUE(again);
  // Has to come before the last release: terminate makes the plug-in give back the host context,
  // which the reference check below relies on.
  EXPECT_EQ(again->terminate(), kResultOk);
  again = nullptr;
  EXPECT_EQ(host.References(), 0);
  EXPECT_EQ(controller->release(), 0u);
}

TEST_F(BundleTest, ControllerOffersAnEditorViewAndNoOther)
{
  auto plug = module->CreateInstance();
  ASSERT_TRUE(plug);
  ASSERT_EQ(plug->Initialize(), kResultOk);
  IPtr<IPlugView> view = plug->CreateView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  // A view name other than the editor's gives no view, while the default name above does.
  EXPECT_FALSE(plug->CreateView("mixer"));
}

TEST_F(BundleTest, InstancesOutliveTheFactory)
{
  HostApplication context;
  IPluginFactory* factory = module->CallGetPluginFactory();
  ASSERT_TRUE(factory);
  FUnknownPtr<IPluginFactory3>(factory)->setHostContext(&context);
  auto plug = PluginInstance::Create(factory, kClassID);
  ASSERT_TRUE(plug);
  // The answer 0 while plug is alive proves that an instance holds no reference to its factory.
  // The context count below confirms that the factory is really gone before the instance is
  // initialised and used.
  EXPECT_EQ(factory->release(), 0u);
  EXPECT_EQ(context.References(), 0);

  ASSERT_EQ(plug->Initialize(), kResultOk);
  ASSERT_EQ(plug->SetUp(48000.0, 256, kSample32), kResultOk);
  Channels<float> in(2, std::vector<float>(256, 0.25f));
  Channels<float> out;
  EXPECT_EQ(plug->Process(in, out), kResultOk);
}

TEST_F(BundleTest, OverlappingFirstCallsBuildOneFactory)
{
  constexpr int kThreads = 8;
  // Start gate: each thread counts itself in and yields until all eight have arrived, so that
  // their first calls to GetPluginFactory overlap as closely as possible.
  std::atomic<int> ready{0};
  // Sized before the threads start. Each thread writes only its own slot, so no lock is needed,
  // and the slots are read only after the joins.
  std::vector<IPluginFactory*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
  {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads)
        std::this_thread::yield();
      got[static_cast<size_t>(t)] = module->CallGetPluginFactory();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  ASSERT_TRUE(got[0]);
  for (IPluginFactory* factory : got)
    EXPECT_EQ(factory, got[0]);
  EXPECT_EQ(got[0]->countClasses(), 1);
  // Eight calls gave eight references to one object. The loop hands them back from the last slot
  // to the first: slot 7 must answer 7, slot 6 must answer 6, and slot 0 answers 0.
  for (int t = kThreads; t > 0; --t)
    EXPECT_EQ(got[static_cast<size_t>(t - 1)]->release(), static_cast<uint32>(t - 1));
}

TEST_F(BundleTest, TwoThreadsCreatingAtOnceGetTwoCompleteInstances)
{
  IPtr<IPluginFactory> factory = module->Factory();
  // Repeated because a clash between two threads depends on timing and may well not show in one
  // round.
  for (int round = 0; round < 20; ++round)
  {
    SCOPED_TRACE(round);
    std::atomic<int> ready{0};
    std::unique_ptr<PluginInstance> plugs[2];
    // Starts as an error, so a thread that ends early cannot pass for one whose process call
    // succeeded.
    tresult processed[2] = {kInternalError, kInternalError};
    std::vector<uint8_t> states[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < 2)
          std::this_thread::yield();
        auto plug = PluginInstance::Create(factory, kClassID);
        // A failure on a worker thread just returns and leaves its slot in plugs null; the
        // assertion after the joins then reports it on the main thread.
        if (!plug || plug->Initialize() != kResultOk ||
            plug->SetUp(48000.0, 64, kSample64) != kResultOk)
          return;
        Channels<double> in(2, std::vector<double>(64, 0.5));
        Channels<double> out;
        processed[t] = plug->Process(in, out);
        states[t] = plug->GetControllerState();
        plugs[t] = std::move(plug);
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    ASSERT_TRUE(plugs[0] && plugs[1]);
    EXPECT_NE(plugs[0]->Component(), plugs[1]->Component());
    for (int t = 0; t < 2; ++t)
    {
      EXPECT_EQ(processed[t], kResultOk);
      EXPECT_EQ(plugs[t]->Controller()->getParameterCount(), 20);
      // Both instances must be in the default state. Values mixed up between two constructions
      // running at once would show here.
      EXPECT_EQ(states[t], SavedState().Encode());
    }
  }
}

TEST_F(BundleTest, EntryAndExitAnswerOnEveryCallAndExitRefusesWithoutAnEntry)
{
  // Load made the first entry.
  EXPECT_TRUE(module->Enter());
  // With the entry from Load there are now three outstanding. Three exits use them up, and the
  // fourth has none left to match and answers false.
  EXPECT_TRUE(module->Enter());
  EXPECT_TRUE(module->Exit());
  EXPECT_TRUE(module->Exit());
  EXPECT_TRUE(module->Exit());
  EXPECT_FALSE(module->Exit()) << "no entry outstanding";
  // Entering again works as before, and the factory with it.
  EXPECT_TRUE(module->Enter());
  IPtr<IPluginFactory> factory = module->Factory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->countClasses(), 1);
}

// Stands outside the fixture because it has to destroy the module in the middle of the test and
// look at what is left. The second round shows that the library loads again after it was unloaded.
TEST(BundleModuleLifetime, UnloadsCompletelyAndLoadsAgain)
{
  for (int round = 0; round < 2; ++round)
  {
    std::string error;
    auto module = BundleModule::Load(TestBundlePath(), &error);
    ASSERT_TRUE(module) << error;
    // Copied, since LibraryPath returns a reference to a member that is gone after the reset. The
    // inner block below ends the instance's life before the module's.
    const std::string path = module->LibraryPath();
    {
      auto plug = module->CreateInstance();
      ASSERT_TRUE(plug);
      EXPECT_EQ(plug->Initialize(), kResultOk);
    }
    module.reset();
    // Nothing in the library pins it in memory once the host has let go of it.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen only finds a library that is still resident, so null means that it
    // was really unmapped. A handle that does come back counts as one more reference, hence the
    // dlclose.
    EXPECT_EQ(still, nullptr);
    if (still)
      dlclose(still);
  }
}

TEST_F(BundleTest, ExportsOnlyTheThreeEntryPoints)
{
  EXPECT_TRUE(module->Symbol("GetPluginFactory"));
  EXPECT_TRUE(module->Symbol("ModuleEntry"));
  EXPECT_TRUE(module->Symbol("ModuleExit"));
  // Each of these must be missing from the exports, down to the mangled name of the TROVEK
  // constructor: a host process may hold several plug-ins, and exported internals could clash
  // between them.
  for (const char* name : {"InitModule", "DeinitModule", "gPluginFactory", "GUID_DATA1",
                           "bundleEntry", "_ZN6TROVEKC1E17IPlugInstanceInfo"})
    EXPECT_EQ(module->Symbol(name), nullptr) << name;
}

// A failed allocation anywhere in GetPluginFactory ends without an exception: either no factory
// (the next call tries again) or a factory without its class that creates nothing.
TEST_F(BundleTest, FactoryAllocationFailuresLeaveNoFactoryOrAnEmptyOne)
{
  int failures = 0;
  // Round n makes the n-th allocation fail. The loop ends at the first n beyond the number of
  // allocations made: if the call made three, rounds 1 to 3 would trigger and round 4 would run
  // undisturbed.
  for (int n = 1;; ++n)
  {
    IPluginFactory* factory = nullptr;
    bool triggered = false;
    {
      // The scope is kept to the one call, so that the allocations of the checks below are not
      // hit. Whether the failure came about is read before the object goes.
      AllocationFailure failure(n);
      factory = module->CallGetPluginFactory();
      triggered = failure.Triggered();
    }
    if (!triggered)
    {
      ASSERT_TRUE(factory);
      EXPECT_EQ(factory->countClasses(), 1);
      EXPECT_EQ(factory->release(), 0u);
      break;
    }
    ++failures;
    if (factory)
    {
      EXPECT_EQ(factory->countClasses(), 0);
      void* obj = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(Create(factory, IComponent::iid, &obj), kNoInterface);
      EXPECT_EQ(obj, nullptr);
      // The factory has to die in each round. If it lived on, the next call would hand out the
      // existing one without building it, and the loop would end too early.
      EXPECT_EQ(factory->release(), 0u);
    }
  }
  EXPECT_GE(failures, 1) << "the bundle's allocations must reach the test allocator";
}

// Every allocation of an instance's construction may fail. Either the create request answers
// null and kNoInterface, or the failure was absorbed (an editor image or the back buffer went
// without) and the instance is complete all the same: its default preset among it. The creation
// mutex is free for the next creation on any thread.
TEST_F(BundleTest, InstanceAllocationFailuresCreateNothingOrACompleteInstance)
{
  IPtr<IPluginFactory> factory = module->Factory();
  ASSERT_TRUE(factory);
  // The SDK makes a process-wide update handler with the first edit controller and loses it
  // when its registration runs out of memory; one instance first keeps that out of the loop.
  ASSERT_TRUE(PluginInstance::Create(factory, kClassID));
  // Holds values away from the defaults, so that loading the default preset later has something
  // visible to undo.
  SavedState changed;
  for (double& value : changed.values)
    value = 1.0;
  int failures = 0;
  for (int n = 1;; ++n)
  {
    void* obj = reinterpret_cast<void*>(0x1);
    tresult result = kInternalError;
    bool triggered = false;
    {
      AllocationFailure failure(n);
      result = Create(factory, IComponent::iid, &obj);
      triggered = failure.Triggered();
    }
    // Decides by the result and not by triggered, because an absorbed failure triggers and still
    // yields an instance. Such an instance must pass the same checks as one built undisturbed.
    if (result == kResultOk)
    {
      auto plug = PluginInstance::Adopt(static_cast<IComponent*>(obj));
      ASSERT_TRUE(plug);
      ASSERT_EQ(plug->Initialize(), kResultOk);
      EXPECT_EQ(plug->Controller()->getParameterCount(), 20);
      ASSERT_EQ(plug->SetControllerState(changed.Encode()), kResultOk);
      ParameterChanges preset;
      preset.Add(0x70727374, 0.0);
      // The state was changed first; this point then selects the default preset. Only an instance
      // whose preset was built completely gets back to the default state compared below.
      ASSERT_EQ(plug->Flush(&preset), kResultOk);
      EXPECT_EQ(plug->GetControllerState(), SavedState().Encode()) << "allocation " << n;
      if (!triggered)
        break;
      continue;
    }
    // A refusal without an injected failure would repeat for each further n, so this also keeps
    // the loop from running for ever.
    ASSERT_TRUE(triggered) << "creation failed without a failed allocation";
    ++failures;
    EXPECT_EQ(result, kNoInterface) << "allocation " << n;
    EXPECT_EQ(obj, nullptr) << "allocation " << n;
  }
  EXPECT_GT(failures, 1);

  // The mutex is recursive, so only another thread shows that it was released.
  std::unique_ptr<PluginInstance> plug;
  // Were the mutex still held, this creation would block and the join would not return. The join
  // also makes plug readable here.
  std::thread other([&] { plug = PluginInstance::Create(factory, kClassID); });
  other.join();
  ASSERT_TRUE(plug);
  EXPECT_EQ(plug->Initialize(), kResultOk);
}
} // namespace
