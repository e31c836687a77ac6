/*
 * Sends pointer and keyboard input to the X server over one connection, opened on first use and
 * shared by all the functions. Each function asks connection() for it and does nothing, or reports
 * false, when there is none, so callers need no check before every call. Most functions only flush
 * their requests, so a caller that must know they were handled calls sync() afterwards. forget()
 * drops the connection and lets the next call open another. The shared state has no lock, so calls
 * belong on one thread at a time.
 */
#include "XInputEvents.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace xinput
{
namespace
{
Display* opened = nullptr;
// Set by the first attempt whether it worked or not, so a missing display costs one try and not
// one per call.
bool tried = false;

Display* connection()
{
    if (! tried)
    {
        tried = true;
        opened = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        // A server without the test extension counts as no display at all, even for calls that use
        // plain Xlib requests.
        if (opened != nullptr && ! XTestQueryExtension (opened, &event, &error, &major, &minor))
        {
            XCloseDisplay (opened);
            opened = nullptr;
        }
    }
    return opened;
}
}

void forget()
{
    if (opened != nullptr)
        XCloseDisplay (opened);
    opened = nullptr;
    tried = false;
}

bool available() { return connection() != nullptr; }

void moveTo (int x, int y)
{
    if (auto* d = connection())
    {
        // Screen -1 means the screen the pointer is on now.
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

void grabPointer (bool take)
{
    if (auto* d = connection())
    {
        if (take)
            XGrabPointer (d, DefaultRootWindow (d), False, PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                          None, None, CurrentTime);
        else
            XUngrabPointer (d, CurrentTime);
        // Waits for the server, so the grab is taken or released before the caller goes on.
        XSync (d, False);
    }
}

void key (const char* keysymName)
{
    auto* d = connection();
    const auto keysym = XStringToKeysym (keysymName);
    // An unknown name or a symbol no key carries gives code 0, and then nothing is pressed.
    const auto code = d != nullptr && keysym != NoSymbol ? XKeysymToKeycode (d, keysym) : 0;
    if (code == 0)
        return;
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    XFlush (d);
}

void type (const std::string& text)
{
    auto* d = connection();
    if (d == nullptr)
        return;
    const auto shift = XKeysymToKeycode (d, XK_Shift_L);
    for (const char c : text)
    {
        // Latin-1 characters are their own keysyms.
        const auto keysym = (KeySym) (unsigned char) c;
        const auto code = XKeysymToKeycode (d, keysym);
        if (code == 0)
            continue;
        int perCode = 0;
        KeySym* levels = XGetKeyboardMapping (d, code, 1, &perCode);
        // Level 0 is what the key gives without Shift. On a US layout ':' shares its key with ';',
        // so level 0 differs and Shift is held; 'a' matches and goes alone.
        const bool shifted = levels != nullptr && perCode > 0 && levels[0] != keysym;
        if (levels != nullptr)
            XFree (levels);
        if (shifted)
            XTestFakeKeyEvent (d, shift, True, CurrentTime);
        XTestFakeKeyEvent (d, code, True, CurrentTime);
        XTestFakeKeyEvent (d, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent (d, shift, False, CurrentTime);
        XFlush (d);
    }
}

void focusAway()
{
    if (auto* d = connection())
    {
        XSetInputFocus (d, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush (d);
    }
}

void wake (unsigned long window)
{
    auto* d = connection();
    if (d == nullptr || window == 0)
        return;
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window) window;
    e.xclient.message_type = XInternAtom (d, "BT_TEST_WAKE", False);
    e.xclient.format = 32;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    XSendEvent (d, (Window) window, False, NoEventMask, &e);
    XFlush (d);
}

void sync()
{
    if (auto* d = connection())
        XSync (d, False);
}
}
