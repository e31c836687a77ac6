# bt_kavro_format: the device picture and stream formats (picture header, comment block,
# JPEG headers, stream framing, extension blocks, fisheye geometry). No GUI module, so the
# console, the replay tool, the simulator, fuzzers and benchmarks all link it.
add_library(bt_kavro_format STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PictureHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeaderFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamFraming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fisheye.cpp
)
target_include_directories(bt_kavro_format PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_kavro_format PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_kavro_format PUBLIC bt_common)

# The framing over the network block queue, for the stream reader thread.
if(TARGET bt_netqueue)
  target_sources(bt_kavro_format PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StreamFramingQueue.cpp)
  target_link_libraries(bt_kavro_format PUBLIC bt_netqueue)
endif()
