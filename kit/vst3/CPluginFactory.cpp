/*
 * Answers a VST 3 host's questions about the module's classes and makes their instances.
 * registerClass fills a list that the query methods read by index and createInstance searches by
 * class identifier; no lock guards that list, so it has to be complete before other threads use
 * it. An atomic reference count governs the object's lifetime: release deletes at zero, and the
 * destructor then clears the global pointer under the module mutex.
 */
#include "kit/vst3/CPluginFactory.h"

#include <cstring>
#include <new>

using namespace Steinberg;

CPluginFactory* gPluginFactory = nullptr;

std::mutex& PluginFactoryMutex()
{
  // A function-local static is built on the first call, even when threads race to make it, so the
  // mutex is usable during another file's static initialisation.
  static std::mutex mutex;
  return mutex;
}

namespace
{
// Widens a text field byte by byte (the records hold ASCII), stopping at its terminator and
// zero-filling the rest, never past size characters of either side.
void Widen(char16* dest, const char8* src, size_t size)
{
  size_t i = 0;
  // Going through unsigned char keeps a byte above 127 from being sign-extended where char is
  // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (; i < size && src[i] != 0; ++i)
    dest[i] = static_cast<char16>(static_cast<unsigned char>(src[i]));
  for (; i < size; ++i)
    dest[i] = 0;
}
} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : mInfo(info) {}

CPluginFactory::~CPluginFactory()
{
  // Released before the mutex is taken, so the context's own release code never runs under that
  // non-recursive lock.
  if (FUnknown* context = mHostContext.exchange(nullptr))
    context->release();
  std::lock_guard<std::mutex> lock(PluginFactoryMutex());
  // A newer factory may already have taken the global's place while this one was dying.
  if (gPluginFactory == this)
    gPluginFactory = nullptr;
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunc,
                                   void* context)
{
  if (!info || !createFunc)
    return false;
  try
  {
    mClasses.push_back({*info, createFunc, context});
    return true;
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
}

bool CPluginFactory::tryAddRef()
{
  // A failed exchange reloads count, so the zero test runs again on the fresh value: if 1 was read
  // but a release got there first, count becomes 0 and the answer is false. A plain addRef would
  // raise 0 to 1 on an object already being deleted. Because the destructor waits for
  // PluginFactoryMutex(), a caller that holds it and finds gPluginFactory set can still read the
  // count.
  uint32 count = mRefCount.load();
  while (count != 0)
    if (mRefCount.compare_exchange_weak(count, count + 1))
      return true;
  return false;
}

const CPluginFactory::ClassEntry* CPluginFactory::Entry(int32 index) const
{
  if (index < 0 || static_cast<size_t>(index) >= mClasses.size())
    return nullptr;
  // Points into the vector, so a later registerClass that reallocates would leave it dangling.
  return &mClasses[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
  if (!info)
    return kInvalidArgument;
  *info = mInfo;
  return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
  return static_cast<int32>(mClasses.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
  const ClassEntry* entry = Entry(index);
  if (!entry || !info)
    return kInvalidArgument;
  *info = PClassInfo();
  std::memcpy(info->cid, entry->info.cid, sizeof(TUID));
  info->cardinality = entry->info.cardinality;
  std::memcpy(info->category, entry->info.category, sizeof(info->category));
  std::memcpy(info->name, entry->info.name, sizeof(info->name));
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
  const ClassEntry* entry = Entry(index);
  if (!entry || !info)
    return kInvalidArgument;
  *info = entry->info;
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
  const ClassEntry* entry = Entry(index);
  if (!entry || !info)
    return kInvalidArgument;
  const PClassInfo2& src = entry->info;
  *info = PClassInfoW();
  std::memcpy(info->cid, src.cid, sizeof(TUID));
  info->cardinality = src.cardinality;
  std::memcpy(info->category, src.category, sizeof(info->category));
  Widen(info->name, src.name, PClassInfo::kNameSize);
  info->classFlags = src.classFlags;
  std::memcpy(info->subCategories, src.subCategories, sizeof(info->subCategories));
  Widen(info->vendor, src.vendor, PClassInfoW::kVendorSize);
  Widen(info->version, src.version, PClassInfoW::kVersionSize);
  Widen(info->sdkVersion, src.sdkVersion, PClassInfoW::kVersionSize);
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid)
    return kInvalidArgument;

  for (const ClassEntry& entry : mClasses)
  {
    // Compared as raw bytes, since an identifier may contain zeros. The first match decides, so a
    // second class registered under the same identifier is never reached.
    if (std::memcmp(entry.info.cid, cid, sizeof(TUID)) != 0)
      continue;
    FUnknown* instance = nullptr;
    try
    {
      instance = entry.create(entry.context);
    }
    catch (...)
    {
      instance = nullptr;
    }
    if (!instance)
      return kNoInterface;
    void* wanted = nullptr;
    const tresult queried = instance->queryInterface(iid, &wanted);
    // The query added its own reference when it succeeded; without it this release is the
    // last and destroys the new object.
    instance->release();
    if (queried != kResultOk || !wanted)
      return kNoInterface;
    *obj = wanted;
    return kResultOk;
  }
  return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context)
{
  // The new reference is taken before the old one is dropped, so passing the context already kept
  // cannot destroy it: its count goes from 1 to 2 and back to 1. The exchange hands each previous
  // pointer to exactly one caller, which releases it.
  if (context)
    context->addRef();
  if (FUnknown* previous = mHostContext.exchange(context))
    previous->release();
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  // On a match the macro adds a reference, stores the cast pointer and returns kResultOk, so the
  // lines after the list run only for an unknown identifier.
  QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
  QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
  QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
  QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef()
{
  return mRefCount.fetch_add(1) + 1;
}

uint32 PLUGIN_API CPluginFactory::release()
{
  // The new count is kept in a local because no member may be read once the object is deleted.
  const uint32 count = mRefCount.fetch_sub(1) - 1;
  if (count == 0)
    delete this;
  return count;
}
