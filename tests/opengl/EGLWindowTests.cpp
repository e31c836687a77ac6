// EGL contexts on the X11 platform display (Xvfb + Mesa): configuration, client version,
// swap interval, surface attributes, and two windows sharing one X connection.
#include <EGLWindow.h>
#include <gtest/gtest.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// A top-level X window with a child window that EGL draws into.
struct ChildWindow
{
    Display* display = nullptr;
    Window parent = 0, child = 0;

    // The child is mapped first, so it becomes viewable together with its parent; the final sync
    // makes sure the server has handled every request before the constructor returns.
    ChildWindow (Display* d, int w, int h) : display (d)
    {
        const int screen = DefaultScreen (d);
        // The parent is 20 pixels larger each way and the child starts at 10,10, so a 32 x 32
        // child sits in a 52 x 52 parent with a 10 pixel margin.
        parent = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) w + 20, (unsigned) h + 20, 0, 0, 0);
        child = XCreateSimpleWindow (d, parent, 10, 10, (unsigned) w, (unsigned) h, 0, 0, 0);
        XMapWindow (d, child);
        XMapWindow (d, parent);
        XSync (d, False);
    }
    ~ChildWindow()
    {
        // Destroying the parent also destroys its child. Tests declare the ChildWindow before the
        // EGLWindow, so the EGL side is torn down while its window still exists.
        XDestroyWindow (display, parent);
        XSync (display, False);
    }
};

class EGLWindowTest : public ::testing::Test
{
protected:
    // One connection for the whole suite: a bare X server resets, refusing connections for
    // a moment, whenever its last client leaves.
    static void SetUpTestSuite()
    {
        // The connection stays null both without DISPLAY and when opening fails; SetUp tells the
        // two apart, skipping for the first and failing for the second.
        if (std::getenv ("DISPLAY") != nullptr)
            connection = XOpenDisplay (nullptr);
    }
    static void TearDownTestSuite()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
        connection = nullptr;
    }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY: EGL window surfaces need an X server (CI runs Xvfb)";
        ASSERT_NE (connection, nullptr) << "cannot open DISPLAY " << std::getenv ("DISPLAY");
        display = connection;
    }

    // Clears the surface to a colour and reads the middle pixel back.
    static std::array<int, 4> clearAndRead (float r, float g, float b)
    {
        // Needs a current context and a surface larger than 16 pixels each way; 16,16 is the
        // middle of the 32 x 32 windows used here. Callers read before swap(), as a swap may leave
        // the back buffer undefined.
        glClearColor (r, g, b, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        unsigned char px[4] = {};
        glReadPixels (16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return { px[0], px[1], px[2], px[3] };
    }

    static inline Display* connection = nullptr;
    Display* display = nullptr;
};
}

