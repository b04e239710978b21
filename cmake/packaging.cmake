# packaging.cmake: what `cmake --install` puts where, and the Debian package.
include(GNUInstallDirs)

if(QUORVEX_INSTALL_STRIP)
  # The install script strips what install(TARGETS) puts in place when this
  # is set, as `cmake --install --strip` does.
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)")
endif()
install(TARGETS ${QUORVEX_INSTALLED_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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

# The package's maintainer: whoever builds it, named with -D or, as Debian's
# tools take it, by DEBFULLNAME and DEBEMAIL. Without one the program and its
# files install, but cpack -G DEB refuses, as a package needs a contact.
set(quorvex_contact "")
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(quorvex_contact "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(quorvex_contact "$ENV{DEBEMAIL}")
  endif()
endif()
set(CPACK_PACKAGE_CONTACT "${quorvex_contact}"
    CACHE STRING "The package's maintainer, as \"Name <address>\" (default: DEBFULLNAME <DEBEMAIL>)")
if(CPACK_PACKAGE_CONTACT STREQUAL "")
  message(STATUS "No package maintainer: cpack -G DEB needs -DCPACK_PACKAGE_CONTACT=\"Name <address>\" "
                 "(or DEBFULLNAME and DEBEMAIL set when configuring)")
endif()

# The Debian changelog of a native package goes in as changelog.gz, its
# entries signed by the package's maintainer.
set(QUORVEX_PACKAGE_CONTACT "${CPACK_PACKAGE_CONTACT}")
configure_file(${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian-changelog @ONLY)
if(QUORVEX_GZIP)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${QUORVEX_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian-changelog >
            ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/debian-changelog
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${PROJECT_BINARY_DIR}/debian-changelog RENAME changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(FILES
  ${PROJECT_SOURCE_DIR}/debian/copyright
  ${PROJECT_SOURCE_DIR}/doc/quorvex.cfg
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The logrotate file belongs in the system's configuration directory: /etc
# for the prefix /usr (the package's), PREFIX/etc for any other; the systemd
# units in the system's unit directory, /lib/systemd/system for the prefix
# /usr, PREFIX/lib/systemd/system for any other. Decided when installing, as
# the package is installed under another prefix than the build's.
set(QUORVEX_LOGROTATE ${PROJECT_SOURCE_DIR}/doc/quorvex.logrotate)
set(QUORVEX_UNITS
  ${PROJECT_SOURCE_DIR}/doc/quorvex.service
  ${PROJECT_SOURCE_DIR}/doc/quorvex.timer
  ${PROJECT_SOURCE_DIR}/doc/quorvex-request.service
  ${PROJECT_SOURCE_DIR}/doc/quorvex-request.timer)
set(quorvex_system_files_code [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(quorvex_etc "/etc")
    set(quorvex_units "/lib/systemd/system")
  else()
    set(quorvex_etc "${CMAKE_INSTALL_PREFIX}/etc")
    set(quorvex_units "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
  endif()
  file(INSTALL DESTINATION "${quorvex_etc}/logrotate.d" TYPE FILE RENAME quorvex
       FILES "@QUORVEX_LOGROTATE@")
  file(INSTALL DESTINATION "${quorvex_units}" TYPE FILE FILES @QUORVEX_UNITS@)
]])
string(REPLACE ";" "\" \"" quorvex_units_quoted "${QUORVEX_UNITS}")
set(QUORVEX_UNITS "\"${quorvex_units_quoted}\"")
string(CONFIGURE "${quorvex_system_files_code}" quorvex_system_files_code @ONLY)
install(CODE "${quorvex_system_files_code}")

# `cpack -G DEB` in the build directory makes build/quorvex_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "quorvex maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps a FidoNet node's forward-request lists up to date")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvex picks the area-list replies of the uplinks' area robots out of the
node's netmail, a directory of FTS-0001 *.msg files or JAM and Squish message
bases, keeps each reply in a journal beside the uplink's list before it
deletes the message, and rewrites every list file into the form that tossers
read as forward-request files: one area a line, its tag and its description.
With prune, areas that a whole reply no longer offers leave the list; with
--request, it writes each uplink's robot a %LIST request. It reads the replies
of husky hpt, Synchronet SBBSecho, CrashMail II, MBSE and FTNd, FMail, Mystic,
BBBS, jNode and binkterm-php, and of FastEcho, GEcho and SqaFix, and can
recognise each reply's robot by itself. It is made to run from cron or the
package's systemd timers (disabled until the sysop enables them) after
tossing, as the system user ftn that FTN mailers' packages share.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the binary by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser makes the user ftn in postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS logrotate)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/debian/conffiles
  ${PROJECT_SOURCE_DIR}/debian/postinst
  ${PROJECT_SOURCE_DIR}/debian/prerm
  ${PROJECT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
