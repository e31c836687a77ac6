#pragma once
#ifndef EGL_NO_X11
 #define EGL_NO_X11 1   // keep Xlib's macros out of every file that includes this
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdint>
#include <string>
#include <vector>

// An OpenGL ES 2 context with a window surface on one native X11 window, made through
// EGL's X11 platform display. One per GL view; the owner creates and places the window.
class EGLWindow
{
public:
    EGLWindow (int width, int height, int redBits = -1, int greenBits = -1, int blueBits = -1,
               int alphaBits = -1, int depthBits = -1, int stencilBits = -1, bool multisample = false);
    ~EGLWindow();

    // nativeWindow: the X window id; nativeDisplay: the Xlib Display* it lives on.
    bool initialise (std::uintptr_t nativeWindow, void* nativeDisplay);
    void destroy();
    bool makeCurrent();
    void swap();
    // False when n is the interval already set; applied at once when a display is open,
    // otherwise by initialise.
    bool setSwapInterval (int n);

    bool isCurrent() const { return current; }
    EGLContext getContext() const { return context; }
    EGLDisplay getDisplay() const { return display; }
    EGLSurface getSurface() const { return surface; }

    // Surface attributes for a display with these extensions: post-sub-buffer when the
    // display offers it.
    static std::vector<EGLint> surfaceAttributes (const char* extensions);
    // Frame-buffer configuration wanted: the six sizes (negative = no preference), sample
    // buffers, an ES 2 renderable window config.
    std::vector<EGLint> configAttributes() const;

    EGLConfig config = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    bool current = false;
    std::int32_t clientVersion = 2;
    std::int32_t platformType = EGL_PLATFORM_X11_KHR;
    std::int32_t width, height;
    std::int32_t redBits, greenBits, blueBits, alphaBits, depthBits, stencilBits;
    bool multisample;
    std::int32_t swapInterval = -1;

private:
    bool fail();

    EGLWindow (const EGLWindow&) = delete;
    EGLWindow& operator= (const EGLWindow&) = delete;
};
