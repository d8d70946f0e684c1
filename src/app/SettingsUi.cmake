# The settings panel, the settings dialog, their logic and the presets, as a
# resource of their own beside the rest of the QML module.
set(_settings_ui_files
  qml/Shrinkwell/SettingsPanel.qml
  qml/Shrinkwell/SettingsDialog.qml
  qml/Shrinkwell/FolderField.qml
  qml/Shrinkwell/settingslogic.js
  svg/settings_general.svg
  svg/settings_advanced.svg
  resources/presets.json)
set_source_files_properties("${CMAKE_SOURCE_DIR}/resources/presets.json"
  PROPERTIES QT_RESOURCE_ALIAS "presets.json")
list(TRANSFORM _settings_ui_files PREPEND "${CMAKE_SOURCE_DIR}/")
qt_add_resources(quillfen_app "settings_ui" PREFIX "/" BASE "${CMAKE_SOURCE_DIR}" FILES ${_settings_ui_files})
