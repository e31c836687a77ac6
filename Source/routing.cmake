# The main content component's message routing. It needs no window, so it builds in the
# format-only configuration and its tests run in the sanitizer build.
add_library(bt_routing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MessageRouting.cpp
)
target_include_directories(bt_routing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_routing PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_routing PUBLIC bt_alarms bt_sysvars bt_common)
