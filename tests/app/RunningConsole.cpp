#include "RunningConsole.h"
#include "XInputEvents.h"
#include <cstdio>
#include <thread>
#include <vector>

namespace runningconsole
{
namespace fs = std::filesystem;

namespace
{
std::string commandOutput(const std::string& command)
{
    std::string out;
    if (auto* p = ::popen(command.c_str(), "r"))
    {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return out;
}

std::string geometry(Region r)
{
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}
} // namespace

double regionMeasure(const fs::path& png, Region r, const std::string& expression)
{
    const auto out = commandOutput("convert '" + png.string() + "' -crop " + geometry(r) + " +repage -format '%[fx:" + expression + "]' info: 2>/dev/null");
    return out.empty() ? -1.0 : std::stod(out);
}

double regionChange(const fs::path& a, const fs::path& b, Region r)
{
    const auto crop = [&](const fs::path& p) { return "\\( '" + p.string() + "' -crop " + geometry(r) + " +repage \\)"; };
    const auto out = commandOutput("convert " + crop(a) + " " + crop(b) + " -compose difference -composite -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null");
    return out.empty() ? -1.0 : std::stod(out);
}

Console::Console(const fs::path& home, const std::string& tag, const std::string& demo) : logFile(home / (tag + ".log"))
{
    process = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string> { BT_CONSOLE_BINARY }, logFile,
        std::vector<std::string> { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                   "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                   "BT_DEMO_DEVICE=" + demo });
}

bool Console::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const
{
    return testsupport::waitFor([&] { return log().find(text) != std::string::npos; }, timeout);
}

Region segment(int i, int windowWidth, int windowHeight)
{
    const int left = 204, right = windowWidth - 324, bottom = windowHeight - 180;
    const int w = (right - left) / 2, h = (bottom - top) / 2;
    return { left + (i % 2) * w, top + (i / 2) * h, w, h };
}

Region inner(Region s, int dx, int dy, int w, int h)
{
    return { s.x + dx, s.y + dy, w, h };
}

Region centreOf(Region s)
{
    return inner(s, s.w / 5, s.h / 5, 3 * s.w / 5, 3 * s.h / 5);
}

Region timeLineOf(Region s)
{
    return inner(s, s.w / 4, s.h - 22, s.w / 2, 18);
}

Region tileArea(int x, int y, int w, int h)
{
    return { 204 + x, top + y, w, h };
}

WindowPlace placeOfConsole()
{
    WindowPlace p;
    testsupport::waitFor([&] { return testsupport::windowBounds("BrackmooreTarnwell", p.x, p.y, p.width, p.height); }, 20s);
    return p;
}

void clickAt(const WindowPlace& window, int x, int y)
{
    xinput::moveTo(window.x + x, window.y + y);
    xinput::sync();
    std::this_thread::sleep_for(100ms);
    xinput::button(1, true);
    xinput::sync();
    std::this_thread::sleep_for(100ms);
    xinput::button(1, false);
    xinput::sync();
}

const char* nameOf(ViewItem item)
{
    switch (item)
    {
        case ViewItem::layoutBar: return "LayoutBar";
        case ViewItem::dualMonitor: return "Dual Monitor";
        case ViewItem::kioskMode: return "Kiosk Mode";
        case ViewItem::fullScreen: return "Full Screen";
        case ViewItem::freestyleMode: return "Freestyle Mode";
    }
    return "";
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

testing::AssertionResult chooseViewItem(Console& console, ViewItem item, bool on)
{
    const auto line = std::string("Execute menuView ") + nameOf(item) + (on ? " on" : " off");
    const auto before = occurrences(console.log(), line);
    // The X server passes each event on before the next is made.
    const auto gap = [] {
        xinput::sync();
        std::this_thread::sleep_for(50ms);
    };
    const auto window = placeOfConsole();
    // A window that went (the second monitor's, the one a full-screen switch re-created) took
    // the keyboard focus with it, and these X servers have no window manager to hand it back on
    // the click: the arrow keys would go nowhere.
    const auto consoleWindow = testsupport::focusWindow("BrackmooreTarnwell");
    // "File" and "View" are the first two names of the menu bar along the window's top.
    xinput::moveTo(window.x + 75, window.y + 12);
    gap();
    xinput::button(1, true);
    gap();
    xinput::button(1, false);
    if (! testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 20s))
        return testing::AssertionFailure() << "the View menu did not open for " << nameOf(item);
    for (int i = 0; i < (int) item; ++i)
    {
        xinput::key("Down");
        gap();
    }
    xinput::key("Return");
    xinput::sync();
    if (! testsupport::waitFor([&] {
            // Key events read in along with a reply can wait in the framework's queue until
            // something else arrives on its connection.
            xinput::wake(consoleWindow);
            return occurrences(console.log(), line) > before && testsupport::popupWindowsShown() == 0;
        }, 20s))
        return testing::AssertionFailure() << "no \"" << line << "\" in the log";
    return testing::AssertionSuccess();
}

void pressPlayback(const WindowPlace& window, PlaybackButton button, int windowHeight)
{
    clickAt(window, 204 + 350 + 10 + 26 * (int) button + 13, windowHeight - 146 + 48 + 15 + 12);
}

std::string faultReportIn(const std::string& output)
{
    // What each tool prints first: the sanitizers' headers and UBSan's line per fault, and the
    // C library's words before it aborts a process whose heap it found damaged.
    static const char* const starts[] = { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                                          "runtime error:", "malloc(): ", "free(): ", "double free or corruption",
                                          "corrupted size vs. prev_size", "munmap_chunk(): " };
    size_t first = std::string::npos;
    for (const char* s : starts)
        first = std::min(first, output.find(s));
    if (first == std::string::npos)
        return {};
    const auto lineStart = output.rfind('\n', first);
    return output.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 4000);
}
} // namespace runningconsole
