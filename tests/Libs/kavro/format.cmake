# Tests of the device formats; no window or network, so they run in the sanitizer build too.
bt_add_test(kavro_format_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FormatPictureHeaderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormatJpegScanTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormatJpegRoundTripTests.cpp
  LIBS bt_kavro_format PkgConfig::FFMPEG
  LABELS format)
