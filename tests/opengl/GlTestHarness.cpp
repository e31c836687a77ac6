#include "GlTestHarness.h"
#include <X11/Xlib.h>

namespace gltest
{
// A bare X server without a window manager has never made the window-manager atoms that
// the framework only looks up; make them so its property requests do not fail. The
// connection stays open: a bare server forgets its atoms when its last client leaves.
std::shared_ptr<void> internWindowManagerAtoms()
{
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return {};
    for (const char* name : { "_NET_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS", "_NET_WM_PID",
                              "_NET_WM_PING", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_ICON", "_NET_WM_NAME",
                              "UTF8_STRING", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE",
                              "WM_CHANGE_STATE", "_XEMBED", "_XEMBED_INFO", "XdndAware", "XdndTypeList",
                              "XdndActionCopy", "XdndActionList", "CLIPBOARD", "TARGETS" })
        XInternAtom (d, name, False);
    XSync (d, False);
    return std::shared_ptr<void> (d, [] (void* p) { XCloseDisplay (static_cast<Display*> (p)); });
}
}
