# Shared helpers for the project's targets.

# kestrin_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One test program per concern, run by CTest.
function(kestrin_add_test name)
  if(NOT KESTRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# kestrin_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(kestrin_add_bench name)
  if(NOT KESTRIN_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  add_dependencies(benchmarks ${name})
endfunction()

# Deliverable libraries export only what their interface names.
function(kestrin_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
