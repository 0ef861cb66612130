# The hardening Debian gives its own packages (dpkg-buildflags with hardening=+all), for every
# target: fortified C library calls, a strong stack protector, format checks, a read-only
# relocation table bound at start-up (relro, bind-now) and a position-independent executable.
# Fortify works through the optimiser and stands in the way of the sanitizers' own checks, so
# Debug and sanitizer builds go without it.
option(TALLOWCAP_HARDEN "Build with Debian's hardening flags" ON)
if(TALLOWCAP_HARDEN)
  if(NOT TALLOWCAP_SANITIZE)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
