# Generated documents disarmed by the program and read by pikepdf (tests/
# readers/generated_disarmed.py): no copy may hold what full removes as a
# reader sees it. Skips without pikepdf, and fails then in CI.
if(QUARLEN_TEST_PYTHON AND TARGET quarlen_cli)
  add_test(NAME generated_disarmed
    COMMAND ${QUARLEN_TEST_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/../readers/generated_disarmed.py 400)
  set_tests_properties(generated_disarmed PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "QUARLEN_CLI=$<TARGET_FILE:quarlen_cli>")
endif()
