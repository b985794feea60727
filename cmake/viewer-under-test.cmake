# The program's own source built for the tests and benchmarks that drive its
# callbacks: its entry point renamed to tumblecubeMain, and its names as
# they see them (src/viewer.h) included first, so that the compiler holds
# them to the definitions. The flags, for a build by hand such as the web
# tests' host build of the desktop's picture:
get_filename_component(TUMBLECUBE_VIEWER_UNDER_TEST_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
set(TUMBLECUBE_VIEWER_UNDER_TEST_FLAGS -Dmain=tumblecubeMain -include
                                       ${TUMBLECUBE_VIEWER_UNDER_TEST_INCLUDE}/viewer.h)

# The same as an object library, viewer_under_test, for this build.
function(tumblecube_add_viewer_under_test)
  add_library(viewer_under_test OBJECT ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_compile_options(viewer_under_test PRIVATE ${TUMBLECUBE_VIEWER_UNDER_TEST_FLAGS})
  target_include_directories(viewer_under_test PUBLIC ${TUMBLECUBE_VIEWER_UNDER_TEST_INCLUDE})
  target_link_libraries(viewer_under_test PUBLIC ${TUMBLECUBE_GL_LIBRARIES})
  tumblecube_compile_options(viewer_under_test)
endfunction()
