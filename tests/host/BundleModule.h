#pragma once

#include <memory>
#include <string>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

namespace testhost
{
class PluginInstance;

// A VST 3 bundle loaded the way a Linux host loads it: dlopen of
// <bundle>/Contents/x86_64-linux/<name>.so (name = the folder's name without ".vst3"), then
// ModuleEntry with the library's handle. The destructor calls ModuleExit once for every entry
// still outstanding, then dlclose. Every PluginInstance and factory reference taken from the
// module must be gone before it is destroyed. [test thread]
class BundleModule
{
public:
  using EntryFunction = bool (*)(void*);
  using ExitFunction = bool (*)();
  using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();

  // Null, with the reason in *error, when the library does not load, lacks one of the three
  // entry points or ModuleEntry answers false.
  static std::unique_ptr<BundleModule> Load(const std::string& bundleDir,
                                            std::string* error = nullptr);
  ~BundleModule();
  BundleModule(const BundleModule&) = delete;
  BundleModule& operator=(const BundleModule&) = delete;

  // One more ModuleEntry / ModuleExit call; their answers. Exit counts down the entries that the
  // destructor balances, but never below zero (a test may call it unbalanced).
  bool Enter();
  bool Exit();

  // GetPluginFactory once: the reference it hands out, taken over by the pointer.
  Steinberg::IPtr<Steinberg::IPluginFactory> Factory();
  // GetPluginFactory once, raw: the caller owns the reference it hands out.
  Steinberg::IPluginFactory* CallGetPluginFactory() const;

  // The id of the factory's class at index (all zero when there is none).
  std::string ClassID(int index = 0);
  // A new instance of the factory's first class (null when creation fails).
  std::unique_ptr<PluginInstance> CreateInstance();

  // dlsym in the library; null when it does not define name.
  void* Symbol(const char* name) const;
  const std::string& LibraryPath() const { return mLibraryPath; }
  void* Handle() const { return mHandle; }

private:
  BundleModule() = default;

  void* mHandle = nullptr;
  std::string mLibraryPath;
  EntryFunction mEntry = nullptr;
  ExitFunction mExit = nullptr;
  GetFactoryFunction mGetFactory = nullptr;
  int mEntries = 0;
};

// The bundle that the tests load: $TROVEK_TEST_BUNDLE when set (for example an installed
// ~/.vst3/TROVEK.vst3), else the one that this build made.
std::string TestBundlePath();
} // namespace testhost
