/*
 * Answers the plug-in's questions about its host: a fixed name, and a refusal for every object it
 * asks to have created.
 */
#include "tests/common/HostApplication.h"

#include "pluginterfaces/base/ustring.h"

using namespace Steinberg;

namespace testhost
{
tresult PLUGIN_API HostApplication::getName(Vst::String128 name)
{
  if (!name)
    return kInvalidArgument;
  // The size counts 16-bit characters, not bytes: 128 for a String128.
  UString(name, str16BufferSize(Vst::String128)).fromAscii("TROVEK test host");
  return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj)
{
  if (obj)
    *obj = nullptr;
  return kNoInterface;
}
} // namespace testhost
