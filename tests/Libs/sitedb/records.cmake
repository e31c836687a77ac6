# The site database records, document and file, message interface and in-memory SQLite images.
bt_add_test(sitedb_records_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SiteDbTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteRecordTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseFileTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseMessageTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseCameraTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MemVfsTests.cpp
  LIBS bt_sitedb bt_testsupport
  LABELS format)

bt_add_fuzzer(sitedb_fuzz_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseFileFuzzer.cpp LIBS bt_sitedb)

# The adapter the network services ask the database through (their threads, its message thread).
if(TARGET bt_network_services)
  bt_add_test(sitedb_access_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SiteDbTestMain.cpp ${CMAKE_CURRENT_LIST_DIR}/SiteDatabaseAccessTests.cpp
    LIBS bt_sitedb bt_network_services bt_testsupport
    LABELS format)
  if(TARGET sitedb_access_tests)
    target_include_directories(sitedb_access_tests PRIVATE ${CMAKE_SOURCE_DIR}/Source)
  endif()
endif()
bt_add_fuzzer(sitedb_fuzz_memvfs SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemVfsFuzzer.cpp LIBS bt_sitedb)
