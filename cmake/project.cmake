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
  # Paths from __FILE__ are relative to the build tree when ccache rewrites
  # them (CCACHE_BASEDIR): run where the compiler ran.
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # Code that touches the per-user data folder at static initialisation
  # must never reach the real one: every test gets its own data root.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "KESTRIN_DATA_ROOT=${CMAKE_BINARY_DIR}/test-data/${name}")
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

# kestrin_embed_resource(<target> ID <n> TYPE <name or number> FILE <path>)
# Links the file's bytes into the target and registers them at load time
# under (the module that contains them, TYPE, ID), so that
# FindResource(<that module's handle>, MAKEINTRESOURCE(n), type) finds them.
# The file may be one the build makes; the target is rebuilt when it changes.
function(kestrin_embed_resource target)
  cmake_parse_arguments(R "" "ID;TYPE;FILE" "" ${ARGN})
  if(NOT R_ID MATCHES "^[0-9]+$" OR NOT R_TYPE OR NOT R_FILE)
    message(FATAL_ERROR "kestrin_embed_resource(${target} ID <number> TYPE <type> FILE <path>)")
  endif()
  get_filename_component(file "${R_FILE}" ABSOLUTE)
  if(file MATCHES "[\"\\\\]")
    message(FATAL_ERROR "kestrin_embed_resource: unsupported characters in ${file}")
  endif()
  string(MAKE_C_IDENTIFIER "${target}_${R_TYPE}_${R_ID}" sym)
  if(R_TYPE MATCHES "^[0-9]+$")
    set(type_name "nullptr")
    set(type_id ${R_TYPE})
  else()
    set(type_name "\"${R_TYPE}\"")
    set(type_id 0)
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_resources/${sym}.cpp")
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT [=[
// Made by kestrin_embed_resource from @file@
#include <cstddef>

extern "C" void TvrRegisterEmbeddedResource(const void*, const char*, unsigned, unsigned, const void*, size_t);
extern "C" void TvrUnregisterEmbeddedResource(const void*);

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        "kestrin_res_@sym@_begin:\n"
        ".incbin \"@file@\"\n"
        "kestrin_res_@sym@_end:\n"
        ".byte 0\n"
        ".popsection\n");
extern "C" __attribute__((visibility("hidden"))) const unsigned char kestrin_res_@sym@_begin[];
extern "C" __attribute__((visibility("hidden"))) const unsigned char kestrin_res_@sym@_end[];

namespace {
struct Registration {
  Registration() {
    TvrRegisterEmbeddedResource(kestrin_res_@sym@_begin, @type_name@, @type_id@, @R_ID@, kestrin_res_@sym@_begin,
                                static_cast<size_t>(kestrin_res_@sym@_end - kestrin_res_@sym@_begin));
  }
  ~Registration() { TvrUnregisterEmbeddedResource(kestrin_res_@sym@_begin); }
} registration;
}  // namespace
]=])
  target_sources(${target} PRIVATE "${out}")
  set_property(SOURCE "${out}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS "${file}")
endfunction()
