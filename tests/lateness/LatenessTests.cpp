// Every case keeps the message loop running while the part talks to a device that never
// answers: between two 10 ms timer callbacks the message thread is never blocked for longer
// than a moment, nor held by its own work for long.
#include "LatenessCases.h"
#include <gtest/gtest.h>

namespace
{
struct Lateness : ::testing::TestWithParam<lateness::Case>
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
    }
};
}

TEST_P(Lateness, TheMessageLoopKeepsRunningAgainstASilentDevice)
{
    lateness::Environment environment;
    const auto result = GetParam().run(environment);
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(result.gaps.within(lateness::busyGapLimitMs, testsupport::wallWaitLimitMs, lateness::blockedGapLimitMs)) << result.gaps;
    std::printf("%s: %s\n", GetParam().name, testing::PrintToString(result.gaps).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, Lateness, ::testing::ValuesIn(lateness::cases()),
                         [](const ::testing::TestParamInfo<lateness::Case>& info) { return std::string(info.param.name); });
