#pragma once
// Pointer events through the X server's test extension: the server moves its real pointer and
// presses its real buttons, and every window sees the events as it would from a mouse.
namespace xinput
{
// False when there is no display or the server lacks the extension.
bool available();
void moveTo (int screenX, int screenY);
// 1 left, 2 middle, 3 right.
void button (int number, bool down);
// Returns once the server has handled every request sent so far.
void sync();
}
