# Tests of the quarlen program and the example programs, driven by Python's
# unittest (standard library only). Debian's interpreter is preferred; any
# python3 will do.
find_program(QUARLEN_TEST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUARLEN_TEST_PYTHON)
  find_program(QUARLEN_TEST_PYTHON NAMES python3)
endif()
set(QUARLEN_EXAMPLES_DIR ${PROJECT_SOURCE_DIR}/examples)

# A stand-in test that skips (or fails in CI) when an interpreter is missing.
function(quarlen_missing_tool_test name what)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DWHAT=${what} -P ${CMAKE_CURRENT_LIST_DIR}/../cli/skip_or_fail.cmake)
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
endfunction()

if(QUARLEN_TEST_PYTHON AND TARGET quarlen_cli)
  add_test(NAME cli
    COMMAND ${QUARLEN_TEST_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/../cli/test_cli.py -v)
  set_tests_properties(cli PROPERTIES TIMEOUT 300 ENVIRONMENT
    "QUARLEN_CLI=$<TARGET_FILE:quarlen_cli>;QUARLEN_EXAMPLES=${QUARLEN_EXAMPLES_DIR};QUARLEN_SCAN_EXAMPLE=$<TARGET_FILE:quarlen_scan_example>")
elseif(NOT QUARLEN_TEST_PYTHON)
  quarlen_missing_tool_test(cli python3)
endif()
