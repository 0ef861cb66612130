# Each folder may include only itself and the folders below it:
#   platform  <  console  <  common  <  flow, jobs
# flow/ and jobs/ are peers: the screen chain crosses between them through common/screen_chain.h,
# never by one including the other. Every spelling of an include counts: "flow/program.h",
# <flow/program.h>, "../flow/program.h" or "./../flow/program.h" all name flow/program.h, found the
# way the compiler finds it (next to the including file first, then from the top of the tree). Run
# with -DSOURCE_DIR=<the source tree> (cmake -P), at configure time and on every build; a violation
# fails the build with the file and line. (The linker's side of the same rule is the link_check_*
# programs of CMakeLists.txt.)
cmake_minimum_required(VERSION 3.22)  # IN_LIST, also in script mode
set(layers platform console common flow jobs)
set(allowed_platform platform)
set(allowed_console console platform)
set(allowed_common common console platform)
set(allowed_flow flow common console platform)
set(allowed_jobs jobs common console platform)

# The layer folder a file of the tree lies in, or "" for any other place.
function(layer_of file result)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
  string(REGEX MATCH "^[^/]+" top "${relative}")
  if(top IN_LIST layers AND NOT relative MATCHES "^\\.\\.")
    set(${result} "${top}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
foreach(folder ${layers})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    get_filename_component(here "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" name "${line}")
      get_filename_component(beside "${name}" ABSOLUTE BASE_DIR "${here}")
      get_filename_component(fromTop "${name}" ABSOLUTE BASE_DIR "${SOURCE_DIR}")
      if(line MATCHES "\"" AND EXISTS "${beside}")
        set(target "${beside}")
      elseif(EXISTS "${fromTop}")
        set(target "${fromTop}")
      else()
        continue()  # a header of the system or of a library
      endif()
      layer_of("${target}" included)
      if(included AND NOT included IN_LIST allowed_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND violations "\n  ${shown}: ${line} (${folder}/ may include only: ${allowed_${folder}})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "A folder includes one above it or beside it:${violations}")
endif()
