# The rows and sets of tests/desktops.conf, read by tests/desktops.awk, the
# reader that scripts/setup.sh uses too, by the grammar the file's header
# states.
#   tumblecube_desktop_rows(FILE)
# sets, in the caller's scope: DESKTOP_ROWS, the rows' names in order;
# DESKTOP_SERVER_<row>, each row's X server column; DESKTOP_RUNS_ON_<row>,
# the row whose X server each row runs on, as the
# reader decides, or empty for a row with a server of its own; DESKTOP_SETS,
# the sets' names in order; DESKTOP_SET_<set>, each set's rows. A malformed
# file stops the configuration, naming the line.
#   cmake -DDESKTOPS=FILE -P desktop-rows.cmake
# prints the same, a line each, "row|NAME|RUNS ON" and "set|NAME|ROWS", for
# tests/desktop_rows_test.cpp.
set(TUMBLECUBE_DESKTOPS_AWK ${CMAKE_CURRENT_LIST_DIR}/../tests/desktops.awk)

function(tumblecube_desktop_rows file)
  execute_process(COMMAND awk -f ${TUMBLECUBE_DESKTOPS_AWK} ${file} OUTPUT_VARIABLE text
                  ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${error}")
  endif()
  set(rows "")
  set(sets "")
  # A line at a time, as strings: a command may hold a ";", which a list
  # would split at.
  while(text MATCHES "^([^\n]*)\n(.*)$")
    set(line "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    if(line MATCHES "^row\\|([^|]*)\\|[^|]*\\|([^|]*)\\|([^|]*)\\|")
      list(APPEND rows ${CMAKE_MATCH_1})
      set(DESKTOP_SERVER_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(DESKTOP_RUNS_ON_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}" PARENT_SCOPE)
    elseif(line MATCHES "^set\\|([^|]*)\\|(.*)$")
      list(APPEND sets ${CMAKE_MATCH_1})
      string(REPLACE " " ";" members "${CMAKE_MATCH_2}")
      set(DESKTOP_SET_${CMAKE_MATCH_1} "${members}" PARENT_SCOPE)
    endif()
  endwhile()
  set(DESKTOP_ROWS "${rows}" PARENT_SCOPE)
  set(DESKTOP_SETS "${sets}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tumblecube_desktop_rows(${DESKTOPS})
  foreach(row IN LISTS DESKTOP_ROWS)
    message("row|${row}|${DESKTOP_RUNS_ON_${row}}")
  endforeach()
  foreach(set IN LISTS DESKTOP_SETS)
    string(REPLACE ";" " " members "${DESKTOP_SET_${set}}")
    message("set|${set}|${members}")
  endforeach()
endif()
