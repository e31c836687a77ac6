# The forms and the program need the window system and the replay engine.
if(NOT BT_FORMAT_ONLY AND TARGET bt_vcr_engine)
  set(VCR_FILE_VERSION "1.0.7.2")
  add_library(bt_vcr_forms STATIC
    ${CMAKE_CURRENT_LIST_DIR}/VcrMenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutBox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VcrApplication.cpp
  )
  target_compile_options(bt_vcr_forms PRIVATE ${BT_WARNINGS})
  target_compile_definitions(bt_vcr_forms PUBLIC VCR_FILE_VERSION="${VCR_FILE_VERSION}")
  target_link_libraries(bt_vcr_forms PUBLIC bt_vcr_app_core bt_vcr_engine bt_open_files_chooser)
  # The drawing display, where it is built; else the main form paints the model's pictures.
  if(TARGET bt_vcr_display)
    target_link_libraries(bt_vcr_forms PUBLIC bt_vcr_display)
    target_compile_definitions(bt_vcr_forms PRIVATE BT_VCR_HAVE_DISPLAY=1)
    if(TARGET bt_vcr_audio)
      target_compile_definitions(bt_vcr_forms PRIVATE BT_VCR_HAVE_SYSTEM_AUDIO=1)
    endif()
  endif()

  add_executable(VCR ${CMAKE_CURRENT_LIST_DIR}/VcrMain.cpp)
  target_compile_options(VCR PRIVATE ${BT_WARNINGS})
  target_link_libraries(VCR PRIVATE bt_vcr_forms)
  set_target_properties(VCR PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # The console puts the folder "player" beside its own program onto the media it exports: the
  # replay tool goes there too.
  add_custom_command(TARGET VCR POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/player
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VCR> ${CMAKE_BINARY_DIR}/bin/player/VCR)
endif()
