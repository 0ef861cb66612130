# Installation beside the binary, and the Debian package.
#   cmake --install build --prefix /usr/local      # bin/tallowcap, share/man/man1/tallowcap.1.gz,
#                                                   # share/doc/tallowcap/copyright
#   cd build && cpack -G DEB                        # tallowcap_<version>_<arch>.deb, files under /usr

# The manual page, gzipped at build time as Debian ships them (-n: no name or time stamp inside, so
# the same page always gives the same bytes).
set(TALLOWCAP_MAN_PAGE ${CMAKE_CURRENT_LIST_DIR}/../docs/tallowcap.1)
file(STRINGS ${TALLOWCAP_MAN_PAGE} _tallowcap_man_title REGEX "^\\.TH ")
if(NOT _tallowcap_man_title MATCHES "Tallowcap ${PROJECT_VERSION}\"")
  message(AUTHOR_WARNING "docs/tallowcap.1 does not name version ${PROJECT_VERSION} in its .TH line")
endif()

find_program(TALLOWCAP_GZIP gzip)
if(TALLOWCAP_GZIP)
  set(_tallowcap_man_dir ${CMAKE_BINARY_DIR}/man)
  set(_tallowcap_man_gz ${_tallowcap_man_dir}/tallowcap.1.gz)
  add_custom_command(
    OUTPUT ${_tallowcap_man_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tallowcap_man_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${TALLOWCAP_MAN_PAGE} ${_tallowcap_man_dir}/tallowcap.1
    COMMAND ${TALLOWCAP_GZIP} -9nf ${_tallowcap_man_dir}/tallowcap.1
    DEPENDS ${TALLOWCAP_MAN_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(tallowcap_man ALL DEPENDS ${_tallowcap_man_gz})
  install(FILES ${_tallowcap_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${TALLOWCAP_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Copyright and licence in Debian's machine-readable form, where Debian keeps them for a package
# (share/doc/tallowcap/copyright).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- Debian package ------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowcap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tallowcap maintainers")
set(CPACK_PACKAGE_CONTACT "Tallowcap maintainers <tallowcap@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode backup front end for ARJ")
# Debian's extended description: lines after the summary, each led by one blank (added by CPack).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tallowcap backs up one directory tree, by default the C:\\WC30 tree of a
Wildcat! bulletin-board installation, onto a chain of archive volumes with
the ARJ archiver, and restores such a backup. It is a DOS program brought to
Linux terminals: 80x25 text screens, DOS drives mapped onto host folders
through the TALLOWCAP_DRIVES environment variable, and an unattended mode
driven by the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tallowcap_<version>_<arch>.deb
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)  # values reach CPack as written (the description holds a backslash)

# arj is run, not linked, so no library scan finds it: it is always named. The shared libraries
# (tinfo, the C and C++ runtimes) come from dpkg-shlibdeps where it is installed, with the
# versions of this build machine; the fixed list stands in for it on a machine without dpkg-dev.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "arj")
find_program(TALLOWCAP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TALLOWCAP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "arj, libc6, libgcc-s1, libstdc++6, libtinfo6")
endif()

include(CPack)
