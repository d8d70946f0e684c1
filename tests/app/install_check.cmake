# Installs the build into a scratch prefix and checks what a desktop needs:
# the program, its translations folder when one was built, a valid desktop
# entry that opens images, and its icon.
# cmake -DBUILD_DIR=<build> -DQM_DIR=<build's qm folder> -P install_check.cmake
#
# Everything it writes goes to a temporary folder: the tests may find the build
# tree read-only (scripts/test as root), and `cmake --install` would write its
# manifest at the top of the build tree. So it installs through a copy of the
# top install script that keeps the manifest in the scratch folder.
execute_process(COMMAND mktemp -d --tmpdir quillfen-install-check.XXXXXX
  RESULT_VARIABLE rc OUTPUT_VARIABLE SCRATCH ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no scratch folder: ${err}")
endif()
set(PREFIX "${SCRATCH}/prefix")

file(READ "${BUILD_DIR}/cmake_install.cmake" install_script)
set(manifest_write "file(WRITE \"${BUILD_DIR}/\${CMAKE_INSTALL_MANIFEST}\"")
string(FIND "${install_script}" "${manifest_write}" at)
if(at LESS 0)
  message(FATAL_ERROR "${BUILD_DIR}/cmake_install.cmake does not write its manifest as expected")
endif()
string(REPLACE "${manifest_write}" "file(WRITE \"${SCRATCH}/\${CMAKE_INSTALL_MANIFEST}\"" install_script "${install_script}")
file(WRITE "${SCRATCH}/cmake_install.cmake" "${install_script}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${SCRATCH}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}")
endif()

set(desktop "${PREFIX}/share/applications/quillfen.desktop")
foreach(f "${PREFIX}/bin/quillfen" "${desktop}" "${PREFIX}/share/icons/hicolor/scalable/apps/quillfen.svg")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(GLOB built_qm RELATIVE "${QM_DIR}" "${QM_DIR}/*.qm")
foreach(qm IN LISTS built_qm)
  if(NOT EXISTS "${PREFIX}/bin/qm/${qm}")
    message(FATAL_ERROR "translation not installed beside the program: ${qm}")
  endif()
endforeach()

file(READ "${desktop}" entry)
foreach(line "Exec=quillfen %F" "Icon=quillfen" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks \"${line}\"")
  endif()
endforeach()
foreach(type image/jpeg image/png image/webp image/heic image/heif image/avif image/tiff image/bmp image/gif
        image/vnd.microsoft.icon image/svg+xml)
  string(FIND "${entry}" "${type};" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry does not open ${type}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${desktop}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE "${SCRATCH}")
