# bt_sapsdp_format: SAP packets and SDP descriptions, alone so that fuzzers link only that.
add_library(bt_sapsdp_format STATIC SapSdp.cpp)
target_include_directories(bt_sapsdp_format PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(bt_sapsdp_format PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_sapsdp_format PUBLIC bt_common)

# bt_network_services: MQTT worker, embedded HTTP control server, action forwarder and the
# SAP/SDP listener.
add_library(bt_network_services STATIC
  ServicesSiteAccess.cpp
  MQTTClient.cpp
  MQTTThreadObject.cpp
  HttpServerRoutes.cpp
  ControlServerAccess.cpp
  ControlToken.cpp
  HttpServerObject.cpp
  SapSdpObject.cpp
  ActionForwarderObject.cpp
)
target_include_directories(bt_network_services PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(bt_network_services PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_network_services PUBLIC bt_sapsdp_format bt_network bt_sysvars bt_common PkgConfig::MOSQUITTO Boost::system Threads::Threads)
if(BT_SANITIZE)
  # GCC's sanitizer instrumentation reports maybe-uninitialized inside the standard regex
  # and Beast's parser headers; nothing in these files is read uninitialised.
  set_source_files_properties(HttpServerRoutes.cpp HttpServerObject.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
endif()
