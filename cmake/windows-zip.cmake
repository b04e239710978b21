# windows-zip.cmake: the Windows download, run as a script (cmake -P):
# quorvex.exe, the manual page as text and an example configuration, both
# with CR LF line ends, in one zip.
#   cmake -DEXE=... -DMAN=... -DCFG=... -DGROFF=... -DSTAGE=... -DZIP=... -P windows-zip.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${EXE} DESTINATION ${STAGE})

function(write_crlf text path)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

file(READ ${CFG} cfg_text)
write_crlf("${cfg_text}" ${STAGE}/quorvex.cfg)
set(files quorvex.exe quorvex.cfg)
if(GROFF)
  # Plain text: no overstriking, no colours, no hyphenation; W1 selects the
  # page's Windows text.
  execute_process(
    COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 -rW1 ${MAN}
    OUTPUT_VARIABLE man_text
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${MAN}")
  endif()
  write_crlf("${man_text}" ${STAGE}/quorvex.txt)
  list(APPEND files quorvex.txt)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${files}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not make ${ZIP}")
endif()
