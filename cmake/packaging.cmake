# packaging.cmake: what `cmake --install` puts where, and the Debian package.
include(GNUInstallDirs)

install(TARGETS quorvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages compressed, and man reads them either way; -n
# leaves the name and time out, so the same page always gives the same bytes.
find_program(QUORVEX_GZIP gzip)
set(QUORVEX_MAN_PAGE ${PROJECT_SOURCE_DIR}/doc/quorvex.1)
if(QUORVEX_GZIP)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/quorvex.1.gz
    COMMAND ${QUORVEX_GZIP} -9 -n -c ${QUORVEX_MAN_PAGE} > ${PROJECT_BINARY_DIR}/quorvex.1.gz
    DEPENDS ${QUORVEX_MAN_PAGE}
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/quorvex.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/quorvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${QUORVEX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES
  ${PROJECT_SOURCE_DIR}/doc/quorvex.cfg
  ${PROJECT_SOURCE_DIR}/doc/quorvex.service
  ${PROJECT_SOURCE_DIR}/doc/quorvex.timer
  ${PROJECT_SOURCE_DIR}/doc/quorvex-request.service
  ${PROJECT_SOURCE_DIR}/doc/quorvex-request.timer
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack -G DEB` in the build directory makes build/quorvex_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "quorvex maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps a FidoNet node's forward-request lists up to date")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvex picks the area-list replies of the uplinks' robots (FastEcho, GEcho,
SqaFix) out of the node's netmail directory (FTS-0001 *.msg files), appends
their text to one list file per uplink, deletes the consumed messages, and
rewrites every list file into the form that tossers read as forward-request
files: one area a line, its tag and its description. It is made to run from
cron or a systemd timer after tossing.")
set(CPACK_PACKAGE_CONTACT
    "quorvex maintainers <maintainers@users.noreply.c-seed-d33b8124.example>"
    CACHE STRING "The package's maintainer, as \"Name <address>\"")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the binary by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
