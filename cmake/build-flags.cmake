# build-flags.cmake: the distribution's hardening flags, as its own packages get them.
# dpkg-buildflags names what Debian builds with (fortified functions,
# stack protector, full RELRO with immediate binding); every hardening feature
# is asked for, bindnow included. They go in front of the build type's flags,
# as a package build's CXXFLAGS would, so that -O3 of Release still wins over
# their -O2. Sanitizer and fuzzing builds keep their own flags: fortified
# functions and the sanitizers' interceptors do not mix.
option(QUORVEX_DISTRIBUTION_FLAGS "Build with dpkg-buildflags' hardening flags where it is found" ON)
if(QUORVEX_DISTRIBUTION_FLAGS AND NOT WIN32 AND NOT QUORVEX_SANITIZE AND NOT QUORVEX_FUZZ)
  find_program(QUORVEX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(QUORVEX_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${QUORVEX_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE quorvex_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE quorvex_flags_status)
      if(NOT quorvex_flags_status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; -DQUORVEX_DISTRIBUTION_FLAGS=OFF builds without")
      endif()
    endforeach()
    string(PREPEND CMAKE_CXX_FLAGS "${quorvex_CPPFLAGS} ${quorvex_CXXFLAGS} ")
    string(PREPEND CMAKE_EXE_LINKER_FLAGS "${quorvex_LDFLAGS} ")
    message(STATUS "Hardening flags of dpkg-buildflags: ${quorvex_CPPFLAGS} ${quorvex_CXXFLAGS} ${quorvex_LDFLAGS}")
  endif()
endif()
