if(TARGET bt_network_multicast)
  bt_add_test(network_multicast_format_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MulticastRtpTests.cpp
    LIBS bt_network_multicast LABELS protocol)
endif()
