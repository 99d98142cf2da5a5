#pragma once

// The test host in one include: load a bundle (BundleModule), drive an instance
// (PluginInstance) with parameter changes (ParameterChanges) and streams (TestStream).
#include "tests/host/BundleModule.h"
#include "tests/host/ComponentHandler.h"
#include "tests/host/HostApplication.h"
#include "tests/host/ParameterChanges.h"
#include "tests/host/PluginInstance.h"
#include "tests/host/SavedState.h"
#include "tests/host/TestStream.h"
