/*
 * Registers the shared environment during static initialisation, so gtest sets it up before the
 * first test runs.
 */
#include "SiteDbTestSupport.h"

sitedbtest::Environment* sitedbtest::Environment::instance = nullptr;

namespace
{
const bool registered = [] {
    sitedbtest::Environment::instance = new sitedbtest::Environment();
    ::testing::AddGlobalTestEnvironment(sitedbtest::Environment::instance);
    return true;
}();
} // namespace
