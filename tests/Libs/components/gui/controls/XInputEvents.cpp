/*
 * Sends pointer input to the X server over one shared connection, opened on first use; without
 * that connection the calls do nothing and available() returns false.
 */
#include "XInputEvents.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace xinput
{
namespace
{
Display* connection()
{
    static Display* d = [] {
        Display* opened = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (opened != nullptr && ! XTestQueryExtension (opened, &event, &error, &major, &minor))
        {
            XCloseDisplay (opened);
            opened = nullptr;
        }
        return opened;
    }();
    return d;
}
}

bool available() { return connection() != nullptr; }

void moveTo (int x, int y)
{
    if (auto* d = connection())
    {
        // Screen -1 means the screen the pointer is on; the flush sends the request now instead of
        // leaving it in Xlib's buffer.
        XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
        XFlush (d);
    }
}

void button (int number, bool down)
{
    if (auto* d = connection())
    {
        XTestFakeButtonEvent (d, (unsigned int) number, down ? True : False, CurrentTime);
        XFlush (d);
    }
}

void sync()
{
    if (auto* d = connection())
        XSync (d, False);
}
}
