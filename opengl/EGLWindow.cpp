/*
 * Binds an OpenGL ES context to a native window through EGL and takes it down without disturbing
 * other windows on the same display. initialise opens the display, adds itself to a use count
 * guarded by one lock, then picks a config, creates surface and context and binds them to the
 * calling thread; each step needs the handles made before it. Once the display is counted, a
 * failing step goes through fail to destroy, which releases whatever exists so far and terminates
 * the display when nobody else uses it.
 */
#include "EGLWindow.h"
#include <cassert>
#include <cstring>
#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
 #include <dlfcn.h>
 #include <link.h>
#endif

namespace
{
// Every EGLWindow on one X connection gets the same EGLDisplay, and eglTerminate ends all
// contexts on it at once; the display is terminated only when its last window goes.
std::mutex displayLock;
// Callers hold displayLock for as long as they use the returned map.
std::map<EGLDisplay, int>& displayUsers()
{
    static std::map<EGLDisplay, int> users;
    return users;
}

void retainDisplay (EGLDisplay d)
{
    std::lock_guard<std::mutex> l (displayLock);
    ++displayUsers()[d];
}

// True when the caller was the display's last user.
bool releaseDisplay (EGLDisplay d)
{
    std::lock_guard<std::mutex> l (displayLock);
    // With two windows the first release takes the count from 2 to 1 and gives false; the second
    // takes it to 0, erases the entry and gives true. A display without an entry gives false, so
    // it is not terminated.
    auto& users = displayUsers();
    auto it = users.find (d);
    if (it == users.end())
        return false;
    if (--it->second > 0)
        return false;
    users.erase (it);
    return true;
}

bool hasExtension (const char* extensions, const char* name)
{
    if (extensions == nullptr)
        return false;
    const size_t length = std::strlen (name);
    // Only whole names count. Looking for "EGL_KHR_image" in "EGL_KHR_image_base EGL_KHR_image",
    // the first hit is followed by '_' and rejected, and the search goes on one character later to
    // the second.
    for (const char* p = std::strstr (extensions, name); p != nullptr; p = std::strstr (p + 1, name))
        if ((p == extensions || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

#if defined(__SANITIZE_ADDRESS__)
// eglTerminate of the last display unloads the driver that eglInitialize loaded, before the
// leak check at the exit runs; the check then cannot say whose the driver's allocations are,
// and the suppression that names the driver does not match them. In sanitizer builds the
// driver stays loaded to the end, as on the framework's GLX path.
void keepDriverLoaded()
{
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void*)
    {
        // RTLD_NOLOAD loads nothing new; it finds the library already in memory, and RTLD_NODELETE
        // then pins it there.
        if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/dri/") != nullptr)
            dlopen (info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
    }, nullptr);
}
#endif

EGLint sizeOrDontCare (std::int32_t bits)
{
    return bits < 0 ? EGL_DONT_CARE : (EGLint) bits;
}
}

EGLWindow::EGLWindow (int w, int h, int r, int g, int b, int a, int depth, int stencil, bool ms)
    : width (w), height (h), redBits (r), greenBits (g), blueBits (b), alphaBits (a), depthBits (depth),
      stencilBits (stencil), multisample (ms)
{
}

EGLWindow::~EGLWindow()
{
    destroy();
}

std::vector<EGLint> EGLWindow::configAttributes() const
{
    return { EGL_RED_SIZE,      sizeOrDontCare (redBits),
             EGL_GREEN_SIZE,    sizeOrDontCare (greenBits),
             EGL_BLUE_SIZE,     sizeOrDontCare (blueBits),
             EGL_ALPHA_SIZE,    sizeOrDontCare (alphaBits),
             EGL_DEPTH_SIZE,    sizeOrDontCare (depthBits),
             EGL_STENCIL_SIZE,  sizeOrDontCare (stencilBits),
             EGL_SAMPLE_BUFFERS, multisample ? 1 : 0,
             EGL_SURFACE_TYPE,  EGL_WINDOW_BIT,
             EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
             EGL_NONE };
}

std::vector<EGLint> EGLWindow::surfaceAttributes (const char* extensions)
{
    std::vector<EGLint> attributes;
    if (hasExtension (extensions, "EGL_NV_post_sub_buffer"))
    {
        attributes.push_back (EGL_POST_SUB_BUFFER_SUPPORTED_NV);
        attributes.push_back (EGL_TRUE);
    }
    // EGL reads name and value pairs up to EGL_NONE, so the list needs this end mark even when it
    // is otherwise empty.
    attributes.push_back (EGL_NONE);
    return attributes;
}

bool EGLWindow::fail()
{
    destroy();
    return false;
}

bool EGLWindow::initialise (std::uintptr_t nativeWindow, void* nativeDisplay)
{
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC> (eglGetProcAddress ("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return false;

    const EGLint displayAttributes[] = { EGL_NONE };
    display = getPlatformDisplay ((EGLenum) platformType, nativeDisplay, displayAttributes);
    if (display == EGL_NO_DISPLAY)
        return false;

    if (eglInitialize (display, nullptr, nullptr) != EGL_TRUE)
    {
        // No use has been counted yet. Were the handle kept, destroy would release a use that
        // belongs to another window on this display.
        display = EGL_NO_DISPLAY;
        return false;
    }
    // From here on a failure has to leave through fail, so that this use is given back.
    retainDisplay (display);
#if defined(__SANITIZE_ADDRESS__)
    keepDriverLoaded();
#endif

    eglBindAPI (EGL_OPENGL_ES_API);
    if (eglGetError() != EGL_SUCCESS)
        return fail();

    const auto wanted = configAttributes();
    EGLint found = 0;
    // A search without a match still returns EGL_TRUE, with found at 0, so both are checked.
    if (eglChooseConfig (display, wanted.data(), &config, 1, &found) != EGL_TRUE || found != 1)
        return fail();

    // The sizes of the chosen config replace the requested ones: a depthBits of -1 may become 24.
    // A later initialise on this object then asks for these sizes.
    const std::pair<EGLint, std::int32_t*> sizes[] = { { EGL_RED_SIZE, &redBits },     { EGL_GREEN_SIZE, &greenBits },
                                                       { EGL_BLUE_SIZE, &blueBits },   { EGL_ALPHA_SIZE, &alphaBits },
                                                       { EGL_DEPTH_SIZE, &depthBits }, { EGL_STENCIL_SIZE, &stencilBits } };
    for (auto [attribute, field] : sizes)
    {
        EGLint value = 0;
        eglGetConfigAttrib (display, config, attribute, &value);
        *field = value;
    }

    const auto surfaceAttribs = surfaceAttributes (eglQueryString (display, EGL_EXTENSIONS));
    surface = eglCreateWindowSurface (display, config, (EGLNativeWindowType) nativeWindow, surfaceAttribs.data());
    if (eglGetError() != EGL_SUCCESS)
        return fail();
    assert (surface != EGL_NO_SURFACE);

    const EGLint contextAttributes[] = { EGL_CONTEXT_CLIENT_VERSION, clientVersion, EGL_NONE };
    context = eglCreateContext (display, config, EGL_NO_CONTEXT, contextAttributes);
    if (eglGetError() != EGL_SUCCESS)
        return fail();

    eglMakeCurrent (display, surface, surface, context);
    if (eglGetError() != EGL_SUCCESS)
        return fail();

    current = true;
    // An interval set before the display was open is applied now; EGL applies it to the surface
    // bound to the current context, so this has to follow eglMakeCurrent. -1 means none was set.
    if (swapInterval != -1)
        eglSwapInterval (display, swapInterval);
    return true;
}

void EGLWindow::destroy()
{
    // A surface or context cannot be released without its display, so neither may outlive the
    // handle.
    assert (display != EGL_NO_DISPLAY || (surface == EGL_NO_SURFACE && context == EGL_NO_CONTEXT));

    if (display != EGL_NO_DISPLAY)
    {
        // Only this window's own binding is given up; another window's current context
        // on this thread stays current.
        if (eglGetCurrentContext() == context && context != EGL_NO_CONTEXT)
            eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface (display, surface);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext (display, context);
        if (releaseDisplay (display))
        {
            // EGL keeps a context that is still current alive past eglTerminate, so the thread
            // lets go of its binding first.
            eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglTerminate (display);
        }
    }

    // With the handles cleared, a second call does nothing, as when the destructor runs after
    // fail.
    surface = EGL_NO_SURFACE;
    context = EGL_NO_CONTEXT;
    display = EGL_NO_DISPLAY;
    config = nullptr;
    current = false;
}

bool EGLWindow::makeCurrent()
{
    eglMakeCurrent (display, surface, surface, context);
    if (eglGetError() != EGL_SUCCESS)
        return false;
    current = true;
    return true;
}

void EGLWindow::swap()
{
    eglSwapBuffers (display, surface);
}

bool EGLWindow::setSwapInterval (int n)
{
    if (n == swapInterval)
        return false;
    // EGL changes the interval for the context current on the calling thread, so with an open
    // display this window's context should be current there.
    if (display != EGL_NO_DISPLAY)
        eglSwapInterval (display, n);
    swapInterval = n;
    return true;
}
