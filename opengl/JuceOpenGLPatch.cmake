# juce_static builds juce_opengl from a copy of the installed module with the project's
# patch applied (video-texture drawing in the GL renderer). The copy is refreshed at every
# configure; files whose content did not change keep their time stamps, so an unchanged
# patch rebuilds nothing.
set(BT_JUCE_OPENGL_PATCH ${CMAKE_CURRENT_LIST_DIR}/juce_opengl.patch)
set(BT_JUCE_PATCHED_DIR ${CMAKE_BINARY_DIR}/juce-patched)
set(_bt_patch_work ${CMAKE_BINARY_DIR}/juce-patched-work)

file(REMOVE_RECURSE ${_bt_patch_work})
file(COPY ${JUCE_MODULES_DIR}/juce_opengl DESTINATION ${_bt_patch_work})
execute_process(
  COMMAND patch -p1 --forward --batch --silent -i ${BT_JUCE_OPENGL_PATCH}
  WORKING_DIRECTORY ${_bt_patch_work}
  RESULT_VARIABLE _bt_patch_rc
  OUTPUT_VARIABLE _bt_patch_out
  ERROR_VARIABLE _bt_patch_out)
if(NOT _bt_patch_rc EQUAL 0)
  message(FATAL_ERROR "juce_opengl.patch does not apply to ${JUCE_MODULES_DIR}/juce_opengl:\n${_bt_patch_out}")
endif()
file(GLOB_RECURSE _bt_patched_files RELATIVE ${_bt_patch_work} ${_bt_patch_work}/*)
foreach(f IN LISTS _bt_patched_files)
  get_filename_component(_bt_dir ${BT_JUCE_PATCHED_DIR}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${_bt_dir})
  file(COPY_FILE ${_bt_patch_work}/${f} ${BT_JUCE_PATCHED_DIR}/${f} ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE ${_bt_patch_work})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BT_JUCE_OPENGL_PATCH})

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
