# What the tests, the harness and the benchmarks need beyond the viewer's own
# build, each found here with the Debian package that brings it, so that a
# machine set up only to run the viewer is told what to install.
find_package(GTest QUIET)
find_package(PNG QUIET)
find_package(X11 QUIET)
set(missing_test_packages "")
if(NOT GTest_FOUND)
  list(APPEND missing_test_packages "libgtest-dev (GoogleTest)")
endif()
if(NOT PNG_FOUND)
  list(APPEND missing_test_packages "libpng-dev (libpng)")
endif()
if(NOT X11_FOUND)
  list(APPEND missing_test_packages "libx11-dev (Xlib)")
endif()
foreach(extension Xtst Xdamage Xfixes Xrandr Xi)
  if(NOT X11_${extension}_FOUND)
    string(TOLOWER ${extension} name)
    list(APPEND missing_test_packages "lib${name}-dev (${extension})")
  endif()
endforeach()
if(missing_test_packages)
  list(JOIN missing_test_packages ", " missing)
  message(FATAL_ERROR "The tests need ${missing}, which this machine lacks: scripts/setup.sh test "
                      "installs them, or configure with -DBUILD_TESTING=OFF to build the viewer "
                      "alone.")
endif()
