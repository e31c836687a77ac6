# bt_network_multicast: the alarm receiver (alarm port, alarm group exchange, alarm-list
# sender) and multicast video reception (RTP reassembly into stream packets). No GUI.
add_library(bt_network_multicast STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MulticastSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MulticastRtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlarmPayload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlarmMulticastObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlarmReceiver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MulticastObject.cpp
)
target_include_directories(bt_network_multicast PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_network_multicast PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_network_multicast PUBLIC bt_netqueue bt_kavro_format bt_replay bt_common Threads::Threads)