TEST (EGLWindowAttributes, PostSubBufferOnlyWhenTheDisplayOffersIt)
{
    struct Case
    {
        const char* extensions;
        std::vector<EGLint> want;
    };
    // The name must match as a whole word: the last row holds it once with a suffix and once with
    // a prefix, and neither counts.
    const Case cases[] = {
        { nullptr, { EGL_NONE } },
        { "", { EGL_NONE } },
        { "EGL_KHR_image EGL_NV_post_sub_buffer EGL_EXT_other", { EGL_POST_SUB_BUFFER_SUPPORTED_NV, EGL_TRUE, EGL_NONE } },
        { "EGL_NV_post_sub_buffer", { EGL_POST_SUB_BUFFER_SUPPORTED_NV, EGL_TRUE, EGL_NONE } },
        { "EGL_NV_post_sub_buffer_v2 XEGL_NV_post_sub_buffer", { EGL_NONE } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EGLWindow::surfaceAttributes (c.extensions), c.want) << (c.extensions ? c.extensions : "(null)");
}

TEST (EGLWindowAttributes, NegativeSizesMeanNoPreference)
{
    // Alpha and stencil are the two -1 sizes, depth is 16, and the final true asks for a sample
    // buffer. The object is never initialised, so this needs no X server.
    EGLWindow w (64, 64, 8, 8, 8, -1, 16, -1, true);
    const auto a = w.configAttributes();
    auto valueOf = [&] (EGLint name) {
        // The list is name and value pairs closed by a lone EGL_NONE, so the bound i + 1 < size
        // stops before the terminator.
        for (size_t i = 0; i + 1 < a.size(); i += 2)
            if (a[i] == name)
                return a[i + 1];
        // EGL_DONT_CARE is itself -1, so a missing name needs a different answer.
        return (EGLint) -2;
    };
    EXPECT_EQ (valueOf (EGL_RED_SIZE), 8);
    EXPECT_EQ (valueOf (EGL_ALPHA_SIZE), EGL_DONT_CARE);
    EXPECT_EQ (valueOf (EGL_DEPTH_SIZE), 16);
    EXPECT_EQ (valueOf (EGL_STENCIL_SIZE), EGL_DONT_CARE);
    EXPECT_EQ (valueOf (EGL_SAMPLE_BUFFERS), 1);
    EXPECT_EQ (valueOf (EGL_RENDERABLE_TYPE), EGL_OPENGL_ES2_BIT);
    EXPECT_EQ (a.back(), EGL_NONE);
}

TEST (EGLWindowAttributes, SwapIntervalIsSetOnlyWhenItChanges)
{
    EGLWindow w (32, 32);
    // The -1 start differs from every interval requested here, so even the first request for 0
    // counts as a change.
    EXPECT_EQ (w.swapInterval, -1);
    EXPECT_TRUE (w.setSwapInterval (0));
    EXPECT_FALSE (w.setSwapInterval (0));
    EXPECT_TRUE (w.setSwapInterval (1));
    EXPECT_EQ (w.swapInterval, 1);
}

TEST_F (EGLWindowTest, MakesAnEs2ContextOnAChildWindow)
{
    ChildWindow win (display, 32, 32);
    EGLWindow egl (32, 32, 8, 8, 8, -1, 16, -1);
    // Set before any context exists: the value is kept and applied by initialise, which is why the
    // same request after the swap returns false.
    EXPECT_TRUE (egl.setSwapInterval (0));
    ASSERT_TRUE (egl.initialise (win.child, display));

    EXPECT_TRUE (egl.isCurrent());
    ASSERT_NE (egl.getContext(), EGL_NO_CONTEXT);
    EXPECT_EQ (eglGetCurrentContext(), egl.getContext());

    EGLint version = 0;
    eglQueryContext (egl.getDisplay(), egl.getContext(), EGL_CONTEXT_CLIENT_VERSION, &version);
    EXPECT_EQ (version, 2);
    const auto* glVersion = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    ASSERT_NE (glVersion, nullptr);
    EXPECT_EQ (std::strncmp (glVersion, "OpenGL ES", 9), 0) << glVersion;

    // After set-up the fields hold the chosen configuration's sizes.
    EXPECT_EQ (egl.redBits, 8);
    // EGL treats requested sizes as minimums, so the chosen configuration may have a deeper buffer
    // than the 16 bits asked for.
    EXPECT_GE (egl.depthBits, 16);
    EXPECT_GE (egl.stencilBits, 0);
    EXPECT_GE (egl.alphaBits, 0);
    // Starts at -1 so that a failed query cannot pass for a real depth.
    EGLint depth = -1;
    eglGetConfigAttrib (egl.getDisplay(), egl.config, EGL_DEPTH_SIZE, &depth);
    EXPECT_EQ (egl.depthBits, depth);

    // Channels of 0 and 1 convert exactly to 0 and 255, so no tolerance is needed.
    const auto px = clearAndRead (1.0f, 0.0f, 1.0f);
    EXPECT_EQ (px[0], 255);
    EXPECT_EQ (px[1], 0);
    EXPECT_EQ (px[2], 255);
    egl.swap();
    // eglGetError covers only the latest EGL call on this thread, so it is checked straight after
    // the call of interest.
    EXPECT_EQ (eglGetError(), EGL_SUCCESS);
    EXPECT_FALSE (egl.setSwapInterval (0)) << "interval 0 was applied by initialise";
    EXPECT_TRUE (egl.setSwapInterval (1));
    EXPECT_EQ (eglGetError(), EGL_SUCCESS);

    egl.destroy();
    EXPECT_EQ (egl.getContext(), EGL_NO_CONTEXT);
    EXPECT_EQ (egl.getDisplay(), EGL_NO_DISPLAY);
    EXPECT_FALSE (egl.isCurrent());
}

TEST_F (EGLWindowTest, ABadWindowFailsAndLeavesNothingOpen)
{
    EGLWindow egl (32, 32);
    // Window 0 is no valid X window, so set-up must fail and undo whatever it had already opened,
    // leaving all three handles empty.
    EXPECT_FALSE (egl.initialise (0, display));
    EXPECT_EQ (egl.getDisplay(), EGL_NO_DISPLAY);
    EXPECT_EQ (egl.getSurface(), EGL_NO_SURFACE);
    EXPECT_EQ (egl.getContext(), EGL_NO_CONTEXT);
    EXPECT_FALSE (egl.isCurrent());
}

TEST_F (EGLWindowTest, ClosingOneWindowKeepsTheOthersOnTheSameConnection)
{
    ChildWindow a (display, 32, 32), b (display, 32, 32);
    // Held by pointer so that it can be destroyed in mid-test while second lives on.
    auto first = std::make_unique<EGLWindow> (32, 32, 8, 8, 8);
    EGLWindow second (32, 32, 8, 8, 8);
    ASSERT_TRUE (first->initialise (a.child, display));
    ASSERT_TRUE (second.initialise (b.child, display));
    // Because the EGL display is shared, terminating it for one window would also take away the
    // other's context.
    EXPECT_EQ (first->getDisplay(), second.getDisplay()) << "one X connection, one EGL display";

    // Second is current on this thread; closing the first must neither unbind nor end it.
    first.reset();
    // Checked before makeCurrent, which would otherwise hide a context that had been unbound.
    EXPECT_EQ (eglGetCurrentContext(), second.getContext());
    ASSERT_TRUE (second.makeCurrent());
    const auto px = clearAndRead (0.0f, 1.0f, 0.0f);
    EXPECT_EQ (px[1], 255);
    EXPECT_EQ (px[0], 0);
    second.swap();
    EXPECT_EQ (eglGetError(), EGL_SUCCESS);
}
