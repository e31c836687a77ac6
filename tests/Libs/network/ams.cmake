bt_add_test(network_ams_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AmsTests.cpp LIBS bt_network_ams_replies bt_testsupport LABELS protocol TIMEOUT 90)
if(TARGET bt_network_ams)
  target_link_libraries(network_ams_tests PRIVATE bt_network_ams)
  target_compile_definitions(network_ams_tests PRIVATE BT_AMS_COMPONENT=1)
  # The small HTTP server on loopback that the street-map tests use too.
  target_include_directories(network_ams_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Libs/maps)
endif()
