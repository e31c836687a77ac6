# JUCE's modules are compiled once into one static library, juce_static, that every
# program and test links. Debian's JUCE uses the system's codecs, linked here.
find_package(JUCE CONFIG REQUIRED)
pkg_check_modules(JUCE_CODECS REQUIRED IMPORTED_TARGET
  vorbis vorbisenc vorbisfile ogg flac libpng libjpeg zlib)

set(BT_JUCE_MODULES juce_core juce_events juce_data_structures)
if(NOT BT_FORMAT_ONLY)
  list(APPEND BT_JUCE_MODULES juce_graphics juce_gui_basics juce_gui_extra
       juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_utils
       juce_cryptography)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/JucePatch.cmake)
# juce_core comes from a patched copy too: a var holding a double or a text converts to an
# integer held to the range, where the installed module's conversion is undefined past it
# (numbers in files and replies can be anything).
bt_patch_juce_module(juce_core ${CMAKE_CURRENT_LIST_DIR}/juce_core.patch ${CMAKE_BINARY_DIR}/juce-patched)
set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES ${CMAKE_BINARY_DIR}/juce-patched/juce_core/juce_core.cpp)

add_library(juce_static STATIC)
foreach(m IN LISTS BT_JUCE_MODULES)
  target_link_libraries(juce_static PRIVATE juce::${m})
endforeach()
if(NOT BT_FORMAT_ONLY)
  # juce_opengl comes from a patched copy of the installed module.
  include(${CMAKE_SOURCE_DIR}/opengl/JuceOpenGLPatch.cmake)
endif()
target_link_libraries(juce_static
  PUBLIC PkgConfig::JUCE_CODECS Threads::Threads ${CMAKE_DL_LIBS}
  PRIVATE juce::juce_recommended_config_flags)
target_compile_definitions(juce_static PUBLIC
  JUCE_STANDALONE_APPLICATION=1
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_USE_XRANDR=1
  JUCE_USE_XINERAMA=1
  JUCE_USE_XCURSOR=1
  JUCE_JACK=0
  JUCE_ALSA=1)
# Consumers see the modules' include paths and JUCE_MODULE_AVAILABLE_* flags
# without compiling the modules' sources again.
target_include_directories(juce_static INTERFACE
  $<TARGET_PROPERTY:juce_static,INCLUDE_DIRECTORIES>)
target_compile_definitions(juce_static INTERFACE
  $<TARGET_PROPERTY:juce_static,COMPILE_DEFINITIONS>)
set_target_properties(juce_static PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(BT_SANITIZE AND NOT BT_FORMAT_ONLY)
  # JUCE's GIF loader reads its code table at index -2 while it decodes the framework's own
  # dragging-hand cursor. The graphics module reports undefined behaviour and goes on, so that
  # tests/sanitizers/ubsan.supp can name that one report; any other still ends the program
  # (halt_on_error).
  set_source_files_properties(${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp PROPERTIES COMPILE_OPTIONS -fsanitize-recover=undefined)
endif()
