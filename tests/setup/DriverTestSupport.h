// In-process driver tests: the driver's declarations and the support library.
#pragma once

#include "SetupDriver.h"
#include "TestSupport.h"

// Used bare by the driver tests since before they moved into the support library.
using testsupport::ComScope;
using testsupport::TempFolderScope;
