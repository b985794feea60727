# A Debian package through CPack: `cpack -G DEB` in the build directory.
# Its dependencies are read off the binary by dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME tumblecube)
set(CPACK_PACKAGE_VENDOR "The Tumblecube developers")
set(CPACK_PACKAGE_CONTACT "The Tumblecube developers <tumblecube@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spinning red, green and blue OpenGL cube")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Tumblecube opens one window with a cube whose pairs of opposite faces are\n"
       "red, green and blue. The cube spins by itself; dragging with the left mouse\n"
       "button turns it by hand, F1 toggles full screen and Escape quits.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/tumblecube")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian wants a copyright file, a changelog and the manual page, the last two
# compressed.
set(TUMBLECUBE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tumblecube)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(compressed "")
foreach(file ${CMAKE_CURRENT_BINARY_DIR}/changelog ${PROJECT_SOURCE_DIR}/data/tumblecube.1)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -DINPUT=${file}
                             -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${name}.gz
                             -P ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
                     DEPENDS ${file} ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake VERBATIM)
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${TUMBLECUBE_DOC_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tumblecube.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(CPack)
