# The byte-for-byte comparison with a reference build (tests/equivalence/).
# Opt-in: it runs only when QUARLEN_REF_CLI names the reference program,
#   QUARLEN_REF_CLI=/path/to/ref/cli/quarlen ctest --test-dir build -L equivalence
# and is skipped otherwise, in CI as well, since it needs a second build.
find_program(QUARLEN_TEST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUARLEN_TEST_PYTHON)
  find_program(QUARLEN_TEST_PYTHON NAMES python3)
endif()
if(QUARLEN_TEST_PYTHON AND TARGET quarlen_cli)
  add_test(NAME equivalence
    COMMAND ${QUARLEN_TEST_PYTHON} -B ${PROJECT_SOURCE_DIR}/tests/equivalence/run_against_ref.py
            --new $<TARGET_FILE:quarlen_cli> --build ${PROJECT_BINARY_DIR})
  set_tests_properties(equivalence PROPERTIES
    LABELS equivalence TIMEOUT 1200 SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
