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
  set_tests_properties(cli PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "SKIPPED:" ENVIRONMENT
    "QUARLEN_CLI=$<TARGET_FILE:quarlen_cli>;QUARLEN_EXAMPLES=${QUARLEN_EXAMPLES_DIR};QUARLEN_SCAN_EXAMPLE=$<TARGET_FILE:quarlen_scan_example>")
elseif(NOT QUARLEN_TEST_PYTHON)
  quarlen_missing_tool_test(cli python3)
endif()

# The preloaded library through which the output-file tests watch and
# disturb the calls that put a file in place. It is never instrumented: it
# is loaded ahead of everything, the sanitizers' runtime included.
add_library(quarlen_io_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/../cli/io_shim.c)
target_link_libraries(quarlen_io_shim PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(quarlen_io_shim PRIVATE -fno-sanitize=all)
target_link_options(quarlen_io_shim PRIVATE -fno-sanitize=all)

# Batches (-r, --files-from, -j, --summary, --format), the output file
# under signals and crashes, the manual page, standard input and output,
# and the README's commands, each its own test so that they run in parallel.
# A run with skipped tests ends "SKIPPED: ..." (tests/cli/unittest_main.py).
if(QUARLEN_TEST_PYTHON AND TARGET quarlen_cli)
  # A sanitizer's runtime reserves more address space than the memory
  # test's limits leave, so an instrumented build does not run it at all.
  set(cli_groups batch crash man streams readme)
  if(NOT QUARLEN_SANITIZE)
    list(APPEND cli_groups memory)
  endif()
  foreach(group ${cli_groups})
    add_test(NAME cli_${group}
      COMMAND ${QUARLEN_TEST_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/../cli/test_${group}.py -v)
    set_tests_properties(cli_${group} PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "SKIPPED:" ENVIRONMENT
      "QUARLEN_CLI=$<TARGET_FILE:quarlen_cli>;QUARLEN_EXAMPLES=${QUARLEN_EXAMPLES_DIR};QUARLEN_IO_SHIM=$<TARGET_FILE:quarlen_io_shim>;QUARLEN_MAN=${PROJECT_SOURCE_DIR}/docs/quarlen.1;QUARLEN_PYTHONPATH=${PROJECT_BINARY_DIR}/python;QUARLEN_SOURCE=${PROJECT_SOURCE_DIR};QUARLEN_CMAKE=${CMAKE_COMMAND}")
  endforeach()
  # The streams test runs the module too, whose interpreter loads an
  # instrumented library only with the sanitizer's runtime preloaded.
  include(${PROJECT_SOURCE_DIR}/tests/install/preload_env.cmake)
  if(quarlen_preload_env)
    set_property(TEST cli_streams APPEND PROPERTY ENVIRONMENT ${quarlen_preload_env})
  endif()
endif()
