// Every case keeps the message loop running: the largest gap between two 10 ms timer callbacks
// stays under a second while the part talks to a device that never answers.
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
    EXPECT_LE(result.largestGapMs, lateness::largestGapLimitMs) << GetParam().name;
    std::printf("%s: largest gap %.1f ms\n", GetParam().name, result.largestGapMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lateness, ::testing::ValuesIn(lateness::cases()),
                         [](const ::testing::TestParamInfo<lateness::Case>& info) { return std::string(info.param.name); });
