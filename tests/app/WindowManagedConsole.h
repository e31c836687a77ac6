#pragma once
// A console test under a window manager: openbox on the test's own X server of 1600 x 900, which
// frames windows, maximises one for full screen and gives the keyboard to one that opens, as a
// bare X server does not; the test drives the X server's own pointer and keyboard.
#include "ConsoleProcess.h"
#include "OwnXServer.h"

#include <memory>
#include <string>
#include <vector>

namespace consoletest
{
struct WindowManagedConsole : ::testing::Test
{
    explicit WindowManagedConsole(const char* folder) : home { folder } {}

    void SetUp() override
    {
        ASSERT_TRUE(xserver.ok()) << "Xvfb did not start";
        xserver.makeCurrent();
        ASSERT_TRUE(xinput::available()) << "no XTest extension";
        windowManager = std::make_unique<testsupport::ChildProcess>(std::vector<std::string> { "openbox" }, home / "openbox.log");
        ASSERT_TRUE(testsupport::waitFor([] { return testsupport::windowManagerRunning(); }, 20s))
            << "openbox did not start: " << testsupport::readFile(home / "openbox.log");
    }
    void TearDown() override
    {
        console = nullptr;
        windowManager = nullptr;
        xinput::forget();
    }

    testsupport::OwnXServer xserver { { "-screen", "0", "1600x900x24" } };
    testsupport::TempDir home;
    std::unique_ptr<testsupport::ChildProcess> windowManager;
    std::unique_ptr<ConsoleProcess> console;
};
} // namespace consoletest
