# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threads flavour of GCC). FREEGLUT_ROOT is where a freeglut built for
# Windows is installed: by default where scripts/setup.sh windows builds it,
# in the user's cache.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
if(NOT FREEGLUT_ROOT)
  if(DEFINED ENV{FREEGLUT_ROOT})
    set(FREEGLUT_ROOT $ENV{FREEGLUT_ROOT})
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(FREEGLUT_ROOT $ENV{XDG_CACHE_HOME}/tumblecube/freeglut-windows)
  else()
    set(FREEGLUT_ROOT $ENV{HOME}/.cache/tumblecube/freeglut-windows)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${FREEGLUT_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
