# vorn_module(NAME DIRS <dir>... [EXCLUDE <regex>...] [DEPS <target>...] [PCH <header>...]
#             [PCH_FROM <target>] [TEST_DEPS <target>...] [CONCURRENT <file>...])
# Builds a static library from every .cpp below the given folders except *_test.cpp and *_fuzz.cpp,
# and, when tests are on, one GoogleTest executable NAME_tests from the *_test.cpp files there.
# The test files named by CONCURRENT (relative to the module's folder) go to a second executable,
# NAME_concurrent_tests, labelled "concurrent": the ThreadSanitizer job builds and runs those (its
# build has VORN_CONCURRENT_TESTS_ONLY, which registers no other tests of the modules).
# PCH builds a precompiled header of the library's own; PCH_FROM uses the one of another target
# (vorn_http's for Beast and Asio, see vorn_reuse_pch), so that one is built for all of them.
# With VORN_BUILD_FUZZERS each *_fuzz.cpp becomes a libFuzzer executable named after the file.
function(vorn_module name)
  cmake_parse_arguments(M "" "PCH_FROM" "DIRS;EXCLUDE;DEPS;PCH;TEST_DEPS;CONCURRENT" ${ARGN})
  set(srcs)
  set(tests)
  foreach(d ${M_DIRS})
    cmake_path(ABSOLUTE_PATH d BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    string(REGEX REPLACE "/$" "" d "${d}")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(tests ${srcs})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  set(fuzzers ${srcs})
  list(FILTER fuzzers INCLUDE REGEX "_fuzz\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/testdata/")
  if(NOT srcs)
    # Nothing to compile yet: a header-only module.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    set(M_PCH "")
  else()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  endif()
  if(M_PCH)
    target_precompile_headers(${name} PRIVATE ${M_PCH})
  elseif(M_PCH_FROM AND srcs)
    vorn_reuse_pch(${name} ${M_PCH_FROM})
  endif()
  if(VORN_BUILD_TESTS AND tests)
    set(concurrent)
    foreach(f ${M_CONCURRENT})
      get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT abs IN_LIST tests)
        message(FATAL_ERROR "vorn_module(${name}): CONCURRENT names ${f}, which is no test file here")
      endif()
      list(APPEND concurrent ${abs})
      list(REMOVE_ITEM tests ${abs})
    endforeach()
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gmock GTest::gtest_main)
      if(VORN_CONCURRENT_TESTS_ONLY)
        set_target_properties(${name}_tests PROPERTIES EXCLUDE_FROM_ALL ON)
      else()
        gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 120)
      endif()
    endif()
    if(concurrent)
      add_executable(${name}_concurrent_tests ${concurrent})
      target_link_libraries(${name}_concurrent_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gmock
        GTest::gtest_main)
      vorn_concurrent_tests(${name}_concurrent_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endif()
  foreach(f ${fuzzers})
    vorn_fuzzer(${f} ${name} ${M_TEST_DEPS})
  endforeach()
endfunction()

# vorn_concurrent_tests(TARGET [WORKING_DIRECTORY dir] [TIMEOUT s])
# Registers a GoogleTest executable whose tests exercise threads: they run in every build and carry
# the label "concurrent", and the target `concurrent_tests` builds all of them (the ThreadSanitizer
# job builds that target only).
function(vorn_concurrent_tests target)
  cmake_parse_arguments(C "" "WORKING_DIRECTORY;TIMEOUT" "" ${ARGN})
  if(NOT C_WORKING_DIRECTORY)
    set(C_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT C_TIMEOUT)
    set(C_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${C_WORKING_DIRECTORY}
    PROPERTIES TIMEOUT ${C_TIMEOUT} LABELS concurrent)
  if(NOT TARGET concurrent_tests)
    add_custom_target(concurrent_tests)
  endif()
  add_dependencies(concurrent_tests ${target})
endfunction()

# vorn_fuzzer(SOURCE LIBRARY...)
# One libFuzzer executable from SOURCE (which defines LLVMFuzzerTestOneInput), named after the
# file ("time_fuzz"); its seed corpus is fuzz/corpus/<name>/. Only with VORN_BUILD_FUZZERS.
function(vorn_fuzzer src)
  if(NOT VORN_BUILD_FUZZERS)
    return()
  endif()
  get_filename_component(fuzz_name ${src} NAME_WE)
  add_executable(${fuzz_name} ${src})
  target_link_libraries(${fuzz_name} PRIVATE ${ARGN})
  target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${fuzz_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz/bin)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
    message(FATAL_ERROR "fuzz target ${fuzz_name} has no seed corpus in fuzz/corpus/${fuzz_name}/")
  endif()
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${fuzz_name})
endfunction()

# vorn_reuse_pch(TARGET OWNER)
# TARGET compiles with the precompiled header that OWNER builds (the same compiler, options and
# definitions: OWNER's public definitions reach TARGET through its link). One precompiled header
# of Beast and Asio (about 250 MB) serves the frame, the STOMP server, the tests' STOMP client and
# the fan-out benchmark.
function(vorn_reuse_pch target owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # A library's header is built with -fPIC, an executable's sources would get -fPIE, and GCC
    # refuses a header built with other settings: compile them as the library does.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
endfunction()
