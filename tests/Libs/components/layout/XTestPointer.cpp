/*
 * Opens its own X connection and injects pointer motion and button 1 events into the server; ok
 * must have returned true before moveTo or button, which use the display unchecked.
 */
#include "XTestPointer.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

struct XTestPointer::Connection
{
    Display* display = nullptr;
};

XTestPointer::XTestPointer() : connection(std::make_unique<Connection>())
{
    connection->display = XOpenDisplay(nullptr);
}

XTestPointer::~XTestPointer()
{
    if (connection->display != nullptr)
        XCloseDisplay(connection->display);
}

bool XTestPointer::ok() const
{
    int event, error, major, minor;
    return connection->display != nullptr && XTestQueryExtension(connection->display, &event, &error, &major, &minor);
}

void XTestPointer::moveTo(int x, int y)
{
    XTestFakeMotionEvent(connection->display, -1, x, y, 0);
    // Xlib buffers requests; without the flush the event could wait unsent.
    XFlush(connection->display);
}

void XTestPointer::button(bool down)
{
    XTestFakeButtonEvent(connection->display, 1, down ? True : False, 0);
    XFlush(connection->display);
}
