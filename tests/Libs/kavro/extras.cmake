# Tests of the device extras: telemetry link, arrow map, device audio, talk-back, capture.
set(BT_KAVRO_EXTRAS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

bt_add_test(kavro_telemetry_tests
  SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/TelemetryLinkTests.cpp
  LIBS bt_kavro_extras bt_testsupport
  LABELS protocol)

if(NOT BT_FORMAT_ONLY)
  bt_add_test(kavro_telemetry_device_tests
    SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/TelemetryDeviceTests.cpp
    LIBS bt_kavro_extras bt_simulator_client
    LABELS network
    TIMEOUT 120)
endif()

bt_add_test(kavro_arrowmap_tests
  SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/ArrowMapTests.cpp
  LIBS bt_kavro_extras
  LABELS format)

bt_add_test(kavro_capture_tests
  SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/CaptureRecorderTests.cpp
  LIBS bt_kavro_extras bt_testsupport
  LABELS format
  TIMEOUT 180)

bt_add_test(kavro_audio_decode_tests
  SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/AudioDecodeTests.cpp
  LIBS bt_kavro_extras bt_testsupport
  LABELS format)

if(NOT BT_FORMAT_ONLY)
  bt_add_test(kavro_audio_device_tests
    SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/AudioDeviceTests.cpp
    LIBS bt_kavro_audio bt_testsupport
    LABELS protocol
    TIMEOUT 60)
endif()

bt_add_test(kavro_talkback_tests
  SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/TalkBackTests.cpp
  LIBS bt_kavro_extras bt_testsupport
  LABELS protocol)

bt_add_fuzzer(kavro_fuzz_device_extras
  SOURCES ${BT_KAVRO_EXTRAS_TEST_DIR}/ArrowFuzzDeviceAudio.cpp
  LIBS bt_kavro_extras)
