# A GoogleTest executable registered with CTest. Tests are listed when CTest runs, not at
# build time, so a cross build never runs its test programs during the build.
# LABELS: "core" for tests that also run under the sanitizer builds.
function(zorvelin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  zorvelin_own_target(${name})
  # An empty LABELS value would vanish from the list and make "TIMEOUT" the label.
  set(_properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND _properties LABELS ${ARG_LABELS})
  endif()
  set(_discovery_timeout 60)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Under Wine the program runs once for all its cases (toolchains/wine-cases): a Wine
    # process's start and end go through one shared wineserver and have taken minutes on a
    # busy machine. That run is a fixture every case requires; each case then reads its result.
    set(_wine_cases ${PROJECT_SOURCE_DIR}/cmake/toolchains/wine-cases)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${_wine_cases})
    add_test(NAME ${name}.all_cases
             COMMAND ${_wine_cases} --run $<TARGET_FILE:${name}> $<TARGET_FILE:${name}>.cases.log)
    set_tests_properties(${name}.all_cases PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 1800)
    if(ARG_LABELS)
      set_tests_properties(${name}.all_cases PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    list(APPEND _properties FIXTURES_REQUIRED ${name})
    set(_discovery_timeout 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${_discovery_timeout}
    NO_PRETTY_VALUES PROPERTIES ${_properties})
endfunction()
