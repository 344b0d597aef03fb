# Programs that are not built with AddressSanitizer but load an instrumented
# libquarlen (Python through dlopen, the install test's consumers) need its
# runtime loaded first. Sets quarlen_preload_env to the environment entries
# for that, or to nothing in an ordinary build.
include_guard(GLOBAL)
set(quarlen_preload_env "")
if(QUARLEN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(quarlen_preload_env "LD_PRELOAD=${asan_runtime}" "ASAN_OPTIONS=detect_leaks=0")
endif()
