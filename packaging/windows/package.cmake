# The Windows packages through CPack, `cpack` in the Windows build directory:
# a ZIP of the program's folder, and where NSIS is installed an installer
# with a Start-menu entry and an uninstaller.

set(CPACK_PACKAGE_NAME tumblecube)
set(CPACK_PACKAGE_VENDOR "The Tumblecube developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A spinning red, green and blue OpenGL cube")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/tumblecube")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tumblecube)
set(CPACK_PACKAGE_EXECUTABLES tumblecube Tumblecube)

set(CPACK_GENERATOR ZIP)
find_program(MAKENSIS makensis)
if(MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
endif()
set(CPACK_NSIS_DISPLAY_NAME Tumblecube)
set(CPACK_NSIS_PACKAGE_NAME Tumblecube)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
# The program's icon on the installer, the uninstaller, the Start-menu entry
# (a shortcut to the .exe, which carries it) and in the list of programs.
set(CPACK_NSIS_MUI_ICON ${TUMBLECUBE_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${TUMBLECUBE_ICON_FILE})
set(CPACK_NSIS_INSTALLED_ICON_NAME tumblecube.exe)
set(CPACK_NSIS_URL_INFO_ABOUT ${CPACK_PACKAGE_HOMEPAGE_URL})

include(CPack)
