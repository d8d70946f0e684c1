# `cmake --install` into a scratch prefix, checked.
add_test(NAME install_check COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DQM_DIR=$<TARGET_FILE_DIR:quillfen>/qm
  -P "${CMAKE_CURRENT_SOURCE_DIR}/install_check.cmake")
set_tests_properties(install_check PROPERTIES LABELS "app" TIMEOUT 600)
