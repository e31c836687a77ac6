// The framework's OpenGLContext on the EGL native context (built only with BT_OPENGL_EGL): a
// GL ES context on a child window of the component's window, current on the render thread.
#include "GlTestHarness.h"
#include <EGLWindow.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

#if ! BT_OPENGL_EGL
#error "the EGL native context exists only in a build with BT_OPENGL_EGL"
#endif

using namespace juce::gl;

TEST (EGLNativeContext, OpenGLContextRendersThroughAnEs2ContextOnAChildWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no DISPLAY: GL contexts need an X server (CI runs Xvfb)";
    // Locals are destroyed in reverse order, so the window goes first, then the framework, and the
    // atoms last.
    auto atoms = gltest::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    gltest::GlWindow window;

    // The starting values fail the checks below if the lambda leaves them unset: red at -1 can
    // never equal a byte read back.
    juce::String version;
    void* current = nullptr;
    void* raw = nullptr;
    int red = -1;
    ASSERT_TRUE (window.run ([&] {
        version = juce::String ((const char*) glGetString (GL_VERSION));
        current = eglGetCurrentContext();
        raw = window.context.getRawContext();
        // Local to the lambda, so it is destroyed before the lambda returns, while the context it
        // belongs to is still current.
        juce::OpenGLFrameBuffer fb;
        fb.initialise (window.context, 8, 8);
        fb.clear (juce::Colours::red);
        std::vector<juce::uint8> px (8 * 8 * 4);
        // glReadPixels reads the bound framebuffer, so without this the pixels would not come from
        // the one just cleared.
        fb.makeCurrentRenderingTarget();
        glReadPixels (0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        fb.releaseAsRenderingTarget();
        red = px[0];
    })) << "the EGL context did not render";

    EXPECT_TRUE (version.startsWith ("OpenGL ES")) << version;
    EXPECT_NE (raw, nullptr);
    // Two null pointers would also compare equal; the check on raw above rules that out.
    EXPECT_EQ (current, raw) << "the context's own EGL context is current on the render thread";
    EXPECT_EQ (red, 255);
    EXPECT_FALSE (window.context.isActive()) << "not current on the message thread";
}
