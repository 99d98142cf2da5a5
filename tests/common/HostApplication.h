#pragma once

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "tests/common/HostObject.h"

namespace testhost
{
// The host context handed to IPluginBase::initialize (and to a factory's setHostContext): the
// host's name, no host objects. Owned by the test; References() counts what the plug-in still
// holds.
class HostApplication : public HostObject<Steinberg::Vst::IHostApplication>
{
public:
  // "TROVEK test host".
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
  // The test host offers no host objects: null, kNoInterface.
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                               void** obj) override;
};
} // namespace testhost
