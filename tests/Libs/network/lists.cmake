if(TARGET bt_simulator_client)
  bt_add_test(network_list_kind_tests SOURCES ListKindsTests.cpp LIBS bt_network bt_simulator_client LABELS protocol TIMEOUT 180)
endif()
