# Install rules: where the programs and their desktop files go under the prefix (GNUInstallDirs),
# split into the components "gui" (package hazewright) and "cli" (package hazewright-cli).

set(_hw_data ${CMAKE_SOURCE_DIR}/data)
set(_hw_app_id com.quorvel.hazewright)

install(TARGETS hazewright-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${_hw_data}/hazewright-cli.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME hazewright-cli
  COMPONENT cli)
# The job recipes the README quotes, where Debian keeps a package's examples
# (CMAKE_INSTALL_DOCDIR is named after the project, not after this package).
install(FILES ${_hw_data}/examples/blur-array.sbatch ${_hw_data}/examples/blur-indexed-job.yaml
  ${_hw_data}/examples/blur-parallel.sh
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/hazewright-cli/examples COMPONENT cli)
set(_hw_programs hazewright-cli)

if(HAZEWRIGHT_GUI)
  install(TARGETS hazewright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
  # The About box opens this copy when no license.txt lies beside the program. A distribution's
  # package adds its own copyright file.
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${HAZEWRIGHT_DOC_DIR}
    RENAME license.txt COMPONENT gui)
  install(FILES ${_hw_data}/${_hw_app_id}.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT gui)
  install(FILES ${_hw_data}/${_hw_app_id}.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT gui)
  install(FILES ${_hw_data}/${_hw_app_id}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT gui)
  list(PREPEND _hw_programs hazewright)
endif()

# Man pages are made from each program's --help, so they always list the options it has; a
# cross build's programs cannot run here, so it has none. help2man dates them by
# SOURCE_DATE_EPOCH when the build's environment sets it.
find_program(HAZEWRIGHT_HELP2MAN help2man)
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross build: the man pages are neither built nor installed")
elseif(HAZEWRIGHT_HELP2MAN)
  set(_hw_man_dir ${CMAKE_BINARY_DIR}/man)
  set(_hw_pages)
  foreach(program ${_hw_programs})
    if(program STREQUAL "hazewright")
      set(summary "blur many image files in one go")
      set(component gui)
    else()
      set(summary "blur many image files in one go, from the command line")
      set(component cli)
    endif()
    set(page ${_hw_man_dir}/${program}.1)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_hw_man_dir}
      # A sanitizer build must not turn a leak report into a failed page; the page's date names
      # its month in the locale's language, so the builder's locale must not reach it.
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
        LC_ALL=C.UTF-8 LANGUAGE=
        ${HAZEWRIGHT_HELP2MAN} --no-info --section=1 --name=${summary}
        # The page is named after the file, not after the first word of the --version line.
        --version-string=${PROJECT_VERSION}
        --include=${_hw_data}/${program}.h2m --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${_hw_data}/${program}.h2m
      COMMENT "Generating the man page ${program}(1)"
      VERBATIM)
    list(APPEND _hw_pages ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(hazewright_man ALL DEPENDS ${_hw_pages})
else()
  message(WARNING "help2man not found: the man pages are neither built nor installed")
endif()
