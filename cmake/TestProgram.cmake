# A GoogleTest executable registered with CTest. Tests are listed when CTest runs, not at
# build time, so a cross build never runs its test programs during the build.
# LABELS: "core" for tests that also run under the sanitizer builds.
function(zorvelin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  zorvelin_own_target(${name})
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ${_properties})
endfunction()
