# juce_static builds juce_opengl from a copy of the installed module with the project's
# patch applied (video-texture drawing in the GL renderer).
set(BT_JUCE_PATCHED_DIR ${CMAKE_BINARY_DIR}/juce-patched)
bt_patch_juce_module(juce_opengl ${CMAKE_CURRENT_LIST_DIR}/juce_opengl.patch ${BT_JUCE_PATCHED_DIR})

# What juce_add_module would give the module: its source, its flag, its library. The
# patched folder comes first so <juce_opengl/...> finds the copy.
target_sources(juce_static PRIVATE ${BT_JUCE_PATCHED_DIR}/juce_opengl/juce_opengl.cpp)
target_include_directories(juce_static BEFORE PRIVATE ${BT_JUCE_PATCHED_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(juce_static PRIVATE JUCE_MODULE_AVAILABLE_juce_opengl=1)

# With BT_OPENGL_EGL the module is built for GL ES and OpenGLContext makes its contexts
# through EGL's X11 platform (EGLNativeContext.h); otherwise it keeps JUCE's GLX context.
option(BT_OPENGL_EGL "OpenGL contexts through EGL and GL ES 2 on X11" OFF)
if(BT_OPENGL_EGL)
  target_compile_definitions(juce_static PUBLIC BT_OPENGL_EGL=1)
  target_sources(juce_static PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EGLWindow.cpp)
  target_link_libraries(juce_static PUBLIC PkgConfig::EGL X11)
else()
  target_link_libraries(juce_static PUBLIC GL)
endif()
