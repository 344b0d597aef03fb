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
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${env}")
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
