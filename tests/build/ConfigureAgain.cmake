# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P ConfigureAgain.cmake
# Configures the build tree again and fails when that wrote any source or header in it.
set(stamp ${BINARY_DIR}/test-tmp/configure-again.stamp)
file(MAKE_DIRECTORY ${BINARY_DIR}/test-tmp)
file(TOUCH ${stamp})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring again failed:\n${out}")
endif()
execute_process(COMMAND find ${BINARY_DIR} -newer ${stamp} -type f
                  ( -name *.c -o -name *.cpp -o -name *.cc -o -name *.h -o -name *.hpp -o -name *.inc -o -name *.glsl )
                  -not -path ${BINARY_DIR}/test-tmp/* -not -path ${BINARY_DIR}/Testing/*
                RESULT_VARIABLE rc OUTPUT_VARIABLE written)
file(REMOVE ${stamp})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not list the build tree")
endif()
if(NOT written STREQUAL "")
  message(FATAL_ERROR "configuring again wrote these anew, so the next build compiles them and links what uses them:\n${written}")
endif()
message(STATUS "configuring again wrote no source or header")
