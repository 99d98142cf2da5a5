#include "tests/common/HostApplication.h"

#include "pluginterfaces/base/ustring.h"

using namespace Steinberg;

namespace testhost
{
tresult PLUGIN_API HostApplication::getName(Vst::String128 name)
{
  if (!name)
    return kInvalidArgument;
  UString(name, str16BufferSize(Vst::String128)).fromAscii("TROVEK test host");
  return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj)
{
  if (obj)
    *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IHostApplication)
  QUERY_INTERFACE(iid, obj, Vst::IHostApplication::iid, Vst::IHostApplication)
  *obj = nullptr;
  return kNoInterface;
}
} // namespace testhost
