# The main content component's message routing, driven through a real broadcaster.
bt_add_test(app_message_routing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageRoutingTests.cpp
  LIBS bt_routing bt_testsupport
  LABELS format)

# A flood of large commands through the real control server and router onto a bus of readers.
bt_add_test(app_control_command_flood_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlCommandFloodTests.cpp
  LIBS bt_routing bt_network_services bt_testsupport
  LABELS protocol
  TIMEOUT 180)

# Megabyte MQTT messages from a real broker through the real worker and router into the store.
bt_add_test(app_mqtt_flood_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MqttFloodTests.cpp
  LIBS bt_routing bt_network_services bt_testsupport
  LABELS protocol
  TIMEOUT 180)
