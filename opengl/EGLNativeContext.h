// The OpenGLContext's native context on X11 when juce_opengl is built for GL ES: an
// EGLWindow on a child X window placed over the component. Included by the patched
// juce_opengl.cpp inside its own build, in place of the GLX context.
#pragma once
#include "EGLWindow.h"

namespace juce
{
// Defined juce_linux_Windowing.cpp
void juce_LinuxAddRepaintListener (ComponentPeer*, Component* dummy);
void juce_LinuxRemoveRepaintListener (ComponentPeer*, Component* dummy);

class EGLPeerListener : private ComponentMovementWatcher
{
public:
    EGLPeerListener (Component& comp, Window embeddedWindow)
        : ComponentMovementWatcher (&comp), window (embeddedWindow), association (comp.getPeer(), window) {}

private:
    using ComponentMovementWatcher::componentMovedOrResized, ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}

    void componentPeerChanged() override
    {
        // The old association must go before the new one is made.
        association = {};
        if (auto* comp = getComponent())
            association = ScopedWindowAssociation (comp->getPeer(), window);
    }

    Window window {};
    ScopedWindowAssociation association;
};

class OpenGLContext::NativeContext
{
private:
    struct DummyComponent : public Component
    {
        explicit DummyComponent (OpenGLContext::NativeContext& nativeParentContext) : native (nativeParentContext) {}

        void handleCommandMessage (int commandId) override
        {
            if (commandId == 0)
                native.triggerRepaint();
        }

        OpenGLContext::NativeContext& native;
    };

public:
    // The share context, multisampling flag and version are not used: every context is a
    // plain ES 2 context.
    NativeContext (Component& comp, const OpenGLPixelFormat& pixelFormat, void*, bool, OpenGLVersion)
        : component (comp), dummy (*this)
    {
        display = XWindowSystem::getInstance()->getDisplay();
        auto* peer = component.getPeer();
        if (display == nullptr || peer == nullptr)
            return;

        XWindowSystemUtilities::ScopedXLock xLock;
        auto* x = X11Symbols::getInstance();

        auto glBounds = component.getTopLevelComponent()->getLocalArea (&component, component.getLocalBounds());
        glBounds = Desktop::getInstance().getDisplays().logicalToPhysical (glBounds);

        // The child selects no pointer events, so clicks go on to the component's window.
        XSetWindowAttributes swa {};
        swa.border_pixel = 0;
        swa.event_mask = embeddedWindowEventMask;
        embeddedWindow = x->xCreateWindow (display, (Window) peer->getNativeHandle(), glBounds.getX(), glBounds.getY(),
                                           (unsigned int) jmax (1, glBounds.getWidth()),
                                           (unsigned int) jmax (1, glBounds.getHeight()), 0, CopyFromParent,
                                           InputOutput, (Visual*) CopyFromParent, CWBorderPixel | CWEventMask, &swa);
        peerListener.emplace (component, embeddedWindow);
        x->xMapWindow (display, embeddedWindow);
        x->xSync (display, False);

        egl = std::make_unique<EGLWindow> (component.getWidth(), component.getHeight(), pixelFormat.redBits,
                                           pixelFormat.greenBits, pixelFormat.blueBits, pixelFormat.alphaBits,
                                           pixelFormat.depthBufferBits, pixelFormat.stencilBufferBits);
        egl->setSwapInterval (0);

        if (egl->initialise ((std::uintptr_t) embeddedWindow, display))
        {
            // Set-up made the context current here, on the message thread; the render
            // thread can only take it once this thread has let it go.
            eglMakeCurrent (egl->getDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            component.getTopLevelComponent()->repaint();
            component.repaint();
        }
        else
        {
            egl.reset();
        }

        juce_LinuxAddRepaintListener (peer, &dummy);
        repaintPeer = peer;
        repaintPeerId = peer->getUniqueID();
    }

    ~NativeContext()
    {
        egl.reset();

        // By now the component may have left the window the context was made on (taken out of
        // its parent, or its window made again): the repaint listener and the child window go
        // from the peer they were added to while it lives. A peer that is gone took its child
        // windows with it.
        auto* peer = livingRepaintPeer();
        if (peer != nullptr)
            juce_LinuxRemoveRepaintListener (peer, &dummy);

        peerListener.reset();
        if (embeddedWindow != 0 && peer != nullptr)
        {
            XWindowSystemUtilities::ScopedXLock xLock;
            auto* x = X11Symbols::getInstance();
            x->xUnmapWindow (display, embeddedWindow);
            x->xDestroyWindow (display, embeddedWindow);
            x->xSync (display, False);

            XEvent event;
            while (x->xCheckWindowEvent (display, embeddedWindow, embeddedWindowEventMask, &event) == True)
            {
            }
        }
    }

    InitResult initialiseOnRenderThread (OpenGLContext& c)
    {
        if (egl == nullptr)
            return InitResult::fatal;

        if (! c.makeActive())
            return InitResult::fatal;

        context = &c;
        return InitResult::success;
    }

    void shutdownOnRenderThread()
    {
        context = nullptr;
        deactivateCurrentContext();
    }

    bool makeActive() const noexcept
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        return egl != nullptr && egl->makeCurrent();
    }

