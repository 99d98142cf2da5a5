#pragma once

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "tests/common/HostRefCount.h"

namespace testhost
{
// The host context handed to IPluginBase::initialize: the host's name, no host objects.
// Owned by the test host; References() counts what the plug-in still holds.
class HostApplication : public Steinberg::Vst::IHostApplication
{
public:
  HostApplication() = default;
  virtual ~HostApplication() = default;
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;

  // "TROVEK test host".
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
  // The test host offers no host objects: null, kNoInterface.
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                               void** obj) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return mRefs.Add(); }
  Steinberg::uint32 PLUGIN_API release() override { return mRefs.Remove(); }

  int References() const { return mRefs.Count(); }

private:
  HostRefCount mRefs;
};
} // namespace testhost
