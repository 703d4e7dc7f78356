# Run by CPack on the staging folder before it makes the Debian package
# (CPACK_PRE_BUILD_SCRIPTS): the programs stripped of their .comment and
# .note sections as Debian's own tools do, the manual pages gzipped, and under
# share/doc/corvane a machine-readable copyright in place of LICENSE, the
# upstream changelog as changelog.gz and Debian's as changelog.Debian.gz.
# Every gzip is made without a name or time stamp, so the package is the
# same from the same sources.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_CORVANE_DOC_DIR})
set(templates ${CPACK_CORVANE_SOURCE_DIR}/doc/debian)

function(gzip_file path)
  execute_process(COMMAND gzip -9nf ${path} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${path} failed")
  endif()
endfunction()

file(GLOB programs ${root}/${CPACK_CORVANE_BIN_DIR}/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_CORVANE_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

file(GLOB pages ${root}/${CPACK_CORVANE_MAN_DIR}/man1/*.1)
foreach(page ${pages})
  gzip_file(${page})
endforeach()

# The license text as a paragraph of the copyright file: every line
# indented by one space, blank lines as " .".
file(STRINGS ${doc}/LICENSE license_lines)
set(LICENSE_TEXT "")
set(in_text FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_text TRUE)
  endif()
  if(in_text)
    if(line STREQUAL "")
      string(APPEND LICENSE_TEXT " .\n")
    else()
      string(APPEND LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" LICENSE_TEXT "${LICENSE_TEXT}")
if(LICENSE_TEXT STREQUAL "")
  message(FATAL_ERROR "no license text in ${doc}/LICENSE")
endif()
configure_file(${templates}/copyright.in ${doc}/copyright @ONLY)
file(REMOVE ${doc}/LICENSE)

file(RENAME ${doc}/CHANGELOG.md ${doc}/changelog)
gzip_file(${doc}/changelog)

set(DEB_VERSION ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${templates}/changelog.in ${doc}/changelog.Debian @ONLY)
gzip_file(${doc}/changelog.Debian)
