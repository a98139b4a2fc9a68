# Helpers shared by the subsystem folders.

# With VELTAR_PCH the headers that most sources include are parsed once:
# the standard library's and Boost's for the libraries, and for the tests
# also the test framework's and those of their random models and oracles.
set(VELTAR_COMMON_HEADERS <algorithm> <cstdint> <cstring> <functional> <map> <memory> <sstream> <string>
    <vector> <boost/format.hpp>)
set(VELTAR_TEST_HEADERS ${VELTAR_COMMON_HEADERS} <cmath> <deque> <fstream> <list> <random> <set> <gtest/gtest.h>)

# veltar_pch(<target> <owner> [LIBS <target>...] [OPTIONS <option>...] HEADERS <header>...)
# Has target use the headers precompiled by owner, a target of nothing but
# them made on first use with the compile options given (which must be those
# of every target that uses it), so that a group of targets compiled alike
# precompiles them once in all instead of once each.
function(veltar_pch target owner)
  if(NOT VELTAR_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;OPTIONS;HEADERS" ${ARGN})
  if(NOT TARGET ${owner})
    set(source ${CMAKE_BINARY_DIR}/pch/${owner}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The headers of ${owner}'s precompiled header alone.\n")
    endif()
    add_library(${owner} OBJECT ${source})
    target_link_libraries(${owner} PRIVATE ${ARG_LIBS})
    target_compile_options(${owner} PRIVATE ${ARG_OPTIONS})
    target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# veltar_library(<target> [DIRS <dir>...] [DEPS <target>...])
# A static library of every .cpp in the listed folders (default: the current
# one). Headers are included by their path from src/.
function(veltar_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A folder whose sources are still to come: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  veltar_pch(${target} veltar_library_pch LIBS Boost::headers HEADERS ${VELTAR_COMMON_HEADERS})
  set_property(GLOBAL APPEND PROPERTY VELTAR_LIBRARIES ${target})
endfunction()

# veltar_tests(<target> DEPS <target>... [COST <seconds>])
# One test executable of every *_test.cpp in the current folder, registered
# with ctest test by test. VELTAR_SOURCE_ROOT names the source tree, so that
# the tests find its files from any working folder. COST, a rough mean time
# of its tests, has ctest start them before those of folders with a lower
# one (none: 0), so that a parallel run ends on short tests instead of
# waiting on a long one; a folder with tests of many seconds gives one.
function(veltar_tests target)
  cmake_parse_arguments(ARG "" "COST" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} veltar_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE VELTAR_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  veltar_pch(${target} veltar_test_pch LIBS GTest::gtest Boost::headers OPTIONS ${VELTAR_TEST_FLAGS}
             HEADERS ${VELTAR_TEST_HEADERS})
  # Tests assign handles to themselves and take typeid of what a handle
  # points at on purpose; VELTAR_TEST_FLAGS: options for the test code alone.
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:Clang>:-Wno-self-assign-overloaded -Wno-potentially-evaluated-expression>
    ${VELTAR_TEST_FLAGS})
  include(GoogleTest)
  set(cost)
  if(ARG_COST)
    set(cost PROPERTIES COST ${ARG_COST})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${cost})
endfunction()
