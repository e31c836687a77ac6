set(BT_KAVRO_EXTRAS_DIR ${CMAKE_CURRENT_LIST_DIR})

# What every live connection owns besides its stream: the telemetry link and the arrow map.
# They need nothing of the connection, so bt_kavro links them and not the other way round.
add_library(bt_kavro_control STATIC
  ${BT_KAVRO_EXTRAS_DIR}/TelemetryLink.cpp
  ${BT_KAVRO_EXTRAS_DIR}/TelemetryLinkHttp.cpp
  ${BT_KAVRO_EXTRAS_DIR}/ArrowMapObject.cpp
)
target_include_directories(bt_kavro_control PUBLIC ${BT_KAVRO_EXTRAS_DIR})
target_compile_options(bt_kavro_control PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_kavro_control PUBLIC bt_network bt_common PkgConfig::CURL)

# The device audio coder (IMA ADPCM, audio type codes); the replay tool plays recordings with it too.
add_library(bt_kavro_audiocodec STATIC ${BT_KAVRO_EXTRAS_DIR}/AudioObjectCodec.cpp)
target_include_directories(bt_kavro_audiocodec PUBLIC ${BT_KAVRO_EXTRAS_DIR})
target_compile_options(bt_kavro_audiocodec PRIVATE ${BT_WARNINGS})

# Device extras: device audio decoding and talk-back, capture recorder (plus the control
# parts above, through bt_kavro). GUI-free; the audio device part is a separate target below.
add_library(bt_kavro_extras STATIC
  ${BT_KAVRO_EXTRAS_DIR}/CaptureRecorderFile.cpp
  ${BT_KAVRO_EXTRAS_DIR}/CaptureRecorder.cpp
  ${BT_KAVRO_EXTRAS_DIR}/AudioObjectDecode.cpp
  ${BT_KAVRO_EXTRAS_DIR}/TalkBack.cpp
)
target_include_directories(bt_kavro_extras PUBLIC ${BT_KAVRO_EXTRAS_DIR})
target_compile_options(bt_kavro_extras PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_kavro_extras PUBLIC bt_kavro_audiocodec bt_kavro bt_kavro_control bt_network bt_common PkgConfig::FFMPEG)

# Audio playback on the framework's audio device manager (ALSA): needs the audio modules.
if(NOT BT_FORMAT_ONLY)
  add_library(bt_kavro_audio STATIC ${BT_KAVRO_EXTRAS_DIR}/AudioObject.cpp)
  target_include_directories(bt_kavro_audio PUBLIC ${BT_KAVRO_EXTRAS_DIR})
  target_compile_options(bt_kavro_audio PRIVATE ${BT_WARNINGS})
  target_link_libraries(bt_kavro_audio PUBLIC bt_kavro_extras bt_common)
endif()
