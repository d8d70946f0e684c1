# `cmake --install` puts the program, its translations folder (looked up as
# "qm" beside the executable), a desktop entry and its icon under the prefix.
include(GNUInstallDirs)
install(TARGETS quillfen RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Built by the translations step; a build without translations runs in English.
install(DIRECTORY "$<TARGET_FILE_DIR:quillfen>/qm" DESTINATION "${CMAKE_INSTALL_BINDIR}" OPTIONAL
  FILES_MATCHING PATTERN "*.qm")
install(FILES "${_quillfen_root}/resources/quillfen.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_quillfen_root}/resources/quillfen.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
