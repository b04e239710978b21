# windows-release.cmake: the Windows build's download, quorvex-VERSION-win64.zip
# beside quorvex.exe: the program, its manual page as text (where groff is
# installed) and an example configuration for Windows.
find_program(QUORVEX_GROFF groff)
if(NOT QUORVEX_GROFF)
  message(STATUS "groff not found: the zip goes without the manual page")
  set(QUORVEX_GROFF "")
endif()
set(QUORVEX_ZIP ${PROJECT_BINARY_DIR}/quorvex-${PROJECT_VERSION}-win64.zip)
add_custom_command(
  OUTPUT ${QUORVEX_ZIP}
  COMMAND ${CMAKE_COMMAND}
    -DEXE=$<TARGET_FILE:quorvex>
    -DMAN=${PROJECT_SOURCE_DIR}/doc/quorvex.1
    -DCFG=${PROJECT_SOURCE_DIR}/doc/quorvex-windows.cfg
    -DGROFF=${QUORVEX_GROFF}
    -DSTAGE=${PROJECT_BINARY_DIR}/zip
    -DZIP=${QUORVEX_ZIP}
    -P ${PROJECT_SOURCE_DIR}/cmake/windows-zip.cmake
  DEPENDS quorvex ${PROJECT_SOURCE_DIR}/doc/quorvex.1 ${PROJECT_SOURCE_DIR}/doc/quorvex-windows.cfg
    ${PROJECT_SOURCE_DIR}/cmake/windows-zip.cmake
  COMMENT "Packing ${QUORVEX_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${QUORVEX_ZIP})
install(TARGETS quorvex RUNTIME DESTINATION .)
