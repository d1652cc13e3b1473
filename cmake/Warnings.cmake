# Project code builds warning-free; every library and executable of ours calls this.
function(zorvelin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter
      $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  endif()
  # mingw-w64 programs link their C and C++ runtime statically, except those that use Qt's
  # DLLs (toolchains/MingwRuntime.cmake), which share the runtime DLLs Qt was built with.
  if(WIN32 AND NOT MSVC)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZORVELIN_SHARED_RUNTIME>>>:-static>)
    endif()
  endif()
endfunction()

# One static library per src/ folder: zorvelin_<name>, alias zorvelin::<name>, with src/ as
# the include root so headers are included as "state/store.hpp".
function(zorvelin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(zorvelin_${name} STATIC ${ARG_SOURCES})
  add_library(zorvelin::${name} ALIAS zorvelin_${name})
  target_include_directories(zorvelin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zorvelin_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  zorvelin_warnings(zorvelin_${name})
endfunction()

# A GoogleTest executable registered with CTest. Tests are listed when CTest runs, not at
# build time, so a cross build never runs its test programs during the build.
# LABELS: "core" for tests that also run under the sanitizer builds.
function(zorvelin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  zorvelin_warnings(${name})
  # An empty LABELS value would vanish from the list and make "TIMEOUT" the label.
  # Under Wine a test program's start and end go through one shared wineserver and can take
  # minutes on a busy machine (a tray test whose body runs in 0.4 s has taken 250 s).
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(_properties TIMEOUT 600)
  else()
    set(_properties TIMEOUT 300)
  endif()
  if(ARG_LABELS)
    list(APPEND _properties LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${_properties})
endfunction()

# A libFuzzer target, plus a CTest entry that runs it for a fixed number of inputs starting
# from the seed corpus folder CORPUS (read only: new inputs go to a scratch folder in the
# build tree). Only in the fuzz preset (clang).
function(zorvelin_fuzz name)
  cmake_parse_arguments(ARG "" "RUNS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME ${name} COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_total_time=300
           ${scratch} ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()
