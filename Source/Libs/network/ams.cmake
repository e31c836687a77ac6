# The asset-management server client: its requests and replies as plain code (also in the
# sanitizer build), and the polling component with its connection-check message box.
add_library(bt_network_ams_replies STATIC ${CMAKE_CURRENT_LIST_DIR}/AmsReplies.cpp)
target_include_directories(bt_network_ams_replies PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_network_ams_replies PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_network_ams_replies PUBLIC bt_common OpenSSL::Crypto)

if(NOT BT_FORMAT_ONLY)
  add_library(bt_network_ams STATIC ${CMAKE_CURRENT_LIST_DIR}/AmsComponent.cpp ${CMAKE_CURRENT_LIST_DIR}/AmsSettingsComponent.cpp)
  target_compile_options(bt_network_ams PRIVATE ${BT_WARNINGS})
  target_link_libraries(bt_network_ams PUBLIC bt_network_ams_replies bt_network bt_dialog_keys)

  # Table cells and time labels the download and search dialogs share.
  add_library(bt_network_gui STATIC ${CMAKE_CURRENT_LIST_DIR}/DownloadTableCells.cpp)
  target_include_directories(bt_network_gui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(bt_network_gui PRIVATE ${BT_WARNINGS})
  target_link_libraries(bt_network_gui PUBLIC bt_common)
endif()
