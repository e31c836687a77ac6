/*
 * Creates a fixed list of window-manager, drag-and-drop and clipboard atoms over an X connection
 * that is held from construction to destruction.
 */
#include "WindowAtoms.h"
#include <X11/Xlib.h>
#include <cstdlib>
#include <initializer_list>

namespace vcrappfixtures
{
WindowAtoms::WindowAtoms()
{
    // The connection is null when DISPLAY is unset or the server cannot be reached. The
    // constructor then creates nothing, and the destructor has nothing to close.
    Display* x = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
    display = x;
    if (x == nullptr)
        return;
    // The False argument (only_if_exists) makes the server create a missing atom instead of
    // answering None.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "XdndAware", "XdndEnter", "XdndLeave",
                              "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList",
                              "XdndActionList", "XdndActionCopy", "XdndActionPrivate", "XdndActionDescription",
                              "_XEMBED", "_XEMBED_INFO", "XdndActionMove", "XdndActionLink", "XdndActionAsk",
                              "CLIPBOARD", "TARGETS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                              "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_ICON",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL" })
        XInternAtom(x, name, False);
    // Waits until the server has handled all requests, so the atoms exist when the constructor
    // returns.
    XSync(x, False);
}

WindowAtoms::~WindowAtoms()
{
    if (display != nullptr)
        XCloseDisplay((Display*) display);
}

}
