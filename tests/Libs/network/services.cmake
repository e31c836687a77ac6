# Tests of the MQTT worker, the control server, the action forwarder and the SAP/SDP listener.
bt_add_test(network_mqtt_tests SOURCES MQTTThreadObjectTests.cpp LIBS bt_network_services bt_testsupport LABELS protocol TIMEOUT 120)
bt_add_test(network_control_server_tests SOURCES HttpServerObjectTests.cpp LIBS bt_network_services bt_testsupport LABELS protocol TIMEOUT 60)
bt_add_test(network_sapsdp_tests SOURCES SapSdpTests.cpp LIBS bt_network_services bt_testsupport LABELS protocol TIMEOUT 60)
if(TARGET bt_simulator_client)
  bt_add_test(network_forwarder_tests SOURCES ActionForwarderObjectTests.cpp LIBS bt_network_services bt_simulator_client LABELS protocol TIMEOUT 120)
endif()
bt_add_fuzzer(network_sapsdp_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/SapSdpFuzz.cpp LIBS bt_sapsdp_format)
