# Builds examples/consumer the way another project would and runs it. cmake -P with:
#   MODE               install: against `cmake --install INLET_BUILD_DIR` into WORK_DIR/prefix;
#                      subdirectory: with the source tree INLET_SOURCE_DIR as its subproject
#   INLET_SOURCE_DIR, CONSUMER_SOURCE_DIR, WORK_DIR (emptied first), INLET_BUILD_DIR (install)
#   GENERATOR, MAKE_PROGRAM, CXX_COMPILER, BUILD_TYPE, JOBS, EXPECTED_VERSION
cmake_minimum_required(VERSION 3.21)

foreach(name MODE INLET_SOURCE_DIR CONSUMER_SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER JOBS
             EXPECTED_VERSION)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "ConsumerBuild.cmake needs -D${name}=...")
  endif()
endforeach()
# BUILD_TYPE: the configuration installed from INLET_BUILD_DIR (the default one of a build without) and
# the consumer's build type (Release when empty).
set(install_config)
if(BUILD_TYPE)
  set(install_config --config ${BUILD_TYPE})
else()
  set(BUILD_TYPE Release)
endif()

# Runs a command, failing the test with its output when it fails. Output goes to a log file so a
# long build does not flood the test's report unless it fails.
function(run_step what log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE ${log} ERROR_FILE ${log}.err
                  TIMEOUT 600)
  if(NOT result EQUAL 0)
    file(READ ${log} out)
    file(READ ${log}.err err)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(configure_args -S ${CONSUMER_SOURCE_DIR} -B ${build} -G ${GENERATOR}
                   -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                   -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
if(MAKE_PROGRAM)
  list(APPEND configure_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

if(MODE STREQUAL "install")
  if(NOT INLET_BUILD_DIR)
    message(FATAL_ERROR "MODE install needs -DINLET_BUILD_DIR=...")
  endif()
  set(prefix ${WORK_DIR}/prefix)
  run_step("installing ${INLET_BUILD_DIR}" ${WORK_DIR}/install.log
           ${CMAKE_COMMAND} --install ${INLET_BUILD_DIR} --prefix ${prefix} ${install_config})
  # Only the library's headers are installed, under include/inlet.
  foreach(header pump/CorvanGenPumpPlugInCtrl.h sim/Simulators.h core/InletSystemStatus.h
                 platform/Version.h platform/rawdata/InletRawDataManager.h)
    if(NOT EXISTS ${prefix}/include/inlet/${header})
      message(FATAL_ERROR "the installation lacks include/inlet/${header}")
    endif()
  endforeach()
  file(GLOB_RECURSE stray RELATIVE ${prefix}/include ${prefix}/include/*)
  list(FILTER stray EXCLUDE REGEX "\\.h$")
  if(stray)
    message(FATAL_ERROR "files other than headers were installed: ${stray}")
  endif()
  # The host engine's headers are installed, the programs' and tests' not.
  if(NOT EXISTS ${prefix}/include/inlet/tools/host/Engine.h)
    message(FATAL_ERROR "the installation lacks include/inlet/tools/host/Engine.h")
  endif()
  foreach(folder tests)
    if(EXISTS ${prefix}/include/inlet/${folder})
      message(FATAL_ERROR "include/inlet/${folder} was installed")
    endif()
  endforeach()
  # The package must be found in the prefix alone, not through the user's package registry.
  list(APPEND configure_args -DCMAKE_PREFIX_PATH=${prefix}
       -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
elseif(MODE STREQUAL "subdirectory")
  list(APPEND configure_args -DINLET_SOURCE_DIR=${INLET_SOURCE_DIR})
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

run_step("configuring the consumer" ${WORK_DIR}/configure.log ${CMAKE_COMMAND} ${configure_args})
if(MODE STREQUAL "install")
  file(STRINGS ${build}/CMakeCache.txt inlet_dir REGEX "^inlet_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" inlet_dir "${inlet_dir}")
  string(FIND "${inlet_dir}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "the consumer found inlet elsewhere: ${inlet_dir}")
  endif()
else()
  # A subproject builds the libraries (the consumer asks for the host engine's) and nothing else.
  foreach(folder tests bench examples)
    if(EXISTS ${build}/inlet/${folder})
      message(FATAL_ERROR "inlet as a subproject configured its ${folder}")
    endif()
  endforeach()
endif()
run_step("building the consumer" ${WORK_DIR}/build.log
         ${CMAKE_COMMAND} --build ${build} --parallel ${JOBS})

set(run_dir ${WORK_DIR}/run)
execute_process(COMMAND ${build}/inlet_consumer ${run_dir} RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message(STATUS "inlet_consumer: ${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "inlet_consumer failed (${result})")
endif()
if(NOT out MATCHES "inlet ${EXPECTED_VERSION}:")
  message(FATAL_ERROR "inlet_consumer did not report version ${EXPECTED_VERSION}")
endif()
file(GLOB_RECURSE raw_files ${run_dir}/raw/*)
if(NOT raw_files)
  message(FATAL_ERROR "inlet_consumer wrote no raw data under ${run_dir}/raw")
endif()
