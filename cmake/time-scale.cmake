# Read by CTest before any test: every TIMEOUT a test is given is scaled by
# TUMBLECUBE_TIME_SCALE (1 unless set), as the harness scales its own waits,
# so that one setting gives a slow or loaded machine the time it needs and
# each CTest timeout still holds the waits of the test it runs.
set(tumblecube_time_scale "$ENV{TUMBLECUBE_TIME_SCALE}")
if(tumblecube_time_scale STREQUAL "")
  set(tumblecube_time_scale 1)
endif()
if(NOT tumblecube_time_scale MATCHES "^([0-9]+)(\\.([0-9]+))?$" OR tumblecube_time_scale EQUAL 0)
  message(FATAL_ERROR "TUMBLECUBE_TIME_SCALE is a number above 0, such as 1.5, not \"${tumblecube_time_scale}\"")
endif()
# CMake counts in whole numbers: the scale as a fraction.
set(tumblecube_scale_whole ${CMAKE_MATCH_1})
set(tumblecube_scale_fraction "${CMAKE_MATCH_3}")
string(LENGTH "${tumblecube_scale_fraction}" tumblecube_scale_digits)
string(REPEAT 0 ${tumblecube_scale_digits} tumblecube_scale_zeros)
math(EXPR tumblecube_scale_numerator "${tumblecube_scale_whole}${tumblecube_scale_fraction}")
set(tumblecube_scale_denominator 1${tumblecube_scale_zeros})

# Passes every argument on as it came, lists among them, with a TIMEOUT's
# value scaled (rounded up to a whole second).
function(set_tests_properties)
  set(call "_set_tests_properties(")
  set(timeout_next FALSE)
  math(EXPR last "${ARGC} - 1")
  foreach(n RANGE ${last})
    set(argument "${ARGV${n}}")
    if(timeout_next)
      math(EXPR argument "(${argument} * ${tumblecube_scale_numerator} + ${tumblecube_scale_denominator} - 1) / ${tumblecube_scale_denominator}")
    endif()
    string(COMPARE EQUAL "${argument}" TIMEOUT timeout_next)
    string(APPEND call " [==[${argument}]==]")
  endforeach()
  cmake_language(EVAL CODE "${call})")
endfunction()
