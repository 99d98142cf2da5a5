#pragma once

#include "pluginterfaces/base/fplatform.h"

// The module hooks that the plug-in defines. Each is called on every ModuleEntry / ModuleExit
// call, however many entries are still outstanding. [host main thread]
bool InitModule();
bool DeinitModule();

extern "C"
{
// The Linux entry points that a host calls right after loading the shared library and right
// before unloading it. ModuleEntry counts the entry and answers InitModule's result.
// ModuleExit calls DeinitModule first, then counts the entry down; it answers true only when
// DeinitModule did and an entry was outstanding. [host main thread]
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
SMTG_EXPORT_SYMBOL bool ModuleExit();
}
