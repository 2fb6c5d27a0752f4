# Builds the carrier project with the library as a subproject, without
# GoogleTest, and checks that the carrier's demo and test targets are its
# own, that the library's internal headers stay out of reach, and that the
# carrier's install and package hold the carrier's files alone.
#   cmake -DSOURCE_DIR=SRC -DWORK_DIR=DIR -DGENERATOR=Ninja -DCXX=c++
#         [-DCXX_FLAGS=...] -P check.cmake
cmake_minimum_required(VERSION 3.25)

set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "carrier: ${what} failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run("configuring" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/carrier -B ${build} -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Release
  -DDBFREAD_SOURCE_DIR=${SOURCE_DIR}
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
run("building" ${CMAKE_COMMAND} --build ${build})

run("the carrier's demo" ${CMAKE_COMMAND} --build ${build} --target demo)
if(NOT output MATCHES "record 2: Banana")
  message(FATAL_ERROR "carrier: the demo target is not the carrier's:\n${output}")
endif()
run("the carrier's test" ${CMAKE_COMMAND} --build ${build} --target test)
if(NOT output MATCHES "carrier test ran")
  message(FATAL_ERROR "carrier: the test target is not the carrier's:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target carrier_internal_probe
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "carrier: the library's internal headers are within a carrier's reach")
endif()

foreach(unwanted dbfread/tests dbfread/bench dbfread/dbfview dbfread/dbfdemo)
  if(EXISTS ${build}/${unwanted})
    message(FATAL_ERROR "carrier: the library built ${unwanted}")
  endif()
endforeach()

run("installing" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
if(NOT installed STREQUAL "bin/carrier_tables")
  message(FATAL_ERROR "carrier: the install holds more than the carrier's program: ${installed}")
endif()

run("packaging" ${CMAKE_CPACK_COMMAND} --config ${build}/CPackConfig.cmake -B ${WORK_DIR}/package)
run("listing the package" ${CMAKE_COMMAND} -E tar tf ${WORK_DIR}/package/carrier.tar.gz)
string(REGEX REPLACE "\n$" "" packaged "${output}")
string(REPLACE "\n" ";" packaged "${packaged}")
list(FILTER packaged EXCLUDE REGEX "/$")
if(NOT packaged STREQUAL "carrier/bin/carrier_tables")
  message(FATAL_ERROR "carrier: the package holds more than the carrier's program: ${packaged}")
endif()
message(STATUS "carrier: builds beside the library; its install and package hold its own files")
