# Tests of the Python binding with unittest, through the package assembled in
# the build tree. They run under Debian's /usr/bin/python3 and, when the
# python3 first on PATH is another interpreter, under that one as well.
find_program(QUARLEN_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUARLEN_PATH_PYTHON NAMES python3 NO_CACHE)
if(QUARLEN_PATH_PYTHON)
  file(REAL_PATH "${QUARLEN_PATH_PYTHON}" path_python_real)
endif()
if(QUARLEN_DEBIAN_PYTHON)
  file(REAL_PATH "${QUARLEN_DEBIAN_PYTHON}" debian_python_real)
endif()

include(${PROJECT_SOURCE_DIR}/tests/install/preload_env.cmake)

function(quarlen_python_test name interpreter)
  add_test(NAME ${name}
    COMMAND ${interpreter} -B ${PROJECT_SOURCE_DIR}/tests/python/test_binding.py -v)
  set(env "PYTHONPATH=${PROJECT_BINARY_DIR}/python"
      "QUARLEN_EXAMPLES=${PROJECT_SOURCE_DIR}/examples"
      "QUARLEN_BUILT_LIBRARY=$<TARGET_FILE:quarlen>" ${quarlen_preload_env})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "SKIPPED:"
    ENVIRONMENT "${env}")
endfunction()

if(TARGET quarlen_python)
  if(QUARLEN_DEBIAN_PYTHON)
    quarlen_python_test(python ${QUARLEN_DEBIAN_PYTHON})
  elseif(QUARLEN_PATH_PYTHON)
    quarlen_python_test(python ${QUARLEN_PATH_PYTHON})
  else()
    quarlen_missing_tool_test(python python3)
  endif()
  # Shims (pyenv) resolve to another interpreter than their own path says.
  if(QUARLEN_DEBIAN_PYTHON AND QUARLEN_PATH_PYTHON
     AND NOT path_python_real STREQUAL debian_python_real)
    quarlen_python_test(python_path_interpreter ${QUARLEN_PATH_PYTHON})
  endif()
endif()

# The batches, the module command and the Dask example (test_many.py), and
# pip install into a fresh virtual environment (test_pip.py), under
# Debian's interpreter, whose packages (distributed, setuptools) they use.
if(TARGET quarlen_python AND QUARLEN_DEBIAN_PYTHON)
  add_test(NAME python_many
    COMMAND ${QUARLEN_DEBIAN_PYTHON} -B ${PROJECT_SOURCE_DIR}/tests/python/test_many.py -v)
  set_tests_properties(python_many PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "SKIPPED:" ENVIRONMENT
    "PYTHONPATH=${PROJECT_BINARY_DIR}/python;QUARLEN_EXAMPLES=${PROJECT_SOURCE_DIR}/examples;QUARLEN_CLI=$<TARGET_FILE:quarlen_cli>;${quarlen_preload_env}")
  add_test(NAME python_pip
    COMMAND ${QUARLEN_DEBIAN_PYTHON} -B ${PROJECT_SOURCE_DIR}/tests/python/test_pip.py -v)
  set_tests_properties(python_pip PROPERTIES TIMEOUT 900 SKIP_REGULAR_EXPRESSION "SKIPPED:" ENVIRONMENT
    "QUARLEN_SOURCE=${PROJECT_SOURCE_DIR};QUARLEN_EXAMPLES=${PROJECT_SOURCE_DIR}/examples")
elseif(TARGET quarlen_python)
  quarlen_missing_tool_test(python_many /usr/bin/python3)
endif()
