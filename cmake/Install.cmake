# Installation and the Debian package.
#
# quarno and PKZIP.EXE share one program folder, because the workbench's default zipper
# location is the folder of the running program; <prefix>/bin/quarno links to it (the program
# folder is found through /proc/self/exe, so the link resolves to the real folder).
# A fixed lib/quarno, not CMAKE_INSTALL_LIBDIR: on Debian that adds a multiarch level, and
# the help window looks for ../../share/doc/quarno from the program folder.
set(QUARNO_PROGRAM_DIR lib/quarno)
set(QUARNO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarno)

install(TARGETS quarno RUNTIME DESTINATION ${QUARNO_PROGRAM_DIR})
if(TARGET pkzip)
  install(TARGETS pkzip pkzip_window_program RUNTIME DESTINATION ${QUARNO_PROGRAM_DIR})
endif()

# A relative link made in the build tree; install() keeps a symbolic link as a link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ../${QUARNO_PROGRAM_DIR}/quarno ${CMAKE_BINARY_DIR}/install-links/quarno SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install-links/quarno DESTINATION ${CMAKE_INSTALL_BINDIR})
# The zipper on PATH under a name that suits a shell; PKZIP.EXE stays where the workbench looks.
if(TARGET pkzip)
  file(CREATE_LINK ../${QUARNO_PROGRAM_DIR}/PKZIP.EXE ${CMAKE_BINARY_DIR}/install-links/quarno-pkzip SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-links/quarno-pkzip DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(CODE "set(QUARNO_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(QUARNO_STRIP \"${CMAKE_STRIP}\")")
# A stripped install (cpack strips) also drops the compilers' .comment notes, as Debian's own
# packages do; plain strip keeps them.
install(CODE [[
if(CMAKE_INSTALL_DO_STRIP)
  file(GLOB _programs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/quarno/*")
  foreach(_program IN LISTS _programs)
    execute_process(COMMAND "${QUARNO_STRIP}" --remove-section=.comment --remove-section=.note "${_program}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
]])

install(FILES ${CMAKE_SOURCE_DIR}/resources/Quarno.html ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${QUARNO_DOC_DIR})
# The project's history in Debian's changelog form. The package is native (its packaging is
# part of this source, released with it), so the version has no Debian revision and the
# changelog is changelog.gz.
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
                   COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${_changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${QUARNO_DOC_DIR})
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog _latest LIMIT_COUNT 1)
if(NOT _latest MATCHES "^quarno \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog: the latest entry (${_latest}) is not for version ${PROJECT_VERSION}; "
                  "add one before making the package")
endif()

# The guide registered with doc-base, under the prefix the install goes to (cpack's is /usr).
install(CODE [[
set(QUARNO_INSTALLED_DOC "${CMAKE_INSTALL_PREFIX}/share/doc/quarno")
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/doc-base/quarno")
message(STATUS "Installing: ${_entry}")
configure_file("${QUARNO_SOURCE_DIR}/packaging/quarno.doc-base.in" "${_entry}" @ONLY)
file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_entry}")
]])

set(_data ${CMAKE_INSTALL_DATAROOTDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/quarno.svg
        DESTINATION ${_data}/icons/hicolor/scalable/apps RENAME ${QUARNO_APP_ID}.svg)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/quarno-${_size}.png
          DESTINATION ${_data}/icons/hicolor/${_size}x${_size}/apps RENAME ${QUARNO_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QUARNO_APP_ID}.desktop DESTINATION ${_data}/applications)
# The release entry follows the version record; its date is the build's (SOURCE_DATE_EPOCH
# when set, for reproducible packages).
string(TIMESTAMP QUARNO_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${QUARNO_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${QUARNO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${QUARNO_APP_ID}.metainfo.xml DESTINATION ${_data}/metainfo)
# Manual pages go in compressed, as Debian's policy asks (man reads them either way);
# -n leaves the name and time out, so the package stays reproducible.
set(_pages quarno.1)
if(TARGET pkzip)
  list(APPEND _pages quarno-pkzip.1)
endif()
set(_gzipped)
foreach(_page IN LISTS _pages)
  set(_gz ${CMAKE_BINARY_DIR}/packaging/${_page}.gz)
  add_custom_command(OUTPUT ${_gz}
                     COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/${_page} > ${_gz}
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${_page} VERBATIM)
  list(APPEND _gzipped ${_gz})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${_gzipped})
install(FILES ${_gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarno)
set(CPACK_PACKAGE_VENDOR "The Quarno developers")
set(CPACK_PACKAGE_CONTACT "The Quarno developers <maintainers@users.noreply.c-seed-764263d1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUARNO_COMMENTS}")
# Debian wants the description's lines at most 80 characters wide.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop program of twenty rows, each pairing a source pattern with a\n\
destination ZIP archive; a row's Zip button, or Zip Selected for every ticked\n\
row, starts the bundled parallel command-line zipper PKZIP.EXE (on the PATH\n\
as quarno-pkzip).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library packages come from dpkg-shlibdeps; the X11 platform plugin is only a
# recommendation of Qt's GUI library, yet without it the program cannot open a window.
# The windows are laid out for Liberation Sans; without it fontconfig falls back to a wider
# face and captions are cut.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# Where a Wayland session offers no X display (no XWayland), Qt needs its Wayland plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, qt6-wayland")
include(CPack)
