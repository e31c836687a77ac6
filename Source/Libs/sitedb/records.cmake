# bt_sitedb: the site record, folders and stored presets, the site database document with its
# file and message interface, and the in-memory SQLite file system. No GUI.
add_library(bt_sitedb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SiteRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteListDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemVfs.cpp
)
target_include_directories(bt_sitedb PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_sitedb PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_sitedb PUBLIC bt_sitedb_query_format bt_credentials bt_common PkgConfig::SQLITE)
