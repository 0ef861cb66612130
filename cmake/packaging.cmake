# Installation beside the binary, and the Debian package.
#   cmake --install build --prefix /usr/local      # bin/tallowcap, share/man/man1/tallowcap.1.gz,
#                                                   # share/doc/tallowcap/{copyright,changelog.Debian.gz}
#   cd build && cpack -G DEB                        # tallowcap_<version>-<revision>_<arch>.deb, under /usr

# The manual page and the Debian changelog each name the version in their first lines.
set(TALLOWCAP_MAN_PAGE ${CMAKE_CURRENT_LIST_DIR}/../docs/tallowcap.1)
file(STRINGS ${TALLOWCAP_MAN_PAGE} _tallowcap_man_title REGEX "^\\.TH ")
if(NOT _tallowcap_man_title MATCHES "Tallowcap ${PROJECT_VERSION}\"")
  message(AUTHOR_WARNING "docs/tallowcap.1 does not name version ${PROJECT_VERSION} in its .TH line")
endif()

# The Debian revision: the package's own version, counted from 1 for each version of the program.
set(TALLOWCAP_DEBIAN_REVISION 1)
set(TALLOWCAP_DEBIAN_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../docs/changelog.Debian)
file(STRINGS ${TALLOWCAP_DEBIAN_CHANGELOG} _tallowcap_changelog_top LIMIT_COUNT 1)
if(NOT _tallowcap_changelog_top MATCHES "^tallowcap \\(${PROJECT_VERSION}-${TALLOWCAP_DEBIAN_REVISION}\\) ")
  message(AUTHOR_WARNING
    "docs/changelog.Debian does not begin with version ${PROJECT_VERSION}-${TALLOWCAP_DEBIAN_REVISION}")
endif()

# The manual page and the changelog are gzipped at build time as Debian ships them (-n: no name or
# time stamp inside, so the same text always gives the same bytes). Without gzip they go in as text.
find_program(TALLOWCAP_GZIP gzip)
function(tallowcap_install_gzipped source name destination)
  if(NOT TALLOWCAP_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/gzipped)
  add_custom_command(
    OUTPUT ${dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${TALLOWCAP_GZIP} -9nf ${dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(tallowcap_gzip_${name} ALL DEPENDS ${dir}/${name}.gz)
  install(FILES ${dir}/${name}.gz DESTINATION ${destination})
endfunction()

tallowcap_install_gzipped(${TALLOWCAP_MAN_PAGE} tallowcap.1 ${CMAKE_INSTALL_MANDIR}/man1)
tallowcap_install_gzipped(${TALLOWCAP_DEBIAN_CHANGELOG} changelog.Debian ${CMAKE_INSTALL_DOCDIR})

# Copyright and licence in Debian's machine-readable form, where Debian keeps them for a package
# (share/doc/tallowcap/copyright).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's word on the one tag that does not fit a package published outside Debian, with why: in
# the package alone, where lintian reads it (cmake --install leaves it out; nothing reads it there).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tallowcap COMPONENT lintian EXCLUDE_FROM_ALL)

# ---- Debian package ------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
# One package of everything installed and the lintian overrides.
set(CPACK_COMPONENTS_ALL Unspecified lintian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME tallowcap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALLOWCAP_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "Tallowcap maintainers")
# The project has no mail host of its own: example.org is reserved for such use, so the address is
# well formed and reaches no one by mistake. Whoever publishes the package names themselves here
# and in docs/changelog.Debian.
set(CPACK_PACKAGE_CONTACT "Tallowcap maintainers <tallowcap@example.org>")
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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tallowcap_<version>-<revision>_<arch>.deb
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)  # values reach CPack as written (the description holds a backslash)

# arj is run, not linked, so no library scan finds it: it is always named. The shared libraries
# (tinfo, the C and C++ runtimes) and their versions come from dpkg-shlibdeps, of dpkg-dev; a package
# made without it would name no versions, so cpack refuses to make one then (cmake/cpack_checks.cmake).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "arj")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(TALLOWCAP_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(CPACK_TALLOWCAP_DPKG_SHLIBDEPS "${TALLOWCAP_DPKG_SHLIBDEPS}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_checks.cmake)

include(CPack)
