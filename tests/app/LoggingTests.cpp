/*
 * Logs one formatted line and checks the text read back.
 */
#include "Logging.h"
#include <gtest/gtest.h>

TEST(Logging, LineHasTimePrefixAndDropsOneTrailingNewline)
{
    logPrintf("x=%d\n", 5);
    auto line = getLastLogLine();
    EXPECT_TRUE(line.endsWith(" :x=5")) << line;
    // Each ? needs exactly one character; * takes any run.
    EXPECT_TRUE(line.matchesWildcard("*:??:??.??? :x=5", false)) << line;
}
