# Helpers for the per-folder CMakeLists.txt files: one static library per
# layer, linking only the layers below it, and the unit tests each folder
# adds to the one unit-test binary.

# lumarq_layer(NAME SOURCES a.cpp b.cpp ... DEPS lower_layer other_lib ...)
function(lumarq_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LUMARQ_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# lumarq_unit_tests(a_test.cpp b_test.cpp ...): sources of the unit-test
# binary, relative to the calling folder.
function(lumarq_unit_tests)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY LUMARQ_UNIT_TEST_SOURCES ${ARGN})
endfunction()
