# Downloads into partition and local files, relayed file gets, uploads and the key and
# telemetry senders. A library of their own: they need the partition writer, which bt_network
# must not depend on.
add_library(bt_network_lists STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HttpGetObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpDownloadObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadRows.cpp
)
target_include_directories(bt_network_lists PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_network_lists PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_network_lists PUBLIC bt_network bt_replay bt_kavro_format bt_common PkgConfig::CURL)
target_sources(bt_network_lists PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HttpSendKeysObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendKeysObject.cpp
)
target_sources(bt_network_lists PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HttpUploadObject.cpp)
