# Install into a scratch prefix, then build consumers against it through
# find_package and pkg-config, and run the installed program and package.
include(${PROJECT_SOURCE_DIR}/tests/install/preload_env.cmake)
if(NOT QUARLEN_TEST_PYTHON) # normally found by the CLI group already
  find_program(QUARLEN_TEST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
endif()
set(install_work ${CMAKE_CURRENT_BINARY_DIR}/install-test)
set(install_args -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${install_work}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR}
    -DC_COMPILER=${CMAKE_C_COMPILER} -DPYTHON=${QUARLEN_TEST_PYTHON})
set(install_script ${PROJECT_SOURCE_DIR}/tests/install/install_test.cmake)

add_test(NAME install_tree COMMAND ${CMAKE_COMMAND} -DSTEP=install ${install_args} -P ${install_script})
set_tests_properties(install_tree PROPERTIES FIXTURES_SETUP quarlen_installed)
foreach(step find_package pkg_config program python)
  add_test(NAME install_${step}
    COMMAND ${CMAKE_COMMAND} -DSTEP=${step} ${install_args} -P ${install_script})
  set_tests_properties(install_${step} PROPERTIES FIXTURES_REQUIRED quarlen_installed
    SKIP_REGULAR_EXPRESSION "SKIPPED:" TIMEOUT 300)
  if(quarlen_preload_env)
    set_tests_properties(install_${step} PROPERTIES ENVIRONMENT "${quarlen_preload_env}")
  endif()
endforeach()
