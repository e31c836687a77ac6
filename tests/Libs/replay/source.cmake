# Replay video source: real partitions written by the writer from FFmpeg-encoded
# pictures, played through the replay object. No window or network.
if(TARGET bt_replay_source AND NOT BT_FUZZ)
  bt_add_test(replay_source_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ReplayObjectTests.cpp
    LIBS bt_replay_source bt_replay_fixtures bt_testsupport
    LABELS format
    TIMEOUT 300)
endif()

if(TARGET bt_replay_source AND NOT BT_FUZZ)
  bt_add_benchmark(replay_source_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayObjectBenchmark.cpp
    LIBS bt_replay_source bt_replay_fixtures)
endif()

if(TARGET bt_replay_source)
  bt_add_fuzzer(replay_frame_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ReplayFrameFuzzer.cpp
    LIBS bt_replay_source)
endif()
