# The live device connection: video source interface, per-channel decoding and
# picture pipeline, transport control. GUI-free except for the GL texture, so the
# dispatch and decoder tests also run in the format-only (sanitizer) build.
set(BT_KAVRO_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(bt_kavro STATIC
  ${BT_KAVRO_DIR}/VideoObject.cpp
  ${BT_KAVRO_DIR}/TimedDecoder.cpp
  ${BT_KAVRO_DIR}/Transport.cpp
  ${BT_KAVRO_DIR}/TransportControl.cpp
  ${BT_KAVRO_DIR}/ChannelPicture.cpp
  ${BT_KAVRO_DIR}/ChannelPictureBuiltin.cpp
  ${BT_KAVRO_DIR}/KavroObject.cpp
)
if(NOT BT_FORMAT_ONLY)
  target_sources(bt_kavro PRIVATE ${BT_KAVRO_DIR}/ChannelPictureTexture.cpp)
endif()
# The video-texture description (opengl/VideoTextureInfo.h) is plain C++: the source reads the
# texture modes and the renderer's software-rasteriser flag from it in every build.
target_include_directories(bt_kavro PUBLIC ${BT_KAVRO_DIR} ${CMAKE_SOURCE_DIR}/opengl)
target_compile_options(bt_kavro PRIVATE ${BT_WARNINGS})
# bt_kavro_control (telemetry link, arrow map) is defined in extras.cmake.
target_link_libraries(bt_kavro PUBLIC bt_kavro_control bt_kavro_format bt_network bt_network_multicast bt_sysvars bt_common PkgConfig::FFMPEG PkgConfig::JUCE_CODECS)
