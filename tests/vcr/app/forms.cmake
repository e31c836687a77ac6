# Forms tests build the real main and transport forms over the real engine (on a display
# that keeps only the model) and open partition files written in the test.
if(NOT TARGET bt_vcr_forms OR NOT TARGET bt_replay_fixtures)
  return()
endif()

add_library(bt_vcr_app_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/VcrAppFixtures.cpp)
target_include_directories(bt_vcr_app_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_vcr_app_fixtures PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_vcr_app_fixtures PUBLIC bt_replay_fixtures)

find_package(X11 REQUIRED)
bt_add_test(vcr_app_forms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormsTests.cpp ${CMAKE_CURRENT_LIST_DIR}/DialogsTests.cpp
  LIBS bt_vcr_forms bt_vcr_app_fixtures bt_testsupport X11::X11
  LABELS gui
  TIMEOUT 180)

# Starts the real program under the X display from exported media made in the test.
bt_add_test(vcr_app_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramTests.cpp ${BT_OWN_X_SERVER}
  LIBS bt_vcr_app_core bt_vcr_app_fixtures bt_testsupport
  LABELS gui
  TIMEOUT 180)
add_dependencies(vcr_app_program_tests VCR)
target_compile_definitions(vcr_app_program_tests PRIVATE VCR_BINARY="${CMAKE_BINARY_DIR}/bin/VCR")
