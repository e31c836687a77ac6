# bt_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT s])
# One GoogleTest executable; each TEST becomes a ctest case, discovered when ctest runs.
include(GoogleTest)
# What the sanitizers of an instrumented tree leave alone (each entry says why), for every test
# and the programs it starts; a test's own ENV comes after and may replace it.
set(BT_SANITIZER_ENV "")
if(BT_SANITIZE)
  list(APPEND BT_SANITIZER_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp"
       "UBSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1")
endif()
if(BT_SANITIZE_THREAD)
  list(APPEND BT_SANITIZER_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan.supp:second_deadlock_stack=1")
endif()
# Compiled into every test program: each process gets a home folder of its own.
set(BT_OWN_HOME_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tests/support/OwnHomeForAllTests.cpp)
function(bt_add_test name)
  if(BT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${BT_OWN_HOME_SOURCE})
  target_compile_options(${name} PRIVATE ${BT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "BT_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp" "BT_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "BT_BINARY_DIR=${CMAKE_BINARY_DIR}" ${BT_SANITIZER_ENV} ${T_ENV})
  # An empty LABELS value would shift the property list (TIMEOUT would become the label).
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES ${properties})
  # gtest_discover_tests flattens a multi-value ENVIRONMENT, so it is set on the
  # discovered tests by a second include file that runs after the discovery one.
  set(envFile ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
  file(WRITE ${envFile} "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${env}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${envFile})
endfunction()

# bt_add_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark program (not a ctest case).
function(bt_add_benchmark name)
  if(NOT BT_BENCH OR BT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${BT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY BT_BENCHMARKS ${name})
endfunction()

# bt_add_fuzzer(<name> SOURCES ... [LIBS ...]): a libFuzzer target, built only with BT_FUZZ.
function(bt_add_fuzzer name)
  if(NOT BT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY BT_FUZZERS ${name})
endfunction()

# Adds a sub-folder only when a CMakeLists.txt is there, so areas can land one by one.
macro(bt_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
