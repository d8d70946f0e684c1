# The settings panel, the settings dialog, their logic, tab icons and the
# presets. The presets always come from here; the QML files and the icons only
# when no glob of this folder's resources (_qml_files, _art_files) took them
# already, so no resource path is registered twice.
set(_settings_ui_files "${CMAKE_SOURCE_DIR}/resources/presets.json")
set_source_files_properties("${CMAKE_SOURCE_DIR}/resources/presets.json"
  PROPERTIES QT_RESOURCE_ALIAS "presets.json")
if(NOT DEFINED _qml_files)
  foreach(_file SettingsPanel.qml SettingsDialog.qml FolderField.qml settingslogic.js)
    set(_path "${CMAKE_SOURCE_DIR}/qml/Shrinkwell/${_file}")
    set_source_files_properties("${_path}" PROPERTIES QT_RESOURCE_ALIAS "qml/Shrinkwell/${_file}")
    list(APPEND _settings_ui_files "${_path}")
  endforeach()
endif()
if(NOT DEFINED _art_files)
  foreach(_file settings_general.svg settings_advanced.svg)
    set(_path "${CMAKE_SOURCE_DIR}/resources/svg/${_file}")
    set_source_files_properties("${_path}" PROPERTIES QT_RESOURCE_ALIAS "svg/${_file}")
    list(APPEND _settings_ui_files "${_path}")
  endforeach()
endif()
qt_add_resources(quillfen_app "settings_ui" PREFIX "/" FILES ${_settings_ui_files})
