#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

// The module's class factory: the factory information and the registered classes, answered
// through IPluginFactory, IPluginFactory2 and IPluginFactory3. Reference counted; the count
// starts at 1 and the release that brings it to zero deletes the factory.
//
// Threads: registration happens before the factory is handed to the host (GetPluginFactory, under
// PluginFactoryMutex()); afterwards the class list is only read, so the host may query it and
// create instances from any number of threads at once.
class CPluginFactory : public Steinberg::IPluginFactory3
{
public:
  // Makes one new object holding exactly one reference, or answers null. Must not throw; an
  // exception that escapes anyway counts as null. context is the pointer given at registration.
  using CreateFunction = Steinberg::FUnknown* (*)(void* context);

  // Copies info. The count starts at 1.
  explicit CPluginFactory(const Steinberg::PFactoryInfo& info);
  // Releases the host context and sets gPluginFactory back to null when it points here.
  virtual ~CPluginFactory();

  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  // Appends a class: its record is copied, createFunc is called with context for each instance.
  // False, with nothing added, when an argument is null or the list cannot grow.
  bool registerClass(const Steinberg::PClassInfo2* info, CreateFunction createFunc,
                     void* context = nullptr);

  // Adds a reference unless the count has already reached zero, i.e. unless the factory is
  // being destroyed on another thread. True when the reference was added.
  bool tryAddRef();

  // ---- IPluginFactory ----
  // Copies the factory information. kInvalidArgument when info is null.
  Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
  Steinberg::int32 PLUGIN_API countClasses() override;
  // kInvalidArgument when index names no class or info is null.
  Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index,
                                             Steinberg::PClassInfo* info) override;
  // cid is compared on all 16 bytes. No matching class: *obj = null, kNoInterface, nothing made.
  // Otherwise the class's create function makes the object, which is asked for iid and released
  // once: the caller holds the one reference on the interface it asked for (kResultOk), or, when
  // the object lacks iid, the object is already destroyed and the answer is null, kNoInterface.
  // kInvalidArgument when any pointer is null.
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                               void** obj) override;

  // ---- IPluginFactory2 ----
  Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                              Steinberg::PClassInfo2* info) override;

  // ---- IPluginFactory3 ----
  // The record with name, vendor, version and SDK version widened to UTF-16.
  Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                    Steinberg::PClassInfoW* info) override;
  // Keeps a reference to context (null drops the one kept) until the next call or destruction.
  Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

  // ---- FUnknown: atomic count ----
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

private:
  struct ClassEntry
  {
    Steinberg::PClassInfo2 info;
    CreateFunction create;
    void* context;
  };

  const ClassEntry* Entry(Steinberg::int32 index) const;

  std::atomic<Steinberg::uint32> mRefCount{1};
  Steinberg::PFactoryInfo mInfo;
  std::vector<ClassEntry> mClasses;
  std::atomic<Steinberg::FUnknown*> mHostContext{nullptr};
};

// The module's one factory, null while there is none. Read and written under
// PluginFactoryMutex().
extern CPluginFactory* gPluginFactory;

// Serialises GetPluginFactory's test for an existing factory, the creation and registration that
// follow, and the destructor's reset of gPluginFactory. Not recursive: nothing that holds it may
// release a factory.
std::mutex& PluginFactoryMutex();
