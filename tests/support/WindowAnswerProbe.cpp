#include "WindowAnswerProbe.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <poll.h>
#include <cstdlib>

namespace testsupport
{
namespace
{
// The drag protocol's version that the framework speaks.
constexpr long dragVersion = 3;
constexpr auto nudgeInterval = std::chrono::milliseconds(20);

int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}

WindowAnswerProbe::WindowAnswerProbe(unsigned long window) : target(window)
{
    if (std::getenv("DISPLAY") == nullptr || target == 0)
        return;
    started = true;
    thread = std::thread([this] { run(); });
}

WindowAnswerProbe::~WindowAnswerProbe()
{
    stop = true;
    if (thread.joinable())
        thread.join();
}

double WindowAnswerProbe::longestWaitMs() const
{
    std::lock_guard<std::mutex> held(lock);
    double result = longest;
    if (waiting)
        result = std::max(result, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - askedAt).count());
    return result;
}

void WindowAnswerProbe::reset()
{
    std::lock_guard<std::mutex> held(lock);
    longest = 0.0;
    if (waiting)
        askedAt = std::chrono::steady_clock::now();
}

void WindowAnswerProbe::run()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const auto previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    // The drag's source: a window nobody sees; the answers are sent to it.
    const Window source = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom enter = XInternAtom(display, "XdndEnter", False), position = XInternAtom(display, "XdndPosition", False),
               status = XInternAtom(display, "XdndStatus", False), leave = XInternAtom(display, "XdndLeave", False),
               copy = XInternAtom(display, "XdndActionCopy", False);
    // A type the window takes nothing of: it never asks the source for data.
    const Atom type = XInternAtom(display, "application/x-window-answer-probe", False);
    // The framework reads its X connection only when the socket has bytes: a position that
    // Xlib read in along with the reply to one of the program's own requests waits in Xlib's
    // queue until something else arrives. While an answer is awaited, a message nobody acts on
    // arrives every 20 ms, so that the wait measured is the message thread's own.
    const Atom nudge = XInternAtom(display, "BT_WINDOW_ANSWER_PROBE_NUDGE", False);

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, (Window) target, root, 10, 10, &x, &y, &child);

    auto tell = [&](Atom what, long l1, long l2, long l3, long l4) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) target;
        event.xclient.message_type = what;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) source;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, (Window) target, False, NoEventMask, &event);
        XFlush(display);
    };
    auto ask = [&](Atom what, long l1, long l2, long l3, long l4) {
        {
            std::lock_guard<std::mutex> held(lock);
            waiting = true;
            askedAt = std::chrono::steady_clock::now();
        }
        tell(what, l1, l2, l3, l4);
    };
    // The enter is answered like a position.
    ask(enter, dragVersion << 24, (long) type, 0, 0);
    auto nextAsk = std::chrono::steady_clock::now() + interval;
    auto nextNudge = std::chrono::steady_clock::now() + nudgeInterval;
    while (! stop)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == status)
            {
                std::lock_guard<std::mutex> held(lock);
                if (waiting)
                {
                    waiting = false;
                    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - askedAt).count());
                    ++answered;
                }
            }
        }
        bool idle;
        {
            std::lock_guard<std::mutex> held(lock);
            idle = ! waiting;
        }
        const auto now = std::chrono::steady_clock::now();
        if (idle && now >= nextAsk)
        {
            ask(position, 0, ((long) x << 16) | (long) (y & 0xffff), CurrentTime, (long) copy);
            nextAsk = now + interval;
            nextNudge = now + nudgeInterval;
        }
        else if (! idle && now >= nextNudge)
        {
            tell(nudge, 0, 0, 0, 0);
            nextNudge = now + nudgeInterval;
        }
        pollfd fd { ConnectionNumber(display), POLLIN, 0 };
        ::poll(&fd, 1, 10);
    }
    tell(leave, 0, 0, 0, 0);
    XDestroyWindow(display, source);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}
}