    // Current on the calling thread, which is what the framework asks.
    bool isActive() const noexcept
    {
        return egl != nullptr && egl->isCurrent() && eglGetCurrentContext() == egl->getContext();
    }

    static void deactivateCurrentContext()
    {
        const auto current = eglGetCurrentDisplay();
        if (current != EGL_NO_DISPLAY)
        {
            XWindowSystemUtilities::ScopedXLock xLock;
            eglMakeCurrent (current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
    }

    void swapBuffers()
    {
        if (egl != nullptr)
        {
            XWindowSystemUtilities::ScopedXLock xLock;
            egl->swap();
        }
    }

    void updateWindowPosition (Rectangle<int> newBounds)
    {
        if (embeddedWindow == 0)
            return;
        const auto physical = Desktop::getInstance().getDisplays().logicalToPhysical (newBounds);
        XWindowSystemUtilities::ScopedXLock xLock;
        X11Symbols::getInstance()->xMoveResizeWindow (display, embeddedWindow, physical.getX(), physical.getY(),
                                                      (unsigned int) jmax (1, physical.getWidth()),
                                                      (unsigned int) jmax (1, physical.getHeight()));
    }

    bool setSwapInterval (int numFramesPerSwap)
    {
        if (egl == nullptr)
            return false;
        egl->setSwapInterval (numFramesPerSwap);
        return true;
    }

    int getSwapInterval() const { return egl != nullptr ? egl->swapInterval : 0; }
    bool createdOk() const noexcept { return egl != nullptr; }
    void* getRawContext() const noexcept { return egl != nullptr ? egl->getContext() : nullptr; }
    GLuint getFrameBufferID() const noexcept { return 0; }

    void triggerRepaint()
    {
        if (context != nullptr)
            context->triggerRepaint();
    }

    struct Locker
    {
        explicit Locker (NativeContext& ctx) : lock (ctx.mutex) {}
        const ScopedLock lock;
    };

private:
    static constexpr int embeddedWindowEventMask = ExposureMask | StructureNotifyMask;

    CriticalSection mutex;
    Component& component;
    ::Display* display = nullptr;
    Window embeddedWindow = {};
    ComponentPeer* repaintPeer = nullptr;
    uint32 repaintPeerId = 0;

    ComponentPeer* livingRepaintPeer() const
    {
        if (repaintPeer == nullptr || ! ComponentPeer::isValidPeer (repaintPeer) || repaintPeer->getUniqueID() != repaintPeerId)
            return nullptr;
        return repaintPeer;
    }
    std::optional<EGLPeerListener> peerListener;
    std::unique_ptr<EGLWindow> egl;
    OpenGLContext* context = nullptr;
    DummyComponent dummy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeContext)
};

bool OpenGLHelpers::isContextActive()
{
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}
}
