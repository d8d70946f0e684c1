# The interface translations: translations/<executable>.<code>.ts compiled with
# lrelease into the "qm" folder beside the executable, together with Qt's own
# qtbase_<code>.qm for each of those languages.
set(QF_LANGUAGES de fr)

if(NOT QF_QT_TRANSLATIONS_DIR)
  find_program(QF_QTPATHS NAMES qtpaths6 qtpaths HINTS /usr/lib/qt6/bin)
  if(QF_QTPATHS)
    execute_process(COMMAND "${QF_QTPATHS}" --query QT_INSTALL_TRANSLATIONS
      OUTPUT_VARIABLE _qt_tr OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT _qt_tr)
    set(_qt_tr /usr/share/qt6/translations)
  endif()
  set(QF_QT_TRANSLATIONS_DIR "${_qt_tr}" CACHE PATH "Where Qt's own qtbase_*.qm files lie")
endif()

# Compiles the program's translations for `target` into `qm_dir`.
function(quillfen_translations target qm_dir)
  get_target_property(_base ${target} OUTPUT_NAME)
  if(NOT _base)
    set(_base ${target})
  endif()
  set(_outputs)
  foreach(_code IN LISTS QF_LANGUAGES)
    set(_ts "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../translations/quillfen.${_code}.ts")
    set(_qm "${qm_dir}/${_base}.${_code}.qm")
    add_custom_command(OUTPUT "${_qm}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${qm_dir}"
      COMMAND Qt6::lrelease -silent "${_ts}" -qm "${_qm}"
      DEPENDS "${_ts}" VERBATIM)
    list(APPEND _outputs "${_qm}")
    set(_qt_qm "${QF_QT_TRANSLATIONS_DIR}/qtbase_${_code}.qm")
    if(EXISTS "${_qt_qm}")
      add_custom_command(OUTPUT "${qm_dir}/qtbase_${_code}.qm"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${qm_dir}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_qt_qm}" "${qm_dir}/qtbase_${_code}.qm"
        DEPENDS "${_qt_qm}" VERBATIM)
      list(APPEND _outputs "${qm_dir}/qtbase_${_code}.qm")
    else()
      message(WARNING "Qt's ${_qt_qm} is missing (Debian package qt6-translations-l10n): "
                      "Qt's own texts stay English in that language")
    endif()
  endforeach()
  add_custom_target(${target}_translations ALL DEPENDS ${_outputs})
  add_dependencies(${target} ${target}_translations)
endfunction()
