// The kit's factory on its own, with classes of the test's own whose objects count their lives.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "kit/vst3/CPluginFactory.h"
#include "tests/common/HostApplication.h"

using namespace Steinberg;

namespace
{
// Drives a CPluginFactory through registration, creation, class queries, host context and
// lifetime, and checks both its answers and the reference counts left behind. Tests register a
// record together with a create function, then ask for an object by class id. The objects made are
// CountedObject, whose constructor and destructor keep gAlive equal to the number living. SetUp
// zeroes that count, and TearDown releases the factory before requiring the count to be zero
// again. A test that releases the factory itself must set the pointer to null.
int gAlive = 0;

// An object that offers FUnknown and IPluginBase only.
class CountedObject : public IPluginBase
{
public:
  CountedObject() { ++gAlive; }
  virtual ~CountedObject() { --gAlive; }

  tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
  tresult PLUGIN_API terminate() override { return kResultOk; }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    // QUERY_INTERFACE returns from the method on a match, after adding a reference, so the lines
    // below it run only when no id matched.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginBase)
    QUERY_INTERFACE(iid, obj, IPluginBase::iid, IPluginBase)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefs; }
  uint32 PLUGIN_API release() override
  {
    if (--mRefs == 0)
    {
      delete this;
      // The count died with the object, so zero is returned as a literal rather than read from
      // mRefs.
      return 0;
    }
    return mRefs;
  }

private:
  // Starts at one, the reference held by whoever called new; a successful query makes it two.
  uint32 mRefs = 1;
};

FUnknown* MakeCounted(void*)
{
  return static_cast<IPluginBase*>(new CountedObject());
}

FUnknown* MakeNothing(void*)
{
  return nullptr;
}

FUnknown* MakeThrowing(void*)
{
  throw std::runtime_error("construction failed");
}

// Counts its calls in the int that the context points at.
FUnknown* MakeCountingCalls(void* context)
{
  // The context must point at a live int; the call is counted before the object is made.
  ++*static_cast<int*>(context);
  return MakeCounted(nullptr);
}

// The two ids differ only in their sixteenth byte, P against Q, so a lookup that compared fewer
// bytes would take one for the other.
const std::string kCidA("ABCDEFGHIJKLMNOP", 16);
const std::string kCidB("ABCDEFGHIJKLMNOQ", 16);

PClassInfo2 Record(const std::string& cid, const char* name = "Counted")
{
  return PClassInfo2(cid.data(), PClassInfo::kManyInstances, "Audio Module Class", name, 0, "Fx",
                     "", "1.0", "VST 3");
}

class CPluginFactoryTest : public ::testing::Test
{
protected:
  void SetUp() override { gAlive = 0; }
  void TearDown() override
  {
    // Null means the test already released the factory. Otherwise a result other than 0 shows that
    // a reference was left on it.
    if (factory)
    {
      EXPECT_EQ(factory->release(), 0u);
    }
    EXPECT_EQ(gAlive, 0) << "an object outlived its last reference";
  }

  // Made anew for each test, since GoogleTest constructs a new fixture every time.
  CPluginFactory* factory = new CPluginFactory(PFactoryInfo("Vendor", "url", "mail", 0));
};

