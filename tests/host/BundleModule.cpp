/*
 * Loads a VST3 bundle's Linux library with dlopen and drives its three exported entry points as a
 * host would. Load resolves the path, the symbols and the first ModuleEntry call in that order,
 * and Factory, ClassID and CreateInstance then build on the resolved factory function. The entry
 * count shared by Enter, Exit and the destructor balances the module's exit calls before the
 * library is unloaded.
 */
#include "tests/host/BundleModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "tests/host/PluginInstance.h"

using namespace Steinberg;

namespace testhost
{
namespace
{
void SetError(std::string* error, const std::string& text)
{
  if (error)
    *error = text;
}

// Trailing slashes go first, or the name after the last slash would be empty: "/tmp/Foo.vst3/"
// gives "/tmp/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string LibraryName(std::string bundleDir)
{
  while (bundleDir.size() > 1 && bundleDir.back() == '/')
    bundleDir.pop_back();
  const size_t slash = bundleDir.find_last_of('/');
  std::string name = slash == std::string::npos ? bundleDir : bundleDir.substr(slash + 1);
  const std::string suffix = ".vst3";
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.erase(name.size() - suffix.size());
  return bundleDir + "/Contents/x86_64-linux/" + name + ".so";
}
} // namespace

std::unique_ptr<BundleModule> BundleModule::Load(const std::string& bundleDir, std::string* error)
{
  std::unique_ptr<BundleModule> module(new BundleModule());
  module->mLibraryPath = LibraryName(bundleDir);
  module->mHandle = dlopen(module->mLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module->mHandle)
  {
    const char* reason = dlerror();
    SetError(error, "dlopen " + module->mLibraryPath + ": " + (reason ? reason : "?"));
    return nullptr;
  }
  module->mEntry = reinterpret_cast<EntryFunction>(module->Symbol("ModuleEntry"));
  module->mExit = reinterpret_cast<ExitFunction>(module->Symbol("ModuleExit"));
  module->mGetFactory = reinterpret_cast<GetFactoryFunction>(module->Symbol("GetPluginFactory"));
  // Returning here destroys module, which closes the library without calling ModuleExit, since
  // nothing has entered yet.
  if (!module->mEntry || !module->mExit || !module->mGetFactory)
  {
    SetError(error, module->mLibraryPath + " lacks an entry point");
    return nullptr;
  }
  if (!module->Enter())
  {
    SetError(error, "ModuleEntry answered false");
    return nullptr;
  }
  return module;
}

BundleModule::~BundleModule()
{
  // The exit function lives in the library, so these calls must come before dlclose unmaps it.
  while (mEntries > 0)
    Exit();
  if (mHandle)
    dlclose(mHandle);
}

bool BundleModule::Enter()
{
  const bool entered = mEntry(mHandle);
  // An entry that answered false counts too, so the destructor still pairs it with an exit.
  ++mEntries;
  return entered;
}

bool BundleModule::Exit()
{
  if (mEntries > 0)
    --mEntries;
  return mExit();
}

IPtr<IPluginFactory> BundleModule::Factory()
{
  // owned adopts the reference GetPluginFactory returned without adding another.
  return owned(CallGetPluginFactory());
}

IPluginFactory* BundleModule::CallGetPluginFactory() const
{
  return mGetFactory();
}

std::string BundleModule::ClassID(int index)
{
  // Stays all zero bytes if the factory or the class info is unavailable. The ID is binary and may
  // contain zeros, hence the explicit length below.
  std::string cid(sizeof(TUID), '\0');
  IPtr<IPluginFactory> factory = Factory();
  PClassInfo info;
  if (factory && factory->getClassInfo(index, &info) == kResultOk)
    cid.assign(info.cid, sizeof(TUID));
  return cid;
}

std::unique_ptr<PluginInstance> BundleModule::CreateInstance()
{
  IPtr<IPluginFactory> factory = Factory();
  if (!factory)
    return nullptr;
  return PluginInstance::Create(factory, ClassID(0));
}

void* BundleModule::Symbol(const char* name) const
{
  return mHandle ? dlsym(mHandle, name) : nullptr;
}

std::string TestBundlePath()
{
  // A variable that is set but empty counts as unset.
  if (const char* path = std::getenv("TROVEK_TEST_BUNDLE"))
    if (*path)
      return path;
  return TROVEK_TEST_BUNDLE_DIR;
}
} // namespace testhost
