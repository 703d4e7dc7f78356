# What `cmake --install` puts where, and the packages CPack makes of it:
#   Linux:   bin/corvane, bin/corvane-sim, bin/corvane-report, bin/corvane-logger,
#            share/man/man1/*.1, share/doc/corvane/{README.md,CHANGELOG.md,LICENSE,...},
#            lib/systemd/system/corvane-logger@.service and
#            share/doc/corvane/examples/99-corvane-logger.rules (doc/CMakeLists.txt);
#            `cpack -G DEB` turns that into a Debian package, whose
#            maintainer scripts make the logger's system user.
#   Windows: corvane.exe, corvane-report.exe, README.txt and LICENSE.txt side
#            by side (the texts with CRLF);
#            `cpack -G ZIP` makes corvane-X.Y.Z-win64.zip of them.
# Test programs and benchmarks are not installed. tools/package builds both
# packages.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "the Corvane authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "K-line diagnostic console for the Bosch M2.10.4 ECU")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Corvane talks to the Bosch M2.10.4 engine control unit through a K-line\n"
       "interface on a serial port and shows one text screen, redrawn as fast as\n"
       "the ECU answers: eleven live engine values coloured by range, the stored\n"
       "faults in plain English, and a key to clear them. It runs in an 80x25\n"
       "terminal. corvane-sim serves a simulated interface and ECU on a\n"
       "pseudo-terminal, and `corvane sim` runs against a built-in one, so it can\n"
       "be tried without a car. corvane-report turns a log of the passes into a\n"
       "page of graphs. corvane-logger records every drive without a screen, on\n"
       "a board in the car, as the systemd service corvane-logger@PORT.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Directories in the packages as Debian wants them, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS corvane corvane-report RUNTIME DESTINATION .)
  # Notepad's line ends, and the README's Windows part first.
  set(windows_texts ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt)
  add_custom_command(
    OUTPUT ${windows_texts}
    COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
            -DOUT=${CMAKE_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/windows_texts.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/windows_texts.cmake
    COMMENT "README.txt and LICENSE.txt for Windows")
  add_custom_target(corvane_windows_texts ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME corvane-${PROJECT_VERSION}-win64)
else()
  install(TARGETS corvane corvane-sim corvane-report corvane-logger RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md CHANGELOG.md LICENSE doc/log-format.md doc/trace-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CORVANE_PACKAGE_MAINTAINER "Corvane authors <corvane@example.org>"
      CACHE STRING "Maintainer of the Debian package: name <address>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The logger's unit runs as the system user "corvane", which postinst
  # makes with adduser (Debian policy 9.2.2) and which stays after a purge,
  # as do the drives in /var/lib/corvane. No instance of the unit is
  # enabled or started: which cable is the user's to say. An upgrade
  # restarts the loggers that run, a removal stops them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/doc/debian/postinst ${CMAKE_SOURCE_DIR}/doc/debian/prerm
                                         ${CMAKE_SOURCE_DIR}/doc/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # A cross build's toolchain file names Debian's architecture of the target
  # (CPack would take the build machine's); dpkg-shlibdeps then reads the
  # target's libraries, with DEB_HOST_ARCH set as tools/package does.
  if(CORVANE_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CORVANE_DEB_ARCHITECTURE})
  endif()
  # Debian's layout of the documentation (gzipped pages, copyright,
  # changelogs) is made in the staging folder, so `cmake --install` keeps
  # the plain files.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_layout.cmake)
  set(CPACK_CORVANE_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  set(CPACK_CORVANE_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_CORVANE_MAN_DIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_CORVANE_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(CPACK_CORVANE_STRIP ${CMAKE_STRIP})
endif()

include(CPack)
