# Installs the build tree into a scratch prefix and uses it from outside.
# Run as: cmake -DSTEP=<step> -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=...
#   [-DGENERATOR=... -DC_COMPILER=... -DPYTHON=...] -P install_test.cmake
# Steps: install (lays out the prefix and checks it), find_package,
# pkg_config, program, python. Every step but install needs the prefix.
cmake_minimum_required(VERSION 3.20)
set(prefix ${WORK_DIR}/prefix)
set(example ${SOURCE_DIR}/examples/javascript.pdf)

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(skip_or_fail what)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${what} is required when CI=true")
  endif()
  message("SKIPPED: ${what} not found")
endfunction()

function(expect_link path target)
  if(NOT IS_SYMLINK ${path})
    message(FATAL_ERROR "${path} is not a symbolic link")
  endif()
  file(READ_SYMLINK ${path} got)
  if(NOT got STREQUAL target)
    message(FATAL_ERROR "${path} points to ${got}, not ${target}")
  endif()
endfunction()

function(expect_output what want)
  if(NOT run_output MATCHES "${want}")
    message(FATAL_ERROR "${what}: output does not match '${want}':\n${run_output}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  run_checked(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  foreach(f include/quarlen.h lib/libquarlen.so.1.0.0 bin/quarlen lib/pkgconfig/quarlen.pc
          lib/cmake/quarlen/quarlenConfig.cmake lib/cmake/quarlen/quarlenConfigVersion.cmake
          lib/cmake/quarlen/quarlenTargets.cmake share/man/man1/quarlen.1)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  expect_link(${prefix}/lib/libquarlen.so.1 libquarlen.so.1.0.0)
  expect_link(${prefix}/lib/libquarlen.so libquarlen.so.1)
  # Nothing of the build tree may leak into what was installed.
  file(STRINGS ${prefix}/lib/cmake/quarlen/quarlenTargets.cmake targets REGEX "${BUILD_DIR}")
  if(targets)
    message(FATAL_ERROR "the CMake package names the build tree: ${targets}")
  endif()

elseif(STEP STREQUAL "find_package")
  set(bin ${WORK_DIR}/find_package)
  file(REMOVE_RECURSE ${bin})
  run_checked(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${bin}
              -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
              -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -Dquarlen_DIR=)
  run_checked(${CMAKE_COMMAND} --build ${bin})
  run_checked(${bin}/consumer ${example})
  expect_output("find_package consumer" "\"javascript\":true.*consumer ok")

elseif(STEP STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config)
  if(NOT PKG_CONFIG)
    skip_or_fail(pkg-config)
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig) # only the scratch tree
  run_checked(${PKG_CONFIG} --cflags --libs quarlen)
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  run_checked(${PKG_CONFIG} --modversion quarlen)
  expect_output("pkg-config version" "^1\\.0\\.0")
  set(exe ${WORK_DIR}/pkg_config_consumer)
  run_checked(${C_COMPILER} -std=c99 -Wall -Wextra -Werror
              ${SOURCE_DIR}/tests/install/consumer/consumer.c ${flags} -o ${exe})
  run_checked(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${exe} ${example})
  expect_output("pkg-config consumer" "\"javascript\":true.*consumer ok")

elseif(STEP STREQUAL "program")
  # The installed program runs with no help from the environment.
  run_checked(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/quarlen --version)
  expect_output("installed program" "^quarlen 1\\.0\\.0\n$")
  execute_process(COMMAND ${prefix}/bin/quarlen scan ${example} RESULT_VARIABLE rc OUTPUT_VARIABLE run_output)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "installed program: scan gave ${rc}, not 1")
  endif()
  expect_output("installed program scan" "^{\"file\":\"[^\"]*\",\"javascript\":true")

elseif(STEP STREQUAL "python")
  if(NOT PYTHON)
    skip_or_fail(python3)
    return()
  endif()
  file(GLOB_RECURSE pkg ${prefix}/*.py)
  list(FILTER pkg INCLUDE REGEX "/quarlen/__init__\\.py$")
  if(NOT pkg)
    message(FATAL_ERROR "the Python package was not installed")
  endif()
  get_filename_component(pkg_dir ${pkg} DIRECTORY)
  get_filename_component(site ${pkg_dir} DIRECTORY)
  run_checked(${CMAKE_COMMAND} -E env --unset=QUARLEN_LIBRARY --unset=LD_LIBRARY_PATH
              PYTHONPATH=${site} ${PYTHON} -B -c
              "import quarlen\nprint(quarlen.scan('${example}')['javascript'])\nprint(quarlen._lib._name)")
  expect_output("installed Python package" "^True\n${prefix}/lib/libquarlen\\.so\\.1\n$")

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
