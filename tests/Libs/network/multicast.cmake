if(TARGET bt_network_multicast)
  bt_add_test(network_multicast_format_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MulticastRtpTests.cpp
    LIBS bt_network_multicast LABELS protocol)
endif()
if(TARGET bt_network_multicast AND TARGET bt_testsupport)
  bt_add_test(network_alarm_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AlarmReceiverTests.cpp
    LIBS bt_network_multicast bt_testsupport LABELS protocol TIMEOUT 120)
endif()
if(TARGET bt_network_multicast)
  bt_add_test(network_multicast_video_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MulticastVideoTests.cpp
    LIBS bt_network_multicast bt_testsupport LABELS protocol TIMEOUT 120)
endif()
if(TARGET bt_network_multicast)
  bt_add_fuzzer(network_multicast_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/MulticastFuzz.cpp LIBS bt_network_multicast)
endif()
if(TARGET bt_network_multicast)
  bt_add_benchmark(network_multicast_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/MulticastBench.cpp LIBS bt_network_multicast)
endif()
