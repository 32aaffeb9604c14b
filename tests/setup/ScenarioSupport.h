// Scenario tests: the support library, and the names they have long used for its
// catalogues, fixture files and log searches.
#pragma once

#include "TestSupport.h"

namespace scenario {

using testsupport::kAbsentProduct;
using testsupport::kFixtureProduct;

using testsupport::Catalogue;
using testsupport::DatabaseConfig;
using testsupport::Environment;
using testsupport::MarketFixture;
using testsupport::ProductConfig;

using testsupport::ChangedPaths;
using testsupport::FilesEndingWith;

using testsupport::AfterProductInformation;
using testsupport::Contains;
using testsupport::From;
using testsupport::LineAfter;
using testsupport::WithoutTrailingBreaks;

} // namespace scenario
