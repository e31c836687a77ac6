# The site database's device queries. bt_sitedb_query_format reads device replies (no network,
# no window: fuzzers link it); bt_sitedb_queries runs the query threads over the HTTP objects and
# plugs the query-based request handlers into the database.
add_library(bt_sitedb_query_format STATIC ${CMAKE_CURRENT_LIST_DIR}/DeviceQueryParsers.cpp)
target_include_directories(bt_sitedb_query_format PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(bt_sitedb_query_format PRIVATE ${BT_WARNINGS})
target_link_libraries(bt_sitedb_query_format PUBLIC bt_common)

if(TARGET bt_sitedb AND TARGET bt_network)
  add_library(bt_sitedb_queries STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AsyncSiteDatabaseThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClosedIptvReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseQueries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseQueryActions.cpp
  )
  target_include_directories(bt_sitedb_queries PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(bt_sitedb_queries PRIVATE ${BT_WARNINGS})
  target_link_libraries(bt_sitedb_queries PUBLIC bt_sitedb_query_format bt_sitedb bt_network bt_common PkgConfig::SQLITE)
endif()

if(NOT BT_FORMAT_ONLY)
  # The site tree's delayed rebuild after a database change (needs the GUI module).
  add_library(bt_sitedb_queries_gui STATIC ${CMAKE_CURRENT_LIST_DIR}/AsyncSiteDatabaseCommand.cpp)
  target_include_directories(bt_sitedb_queries_gui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(bt_sitedb_queries_gui PRIVATE ${BT_WARNINGS})
  target_link_libraries(bt_sitedb_queries_gui PUBLIC bt_common)
endif()
