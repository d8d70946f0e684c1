# Installs the build into a scratch prefix and checks what a desktop needs:
# the program, its translations folder when one was built, a valid desktop
# entry that opens images, and its icon.
# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DQM_DIR=<build's qm folder> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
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
file(REMOVE_RECURSE "${PREFIX}")
