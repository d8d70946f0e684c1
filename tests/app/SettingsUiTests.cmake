# The settings panel and dialog tests: a Qt Quick test program whose QML test
# files live in settings_ui/.
target_link_libraries(tst_settingsui PRIVATE quillfen_engine Qt6::QuickTest Qt6::Quick Qt6::Qml Qt6::Svg)
target_compile_definitions(tst_settingsui PRIVATE
  QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/settings_ui")

# The shipped German translation, to watch the open windows retranslate.
qt_add_lrelease(tst_settingsui TS_FILES "${CMAKE_SOURCE_DIR}/translations/quillfen.de.ts"
  QM_FILES_OUTPUT_VARIABLE _settingsui_qm)
qt_add_resources(tst_settingsui "settingsui_i18n" PREFIX "/i18n" BASE "${CMAKE_CURRENT_BINARY_DIR}"
  FILES ${_settingsui_qm})