TEST_F(CPluginFactoryTest, FailedInterfaceQueryDestroysTheNewObjectBeforeAnswering)
{
  const PClassInfo2 record = Record(kCidA);
  ASSERT_TRUE(factory->registerClass(&record, MakeCounted));
  // A non-null start value shows that the factory itself wrote the null expected below.
  void* obj = reinterpret_cast<void*>(0x1);
  // CountedObject has no IPluginFactory, so creation works but the query fails; the new object's
  // first reference must then be dropped, taking it from 1 to 0.
  EXPECT_EQ(factory->createInstance(kCidA.data(), IPluginFactory::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(gAlive, 0);
}

TEST_F(CPluginFactoryTest, SuccessfulCreationLeavesTheCallerTheOnlyReference)
{
  const PClassInfo2 record = Record(kCidA);
  ASSERT_TRUE(factory->registerClass(&record, MakeCounted));
  void* obj = nullptr;
  // The count goes from 1 at construction to 2 by the query and back to 1 when the creation
  // reference is dropped, so the caller's release returns 0.
  ASSERT_EQ(factory->createInstance(kCidA.data(), IPluginBase::iid, &obj), kResultOk);
  EXPECT_EQ(gAlive, 1);
  EXPECT_EQ(static_cast<IPluginBase*>(obj)->release(), 0u);
  EXPECT_EQ(gAlive, 0);
}

TEST_F(CPluginFactoryTest, CreateFunctionThatFailsOrThrowsGivesNoInstance)
{
  const PClassInfo2 nothing = Record(kCidA);
  const PClassInfo2 throwing = Record(kCidB);
  ASSERT_TRUE(factory->registerClass(&nothing, MakeNothing));
  ASSERT_TRUE(factory->registerClass(&throwing, MakeThrowing));
  // A null result and an exception must look the same to the caller; an exception leaving
  // createInstance would fail the test.
  for (const std::string& cid : {kCidA, kCidB})
  {
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(cid.data(), IPluginBase::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
}

TEST_F(CPluginFactoryTest, ClassIsFoundByAllSixteenBytesAndGetsItsContext)
{
  int callsA = 0;
  int callsB = 0;
  const PClassInfo2 a = Record(kCidA, "A");
  const PClassInfo2 b = Record(kCidB, "B");
  ASSERT_TRUE(factory->registerClass(&a, MakeCountingCalls, &callsA));
  ASSERT_TRUE(factory->registerClass(&b, MakeCountingCalls, &callsB));
  EXPECT_EQ(factory->countClasses(), 2);

  void* obj = nullptr;
  // Asks for the class registered second, so stopping at a near match would raise callsA instead.
  ASSERT_EQ(factory->createInstance(kCidB.data(), IPluginBase::iid, &obj), kResultOk);
  static_cast<IPluginBase*>(obj)->release();
  EXPECT_EQ(callsA, 0);
  EXPECT_EQ(callsB, 1);

  PClassInfo2 info;
  // Indexes follow registration order from 0: 1 is the second class and 2 is one past the end.
  ASSERT_EQ(factory->getClassInfo2(1, &info), kResultOk);
  EXPECT_STREQ(info.name, "B");
  EXPECT_EQ(factory->getClassInfo2(2, &info), kInvalidArgument);
}

TEST_F(CPluginFactoryTest, NullArgumentsAreRefused)
{
  const PClassInfo2 record = Record(kCidA);
  EXPECT_FALSE(factory->registerClass(nullptr, MakeCounted));
  EXPECT_FALSE(factory->registerClass(&record, nullptr));
  EXPECT_EQ(factory->countClasses(), 0);
  // With a class registered, index 0 and the id are valid, so the refusals below come from the
  // null arguments alone.
  ASSERT_TRUE(factory->registerClass(&record, MakeCounted));

  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->createInstance(kCidA.data(), IPluginBase::iid, nullptr), kInvalidArgument);
  // Even when the id is refused, the result pointer has to be cleared.
  EXPECT_EQ(factory->createInstance(nullptr, IPluginBase::iid, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory->createInstance(kCidA.data(), nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
  EXPECT_EQ(gAlive, 0);
}

TEST_F(CPluginFactoryTest, UnicodeRecordStaysWithinFieldsThatFillTheirWholeWidth)
{
  PClassInfo2 record = Record(kCidA);
  // Fills the field to its last byte with no terminator, so a copy that looks for one would run on
  // into the next field.
  std::memset(record.name, 'n', sizeof(record.name));
  std::memset(record.vendor, 'v', sizeof(record.vendor));
  // Where char is signed this byte is -23, which would widen to 0xFFE9 instead of 0x00E9.
  std::memset(record.version, '\xE9', sizeof(record.version));
  std::memset(record.sdkVersion, 's', sizeof(record.sdkVersion));
  ASSERT_TRUE(factory->registerClass(&record, MakeCounted));

  // The guard sits behind the record and is zeroed with it, so a write running past the record's
  // end shows up as a non-zero element.
  struct
  {
    PClassInfoW info;
    char16 guard[4];
  } out;
  std::memset(static_cast<void*>(&out), 0, sizeof(out));
  ASSERT_EQ(factory->getClassInfoUnicode(0, &out.info), kResultOk);
  for (int i = 0; i < PClassInfo::kNameSize; ++i)
    ASSERT_EQ(out.info.name[i], u'n');
  for (int i = 0; i < PClassInfoW::kVendorSize; ++i)
    ASSERT_EQ(out.info.vendor[i], u'v');
  // Bytes above 127 widen as Latin-1, not sign-extended.
  EXPECT_EQ(out.info.version[0], static_cast<char16>(0xE9));
  for (int i = 0; i < PClassInfoW::kVersionSize; ++i)
    ASSERT_EQ(out.info.sdkVersion[i], u's');
  EXPECT_EQ(out.info.classFlags, record.classFlags);
  EXPECT_STREQ(out.info.subCategories, "Fx");
  EXPECT_EQ(out.guard[0], 0) << "written past the last field";
}

TEST_F(CPluginFactoryTest, HostContextIsHeldUntilReplacedOrTheFactoryDies)
{
  testhost::HostApplication first;
  testhost::HostApplication second;
  EXPECT_EQ(factory->setHostContext(&first), kResultOk);
  EXPECT_EQ(first.References(), 1);
  EXPECT_EQ(factory->setHostContext(&second), kResultOk);
  EXPECT_EQ(first.References(), 0);
  EXPECT_EQ(second.References(), 1);
  // The hosts are locals that are gone before TearDown runs, so the factory holding one must be
  // released here.
  EXPECT_EQ(factory->release(), 0u);
  factory = nullptr;
  EXPECT_EQ(second.References(), 0);
}

TEST_F(CPluginFactoryTest, AnswersTheThreeFactoryInterfacesOnOneCount)
{
  for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid,
                          &IPluginFactory3::iid})
  {
    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(*iid, &obj), kResultOk);
    // Each query raises the factory's count from 1 to 2, so releasing through any of the
    // interfaces must return 1.
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 1u);
  }
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->queryInterface(IPluginBase::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(CPluginFactoryTest, DestructorClearsTheGlobalOnlyWhenItPointsThere)
{
  CPluginFactory* other = new CPluginFactory(PFactoryInfo());
  gPluginFactory = other;
  // The global points at the other factory here, so this destruction must leave it alone; only the
  // release of that other one may null it.
  EXPECT_EQ(factory->release(), 0u);
  factory = nullptr;
  EXPECT_EQ(gPluginFactory, other);
  EXPECT_EQ(other->release(), 0u);
  EXPECT_EQ(gPluginFactory, nullptr);
}

TEST_F(CPluginFactoryTest, TryAddRefAddsWhileTheFactoryIsAlive)
{
  EXPECT_TRUE(factory->tryAddRef());
  // The count went from 1 to 2, so this release returns 1 and leaves the last reference to
  // TearDown.
  EXPECT_EQ(factory->release(), 1u);
}
} // namespace
