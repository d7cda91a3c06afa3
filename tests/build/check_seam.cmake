# The seam between the program and its platforms, checked on a built tree:
#  - every source of the program (main/ model/ inputsource/ switching/ ui/)
#    and of the platform is compiled once, whatever editions are built;
#  - no object of one edition includes another edition's own headers, no
#    program object and no object both editions share includes either, and
#    no platform object includes the program's headers;
#  - no source of the program or the platform tests an edition's macro.
# The include graph is the compiler's own (the depfiles Ninja keeps), so a
# header reached through another header counts as well.
#
# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DNINJA=... -P check_seam.cmake
cmake_minimum_required(VERSION 3.25)

set(program_folders main model inputsource switching ui)
# Each edition's own headers; every other header under platform/ is the
# interface both implement.
set(simulated_headers platform/desktop/ platform/testing.h)
set(session_headers platform/session/)
# The platform never reads the program's headers.
set(program_headers main/ model/ inputsource/ switching/ ui/)

set(faults)

# Compiled once: each source at most once in the compile commands.
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(seen)
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE relative)
  if(NOT relative MATCHES "^(main|model|inputsource|switching|ui|platform)/")
    continue()
  endif()
  if(relative IN_LIST seen)
    list(APPEND faults "${relative} is compiled more than once")
  endif()
  list(APPEND seen ${relative})
endforeach()
if(NOT seen)
  message(FATAL_ERROR "No program or platform source in ${BUILD_DIR}/compile_commands.json")
endif()

# No source chooses between editions by the preprocessor: what an edition
# supplies comes through the platform's calls.
file(GLOB_RECURSE code RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/main/*.[ch]* ${SOURCE_DIR}/model/*.[ch]*
  ${SOURCE_DIR}/inputsource/*.[ch]* ${SOURCE_DIR}/switching/*.[ch]* ${SOURCE_DIR}/ui/*.[ch]* ${SOURCE_DIR}/platform/*.[ch]*)
foreach(file ${code})
  file(STRINGS ${SOURCE_DIR}/${file} conditionals REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t(].*VELQUIN_")
  foreach(conditional ${conditionals})
    list(APPEND faults "${file} chooses by the preprocessor: ${conditional}")
  endforeach()
endforeach()

# The include graph: for each object, its source (the first dependency) and
# every header it read.
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t deps
  OUTPUT_VARIABLE deps RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t deps failed: ${error}")
endif()
string(REPLACE ";" "\\;" deps "${deps}")
string(REPLACE "\n" ";" deps "${deps}")

function(starts_with_any result path prefixes)
  set(${result} FALSE PARENT_SCOPE)
  foreach(prefix ${prefixes})
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(object "")
set(source "")
set(forbidden "")
set(objects_checked 0)
foreach(line IN LISTS deps)
  if(line MATCHES "^([^ ].*\\.o): #deps")
    set(object ${CMAKE_MATCH_1})
    set(source "")
    continue()
  endif()
  if(NOT line MATCHES "^    (.+)$" OR object STREQUAL "")
    continue()
  endif()
  set(path ${CMAKE_MATCH_1})
  string(FIND "${path}" "${SOURCE_DIR}/" at)
  if(NOT at EQUAL 0)
    if(source STREQUAL "")
      set(source "(generated)")
      set(forbidden "")
    endif()
    continue()
  endif()
  string(LENGTH "${SOURCE_DIR}/" length)
  string(SUBSTRING "${path}" ${length} -1 path)
  if(source STREQUAL "")
    # The object's own source: what it may include follows from where it is.
    set(source ${path})
    math(EXPR objects_checked "${objects_checked} + 1")
    starts_with_any(in_session "${source}" "${session_headers}")
    if(source MATCHES "^(main|model|inputsource|switching|ui)/")
      set(forbidden ${simulated_headers} ${session_headers})
    elseif(object MATCHES "velquin_platform_shared_")
      set(forbidden ${simulated_headers} ${session_headers} ${program_headers})
    elseif(in_session)
      set(forbidden ${simulated_headers} ${program_headers})
    elseif(source MATCHES "^platform/")
      set(forbidden ${session_headers} ${program_headers})
    else()
      set(forbidden "")
    endif()
    continue()
  endif()
  if(forbidden)
    starts_with_any(hit "${path}" "${forbidden}")
    if(hit)
      list(APPEND faults "${source} includes ${path}")
    endif()
  endif()
endforeach()
if(objects_checked EQUAL 0)
  message(FATAL_ERROR "ninja -t deps listed no object with its sources: is the tree built?")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The seam between the program and its platforms is crossed:\n  ${text}")
endif()
list(LENGTH seen sources)
message(STATUS "${sources} sources compiled once; include graphs of ${objects_checked} objects checked")
