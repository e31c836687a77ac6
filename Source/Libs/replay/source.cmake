# The replay video source: plays recording files in a tile like a live device.
# GUI-free except for the channel texture, so its tests also run in the sanitizer build.
if(TARGET bt_kavro)
  add_library(bt_replay_source STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ReplayObject.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplayThread.cpp
  )
  target_include_directories(bt_replay_source PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(bt_replay_source PRIVATE ${BT_WARNINGS})
  target_link_libraries(bt_replay_source PUBLIC bt_replay bt_kavro)
  # Map hotspot arrows of replayed parameter texts, where the device extras are built.
  if(TARGET bt_kavro_extras)
    target_link_libraries(bt_replay_source PUBLIC bt_kavro_extras)
    target_compile_definitions(bt_replay_source PUBLIC BT_REPLAY_HOTSPOTS=1)
  endif()
endif()
