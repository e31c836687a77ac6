# Tests of the site database's device queries.
if(TARGET bt_sitedb_query_format)
  bt_add_test(sitedb_query_parser_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceQueryParsersTests.cpp LIBS bt_sitedb_query_format LABELS format)
  bt_add_fuzzer(sitedb_query_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceQueryReplyFuzz.cpp LIBS bt_sitedb_query_format)
endif()
if(TARGET bt_sitedb_queries AND TARGET bt_simulator_client)
  bt_add_test(sitedb_query_thread_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/QueryThreadTests.cpp
              LIBS bt_sitedb_queries bt_simulator_client PkgConfig::CURL PkgConfig::SQLITE LABELS protocol TIMEOUT 240)
endif()
if(TARGET bt_sitedb_queries)
  # Request handlers over a real database (its test main and support are shared with the record tests).
  bt_add_test(sitedb_query_action_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SiteDbTestMain.cpp ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseQueryActionsTests.cpp
    LIBS bt_sitedb_queries bt_testsupport LABELS format)
endif()
if(TARGET bt_sitedb_queries AND TARGET bt_simulator_client)
  bt_add_test(sitedb_query_runner_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SiteDbTestMain.cpp ${CMAKE_CURRENT_LIST_DIR}/QueryRunnerTests.cpp
    LIBS bt_sitedb_queries bt_simulator_client bt_testsupport LABELS protocol TIMEOUT 180)
endif()
if(TARGET bt_sitedb_queries_gui)
  bt_add_test(sitedb_query_command_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AsyncSiteDatabaseCommandTests.cpp LIBS bt_sitedb_queries_gui LABELS format)
endif()
