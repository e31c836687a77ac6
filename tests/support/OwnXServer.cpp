#include "OwnXServer.h"
#include "XInputEvents.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testsupport
{
using namespace std::chrono_literals;

OwnXServer::OwnXServer(const std::vector<std::string>& screens, const std::vector<std::string>& extra)
{
    for (int n = 300 + (int) (getpid() % 600), tries = 0; tries < 600; ++tries, n = 300 + (n - 300 + 1) % 600)
    {
        const auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        std::vector<std::string> argv { "Xvfb", ":" + std::to_string(n) };
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), screens.begin(), screens.end());
        argv.insert(argv.end(), { "-nolisten", "tcp" });
        server = std::make_unique<ChildProcess>(argv, dir / ("xvfb-" + std::to_string(n) + ".log"));
        // Another process may have taken the number meanwhile: then this server ends at once.
        if (waitFor([&] { return std::filesystem::exists(socket) || ! server->running(); }, 10s) && server->running())
        {
            name = ":" + std::to_string(n);
            return;
        }
        server.reset();
    }
}

OwnXServer::~OwnXServer()
{
    if (! name.empty())
        xinput::forget();
    if (changed)
    {
        if (hadPrevious)
            setenv("DISPLAY", previous.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

void OwnXServer::makeCurrent()
{
    if (name.empty())
        return;
    if (! changed)
    {
        const char* old = std::getenv("DISPLAY");
        hadPrevious = old != nullptr;
        previous = old != nullptr ? old : "";
        changed = true;
    }
    setenv("DISPLAY", name.c_str(), 1);
}
} // namespace testsupport
