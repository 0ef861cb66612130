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
