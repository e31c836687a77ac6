#pragma once

namespace vcrappfixtures
{
// The framework only looks the window-manager atoms up; a bare X server without a window
// manager has none, so they are made here before a test opens windows. The connection stays
// open meanwhile: a server without clients forgets its atoms.
class WindowAtoms
{
public:
    WindowAtoms();
    ~WindowAtoms();
    WindowAtoms(const WindowAtoms&) = delete;
    WindowAtoms& operator=(const WindowAtoms&) = delete;

private:
    void* display = nullptr;
};
}
