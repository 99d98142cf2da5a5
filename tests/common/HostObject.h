#pragma once

#include "pluginterfaces/base/funknown.h"
#include "tests/common/HostRefCount.h"

namespace testhost
{
// A host-side object of one interface that the test owns (on its stack, in a fixture or as a
// member): it answers FUnknown and Interface, and counts the references that the plug-in takes
// and gives back without ever deleting itself, so a test can check that none is left
// (References()).
template <class Interface>
class HostObject : public Interface
{
public:
  HostObject() = default;
  virtual ~HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
  {
    if (!obj)
      return Steinberg::kInvalidArgument;
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid))
    {
      addRef();
      *obj = static_cast<Interface*>(this);
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return mRefs.Add(); }
  Steinberg::uint32 PLUGIN_API release() override { return mRefs.Remove(); }

  // References held by others at the moment (0 when every addRef was released).
  int References() const { return mRefs.Count(); }

private:
  HostRefCount mRefs;
};
} // namespace testhost
