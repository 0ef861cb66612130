# The ten stored screens. The pictures in this folder are the source; screengen turns them into
# the C++ constants of screens.h at build time, and a malformed picture fails the build.
set(SCREEN_PICTURES
  handover completion backup_confirmation main_menu path_entry
  restore_confirmation restore_source credits target_drive volume_size)
list(TRANSFORM SCREEN_PICTURES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM SCREEN_PICTURES APPEND .screen)

# The picture reader is its own file so that the screen tests can read the pictures too.
add_executable(screengen ${CMAKE_SOURCE_DIR}/tools/screengen.cpp ${CMAKE_SOURCE_DIR}/tools/screen_picture.cpp
                         ${CMAKE_SOURCE_DIR}/console/cp437.cpp)
target_include_directories(screengen PRIVATE ${CMAKE_SOURCE_DIR})

set(SCREEN_SOURCES ${CMAKE_BINARY_DIR}/generated/screens.cpp)
add_custom_command(
  OUTPUT ${SCREEN_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND screengen ${SCREEN_SOURCES} ${SCREEN_PICTURES}
  DEPENDS screengen ${SCREEN_PICTURES}
  COMMENT "Generating the stored screens from console/screens/*.screen"
  VERBATIM)

# Pictures of the screens as the program paints them, for docs/screens/ and the README: screensvg
# draws them into screens/ in the build folder on every build, and the target screen_svgs_update
# into docs/screens/. The test ScreenPictures.DocsMatchTheScreens fails while the two differ.
add_executable(screensvg ${CMAKE_SOURCE_DIR}/tools/screensvg.cpp ${CMAKE_SOURCE_DIR}/tools/svg_drawing.cpp
                         ${CMAKE_SOURCE_DIR}/tools/screen_picture.cpp ${CMAKE_SOURCE_DIR}/console/cp437.cpp)
target_include_directories(screensvg PRIVATE ${CMAKE_SOURCE_DIR})

# Each picture with the byte offset its screen is painted at, where that is not 0.
set(SCREEN_SVG_ARGUMENTS ${SCREEN_PICTURES})
list(TRANSFORM SCREEN_SVG_ARGUMENTS APPEND @482 REGEX "/completion\\.screen$")

set(SCREEN_SVGS ${SCREEN_PICTURES})
list(TRANSFORM SCREEN_SVGS REPLACE "^.*/([a-z_]+)\\.screen$" "${CMAKE_BINARY_DIR}/screens/\\1.svg")
add_custom_command(
  OUTPUT ${SCREEN_SVGS}
  COMMAND screensvg ${CMAKE_BINARY_DIR}/screens ${SCREEN_SVG_ARGUMENTS}
  DEPENDS screensvg ${SCREEN_PICTURES}
  COMMENT "Drawing the screens as SVG images in screens/"
  VERBATIM)
add_custom_target(screen_svgs ALL DEPENDS ${SCREEN_SVGS})
add_custom_target(screen_svgs_update
  COMMAND screensvg ${CMAKE_SOURCE_DIR}/docs/screens ${SCREEN_SVG_ARGUMENTS}
  COMMENT "Drawing the screens as SVG images in docs/screens/"
  VERBATIM)
