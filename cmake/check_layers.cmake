# Each folder may include only itself and the folders below it:
#   platform  <  console  <  common  <  flow, jobs
# flow/ and jobs/ are peers: the screen chain crosses between them through common/screen_chain.h,
# never by one including the other. Run with -DSOURCE_DIR=<the source tree> (cmake -P), at
# configure time and on every build; a violation fails the build with the file and line.
cmake_minimum_required(VERSION 3.22)  # IN_LIST, also in script mode
set(allowed_platform platform)
set(allowed_console console platform)
set(allowed_common common console platform)
set(allowed_flow flow common console platform)
set(allowed_jobs jobs common console platform)

set(violations "")
foreach(folder platform console common flow jobs)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "^#include \"[a-z_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST allowed_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND violations "\n  ${shown}: ${line} (${folder}/ may include only: ${allowed_${folder}})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "A folder includes one above it or beside it:${violations}")
endif()
