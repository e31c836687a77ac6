#include "OwnXServer.h"
#include "XInputEvents.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport
{
using namespace std::chrono_literals;

namespace
{
// The display number Xvfb writes on its own line once it takes connections.
std::string displayNumberIn(const std::string& log)
{
    size_t start = 0;
    while (start < log.size())
    {
        auto end = log.find('\n', start);
        if (end == std::string::npos)
            return {};   // a line still being written
        const auto line = log.substr(start, end - start);
        if (! line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
        start = end + 1;
    }
    return {};
}
}

OwnXServer::OwnXServer(const std::vector<std::string>& screens, const std::vector<std::string>& extra)
{
    // Xvfb takes a free display number itself and names it once it listens: a number chosen here
    // could be taken by another test program starting at the same moment, whose server would
    // then serve both and end with the other program.
    std::vector<std::string> argv { "Xvfb", "-displayfd", "1" };
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), screens.begin(), screens.end());
    argv.insert(argv.end(), { "-nolisten", "tcp" });
    const auto log = dir / "xvfb.log";
    server = std::make_unique<ChildProcess>(argv, log);
    std::string number;
    if (waitFor([&] { return ! (number = displayNumberIn(readFile(log))).empty() || ! server->running(); }, 20s) && ! number.empty()
        && server->running())
    {
        name = ":" + number;
        return;
    }
    std::fprintf(stderr, "Xvfb did not name a display; its output:\n%s\n", readFile(log).c_str());
    server.reset();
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
