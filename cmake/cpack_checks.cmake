# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_TALLOWCAP_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps to give its libraries' versions: "
                      "install dpkg-dev (tools/install-deps.sh does) and configure again.")
endif()
