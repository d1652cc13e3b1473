# One static library per src/ folder: zorvelin_<name>, alias zorvelin::<name>, with src/ as
# the include root so headers are included as "state/store.hpp".
function(zorvelin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(zorvelin_${name} STATIC ${ARG_SOURCES})
  add_library(zorvelin::${name} ALIAS zorvelin_${name})
  target_include_directories(zorvelin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zorvelin_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  zorvelin_own_target(zorvelin_${name})
endfunction()
