# One static library per subsystem; its sources are every .cpp/.h/.ui in its folder.
function(quillfen_library name dir)
  file(GLOB _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.ui" "${dir}/*.qrc")
  if(NOT _sources MATCHES "\\.cpp")
    # A subsystem with no code yet still gets a target, so dependants link.
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${_empty}" "// placeholder until the subsystem has sources\n")
    list(APPEND _sources "${_empty}")
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${dir}")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# Every tst_*.cpp in a test folder becomes one test executable linked with LIBS
# and the shared test support; the label is the folder's name.
function(quillfen_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  add_custom_target(${label}_tests)
  foreach(_src IN LISTS _tests)
    get_filename_component(_name "${_src}" NAME_WE)
    add_executable(${_name} "${_src}")
    target_link_libraries(${_name} PRIVATE ${ARG_LIBS} quillfen_testsupport Qt6::Test)
    target_compile_options(${_name} PRIVATE -Wall -Wextra)
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES LABELS "${label}" TIMEOUT 900
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QF_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    add_dependencies(${label}_tests ${_name})
  endforeach()
endfunction()
