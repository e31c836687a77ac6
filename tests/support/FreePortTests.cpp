// The ports test processes pick for servers they start a moment later, or start again on.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Cases run at once as processes of their own: each picks its ports, then starts its servers.
// Processes that pick while the others still hold theirs unbound are never handed a port twice,
// and neither is one process that asks again before it has bound the first.
TEST(FreeLoopbackPort, ProcessesPickingAtOnceAreNeverHandedTheSamePort)
{
    // Each claim is a descriptor: the picks stay well within a process's usual 1024.
    constexpr int processes = 4, picksEach = 500;
    int ports[2], hold[2];
    ASSERT_EQ(::pipe(ports), 0);
    ASSERT_EQ(::pipe(hold), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(ports[0]);
            ::close(hold[1]);
            for (int i = 0; i < picksEach; ++i)
            {
                const int port = testsupport::freeLoopbackPort();
                if (::write(ports[1], &port, sizeof port) != (ssize_t) sizeof port)
                    ::_exit(2);
            }
            // Held (unbound, as a server's port is before it starts) until every process has picked.
            char end = 0;
            [[maybe_unused]] const auto n = ::read(hold[0], &end, 1);
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(ports[1]);
    ::close(hold[0]);

    std::multiset<int> handed;
    int port = 0;
    while (handed.size() < (size_t) processes * picksEach && ::read(ports[0], &port, sizeof port) == (ssize_t) sizeof port)
        handed.insert(port);
    ::close(hold[1]);
    ::close(ports[0]);
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    ASSERT_EQ(handed.size(), (size_t) processes * picksEach);
    EXPECT_EQ(handed.count(0), 0u) << "a process was handed no port";
    int twice = 0;
    for (auto it = handed.begin(); it != handed.end(); it = handed.upper_bound(*it))
        twice += handed.count(*it) > 1 ? 1 : 0;
    EXPECT_EQ(twice, 0) << "ports handed to more than one picker";
}
} // namespace
