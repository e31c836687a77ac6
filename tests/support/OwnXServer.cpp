#include "OwnXServer.h"
#include "XInputEvents.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testsupport
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    // The display number is chosen here and Xvfb is asked for exactly that one: Xvfb then takes
    // the display's lock file before it makes its sockets, and ends at once when another server
    // holds it, whatever network namespace that server runs in. Left to choose a number itself
    // (-displayfd alone), Xvfb in a test's own network namespace does not see the sockets of
    // servers outside it, takes a number in use and replaces that server's socket file, which
    // leaves the other server, at its next reset, with a listener that takes connections and
    // never answers them. Numbers start at a place of the process's own, so that programs
    // starting at once rarely try the same one; one that loses the race tries the next.
    // -noreset keeps the server as it is when its last client (a console the test ended) goes.
    const int first = 400 + (int) (::getpid() % 3000);
    for (int attempt = 0; attempt < 64 && name.empty(); ++attempt)
    {
        const auto number = std::to_string(first + attempt);
        if (fs::exists("/tmp/.X" + number + "-lock") || fs::exists("/tmp/.X11-unix/X" + number))
            continue;
        std::vector<std::string> argv { "Xvfb", ":" + number, "-displayfd", "1", "-noreset" };
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), screens.begin(), screens.end());
        argv.insert(argv.end(), { "-nolisten", "tcp" });
        const auto log = dir / ("xvfb-" + number + ".log");
        server = std::make_unique<ChildProcess>(argv, log);
        std::string named;
        if (waitFor([&] { return ! (named = displayNumberIn(readFile(log))).empty() || ! server->running(); }, 20s) && named == number
            && server->running())
        {
            name = ":" + number;
            return;
        }
        if (server->running())
            std::fprintf(stderr, "Xvfb did not take display :%s in time; its output:\n%s\n", number.c_str(), readFile(log).c_str());
        server.reset();
    }
    std::fprintf(stderr, "no Xvfb could be started on a free display\n");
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
