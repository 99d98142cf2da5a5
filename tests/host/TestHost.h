#pragma once

// The test host in one include: load a bundle (BundleModule), drive an instance
// (PluginInstance) with parameter changes (ParameterChanges) and streams (TestStream).
#include "tests/host/BundleModule.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/HostApplication.h"
#include "tests/common/ParameterChanges.h"
#include "tests/host/PluginInstance.h"
#include "tests/host/SavedState.h"
#include "tests/common/TestStream.h"
