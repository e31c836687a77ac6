# Tests of the live device connection: decoder, pipeline, transport tables, dispatch.
set(BT_KAVRO_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(bt_kavro_testsupport STATIC ${BT_KAVRO_TEST_DIR}/KavroTestSupport.cpp)
target_include_directories(bt_kavro_testsupport PUBLIC ${BT_KAVRO_TEST_DIR})
target_compile_options(bt_kavro_testsupport PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_kavro_testsupport PUBLIC bt_common PkgConfig::FFMPEG PkgConfig::JUCE_CODECS)

bt_add_test(kavro_decoder_tests
  SOURCES ${BT_KAVRO_TEST_DIR}/DecoderTests.cpp
  LIBS bt_kavro bt_kavro_testsupport
  LABELS format)

bt_add_test(kavro_dispatch_tests
  SOURCES ${BT_KAVRO_TEST_DIR}/DispatchTests.cpp
  LIBS bt_kavro bt_kavro_testsupport
  LABELS protocol)

bt_add_test(kavro_transport_tests
  SOURCES ${BT_KAVRO_TEST_DIR}/TransportTableTests.cpp
  LIBS bt_kavro bt_kavro_testsupport
  LABELS format)

bt_add_test(kavro_embedded_data_tests
  SOURCES ${BT_KAVRO_TEST_DIR}/EmbeddedDataTests.cpp
  LIBS bt_kavro bt_kavro_testsupport
  LABELS format)

bt_add_test(kavro_pipeline_tests
  SOURCES ${BT_KAVRO_TEST_DIR}/PipelineTests.cpp ${BT_KAVRO_TEST_DIR}/ConversionGuardTests.cpp
  LIBS bt_kavro bt_kavro_testsupport bt_testsupport
  LABELS format)

# The live connection over the simulator's streams; in the sanitizer build too.
if(TARGET bt_simulator_client)
  bt_add_test(kavro_stream_tests
    SOURCES ${BT_KAVRO_TEST_DIR}/KavroStreamTests.cpp
    LIBS bt_kavro bt_kavro_testsupport bt_simulator_client
    LABELS network
    TIMEOUT 300)
  target_compile_definitions(kavro_stream_tests PRIVATE BT_SIMULATOR_PATH="$<TARGET_FILE:kavro-simulator>")
  add_dependencies(kavro_stream_tests kavro-simulator)

  bt_add_test(kavro_device_command_tests
    SOURCES ${BT_KAVRO_TEST_DIR}/KavroCommandTests.cpp
    LIBS bt_kavro bt_kavro_testsupport bt_simulator_client
    LABELS network
    TIMEOUT 120)

  bt_add_test(kavro_connection_telemetry_tests
    SOURCES ${BT_KAVRO_TEST_DIR}/KavroTelemetryTests.cpp
    LIBS bt_kavro bt_kavro_testsupport bt_simulator_client
    LABELS network
    TIMEOUT 120)
endif()

if(NOT BT_FORMAT_ONLY)
  bt_add_test(kavro_texture_tests
    SOURCES ${BT_KAVRO_TEST_DIR}/TextureUploadTests.cpp
    LIBS bt_kavro bt_kavro_testsupport bt_testsupport
    LABELS gui
    TIMEOUT 60)
  target_link_libraries(kavro_texture_tests PRIVATE X11)
endif()

bt_add_benchmark(kavro_decode_bench
  SOURCES ${BT_KAVRO_TEST_DIR}/KavroDecodeBench.cpp
  LIBS bt_kavro bt_kavro_testsupport)

# A multicast source in a network namespace of its own (the multicast tests' helper).
bt_add_test(kavro_multicast_tests
  SOURCES ${BT_KAVRO_TEST_DIR}/KavroMulticastTests.cpp
  LIBS bt_kavro bt_kavro_testsupport bt_testsupport
  LABELS protocol
  TIMEOUT 60)
if(TARGET kavro_multicast_tests)
  target_include_directories(kavro_multicast_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Libs/network)
endif()

# Arbitrary stream bytes through the block queue into the live connection (real decoders).
bt_add_fuzzer(kavro_fuzz_live_stream
  SOURCES ${BT_KAVRO_TEST_DIR}/KavroFuzzLiveStream.cpp
  LIBS bt_kavro)
if(TARGET kavro_fuzz_live_stream)
  target_include_directories(kavro_fuzz_live_stream PRIVATE ${BT_KAVRO_TEST_DIR})
endif()
