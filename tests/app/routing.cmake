# The main content component's message routing, driven through a real broadcaster.
bt_add_test(app_message_routing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageRoutingTests.cpp
  LIBS bt_routing
  LABELS format)
