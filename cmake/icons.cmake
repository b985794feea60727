# The program's icon, from the PNGs kept beside data/icons/tumblecube.svg
# (scripts/icons.sh renders them), at the sizes desktops ask for. On X11 the
# desktop layer compiles its pixels in; on Windows the resources carry them
# as an .ico. ImageMagick, which the run command installs, reads the PNGs.
set(TUMBLECUBE_ICON_SIZES 16 32 48 64 128)
set(TUMBLECUBE_ICONS ${PROJECT_SOURCE_DIR}/data/icons)
set(icon_pngs "")
foreach(size IN LISTS TUMBLECUBE_ICON_SIZES)
  list(APPEND icon_pngs ${TUMBLECUBE_ICONS}/tumblecube-${size}.png)
endforeach()
function(tumblecube_find_imagemagick)
  find_program(IMAGEMAGICK_CONVERT convert)
  if(NOT IMAGEMAGICK_CONVERT)
    message(FATAL_ERROR "The build reads the icon with ImageMagick's convert, and this machine has "
                        "none: scripts/setup.sh run installs it (for the Windows build: windows).")
  endif()
endfunction()

# The pixels of _NET_WM_ICON, as a source file of the build's.
function(tumblecube_icon_property output)
  tumblecube_find_imagemagick()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/icon)
  file(MAKE_DIRECTORY ${work})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCONVERT=${IMAGEMAGICK_CONVERT} "-DSIZES=${TUMBLECUBE_ICON_SIZES}"
            -DICONS=${TUMBLECUBE_ICONS} -DWORK=${work} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/icon-property.cmake
    DEPENDS ${icon_pngs} ${PROJECT_SOURCE_DIR}/cmake/icon-property.cmake VERBATIM)
endfunction()

# The icon as Windows keeps it, all sizes in one file.
function(tumblecube_icon_file output)
  tumblecube_find_imagemagick()
  add_custom_command(OUTPUT ${output} COMMAND ${IMAGEMAGICK_CONVERT} ${icon_pngs} ${output}
                     DEPENDS ${icon_pngs} VERBATIM)
endfunction()
