# Tests of the device formats; no window or network, so they run in the sanitizer build too.
set(formatTestSources
  ${CMAKE_CURRENT_LIST_DIR}/FormatPictureHeaderTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatJpegScanTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatJpegRoundTripTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatExtensionBlocksTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatFisheyeTests.cpp
)
if(TARGET bt_netqueue)
  list(APPEND formatTestSources ${CMAKE_CURRENT_LIST_DIR}/FormatStreamFramingTests.cpp)
endif()
bt_add_test(kavro_format_tests
  SOURCES ${formatTestSources}
  LIBS bt_kavro_format PkgConfig::FFMPEG
  LABELS format)

# libFuzzer targets (clang BT_FUZZ build); seed corpora in tests/fuzz/seeds/<name>/.
bt_add_fuzzer(kavro_fuzz_image_comment SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatFuzzImageComment.cpp LIBS bt_kavro_format)
bt_add_fuzzer(kavro_fuzz_stream_packet SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatFuzzStreamPacket.cpp LIBS bt_kavro_format)
bt_add_fuzzer(kavro_fuzz_extension_blocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatFuzzExtensionBlocks.cpp LIBS bt_kavro_format)

bt_add_benchmark(kavro_format_benchmark SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatFramingBenchmark.cpp LIBS bt_kavro_format)
