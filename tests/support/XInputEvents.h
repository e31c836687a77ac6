#pragma once
// Pointer events through the X server's test extension: the server moves its real pointer and
// presses its real buttons, and every window sees the events as it would from a mouse.
#include <string>

namespace xinput
{
// False when there is no display or the server lacks the extension.
bool available();
void moveTo (int screenX, int screenY);
// 1 left, 2 middle, 3 right.
void button (int number, bool down);
// A key by its X name ("Down", "Return", "Escape", "a"): pressed, then let go.
void key (const char* keysymName);
// Types the text key by key, with Shift held for the characters that need it (':' and the like).
void type (const std::string& text);
// Takes the keyboard focus off every window, as another program that takes it does.
void focusAway();
// Takes the pointer for this program, or gives it back, as a window manager moving a window or
// another program's open menu does: the window the pointer was in hears only that it left for a
// grab, and once it is given back elsewhere, nothing more.
void grabPointer (bool take);
// Sends the window a client message nobody acts on. The framework reads its X connection only
// when the socket has bytes: events that one of its own requests read in along with a reply
// wait in the library's queue until something else arrives, and this makes something arrive.
void wake (unsigned long window);
// Closes the connection while its server still runs (an X server of a test's own about to end);
// the next call opens one to $DISPLAY.
void forget();
// Returns once the server has handled every request sent so far.
void sync();
}
