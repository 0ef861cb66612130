# flow/ and jobs/ meet only through common/screen_chain.h. Both are compiled with hidden
# visibility, and that header alone gives its declarations the default one, so whatever else a peer
# defines carries the mark STV_HIDDEN in its objects. This check fails when one peer's objects
# refer to a symbol that the other peer defines hidden: a call into the other's own parts, whether
# through one of its headers or through a declaration written out by hand.
#
#   cmake -DREADELF=<readelf> [-DCXXFILT=<c++filt>] -DFLOW=<objects or archives>
#         -DJOBS=<objects or archives> -P check_chain.cmake
#
# (The include side of the rule is check_layers.cmake; the link_check_* programs of CMakeLists.txt
# refuse calls to the layers above.)
cmake_minimum_required(VERSION 3.22)
foreach(required READELF FLOW JOBS)
  if(NOT ${required})
    message(FATAL_ERROR "check_chain.cmake needs -D${required}=...")
  endif()
endforeach()

# Reads the symbol tables of `files`: `undefined` gets "object|symbol" for each symbol they refer
# to without defining it, `hidden` the symbols they define globally with hidden visibility. Weak
# definitions (inline functions, templates, inline variables) are left out: each peer has its own.
function(read_symbols files undefined hidden)
  set(refs "")
  set(defs "")
  foreach(file ${files})
    execute_process(COMMAND ${READELF} -sW ${file} OUTPUT_VARIABLE out RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${READELF} could not read ${file}")
    endif()
    get_filename_component(object "${file}" NAME)
    string(REPLACE "\n" ";" lines "${out}")
    foreach(line ${lines})
      if(line MATCHES "^File: .*\\((.+)\\)$")
        set(object "${CMAKE_MATCH_1}")  # a member of an archive
      elseif(line MATCHES " (GLOBAL|WEAK) +[A-Z]+ +UND ([^ ]+)$")
        list(APPEND refs "${object}|${CMAKE_MATCH_2}")
      elseif(line MATCHES " GLOBAL +HIDDEN +[0-9]+ ([^ ]+)$")
        list(APPEND defs "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  set(${undefined} "${refs}" PARENT_SCOPE)
  set(${hidden} "${defs}" PARENT_SCOPE)
endfunction()

function(readable symbol result)
  set(name "${symbol}")
  if(CXXFILT)
    execute_process(COMMAND ${CXXFILT} "${symbol}" OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(${result} "${name}" PARENT_SCOPE)
endfunction()

read_symbols("${FLOW}" flow_refs flow_own)
read_symbols("${JOBS}" jobs_refs jobs_own)

set(violations "")
foreach(pair "flow;jobs" "jobs;flow")
  list(GET pair 0 from)
  list(GET pair 1 to)
  foreach(ref ${${from}_refs})
    string(REPLACE "|" ";" parts "${ref}")
    list(GET parts 0 object)
    list(GET parts 1 symbol)
    list(FIND ${to}_own "${symbol}" found)
    if(found GREATER -1)
      readable("${symbol}" name)
      string(APPEND violations "\n  ${from}/ ${object} uses ${name}, which ${to}/ keeps to itself")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "flow/ and jobs/ meet only through common/screen_chain.h:${violations}")
endif()
