// Linked into test programs whose checks read window pictures: every test of the program runs
// on an X server of its own (with the window-manager atoms a bare server lacks), so no window of
// another test running at the same time lies over the one being read. Without Xvfb the tests
// run on the display they were given.
#include "OwnXServer.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
class OwnXServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        server = std::make_unique<testsupport::OwnXServer>();
        if (server->ok())
            server->makeCurrent();
        atoms = std::make_unique<testsupport::WindowAtoms>();
    }
    void TearDown() override
    {
        atoms.reset();
        server.reset();
    }

private:
    std::unique_ptr<testsupport::OwnXServer> server;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new OwnXServerEnvironment());
} // namespace
