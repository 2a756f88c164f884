# The layers as the build keeps them. Each layer is a library that links only
# the layers below it and exposes only its own folder: its headers are staged
# as links in a folder of the build tree, which is the library's include
# folder (the source tree's top is nobody's). A source then finds the headers
# of its own layer and of the layers it links, and an include from a layer
# above (<ui/main_frame.h>, "nodes/../ui/main_frame.h") does not build.
#
#   caldris_expose(<target> <PUBLIC|INTERFACE|PRIVATE> <folder>)
#
# stages <folder>/*.h (a folder below the source tree's top, such as "unit" or
# "tests/unit") and adds the staging folder to <target>'s include folders.
# A header added later is staged when CMake runs again, which the build does
# by itself.
function(caldris_expose target scope folder)
  string(REPLACE "/" "_" name "${folder}")
  set(stage "${PROJECT_BINARY_DIR}/layers/${name}")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  file(REMOVE_RECURSE "${stage}")
  file(MAKE_DIRECTORY "${stage}/${folder}")
  # One link per header, never one for the folder: through a folder link,
  # "folder/../other/x.h" would reach the rest of the source tree.
  foreach(header IN LISTS headers)
    get_filename_component(file "${header}" NAME)
    file(CREATE_LINK "${header}" "${stage}/${folder}/${file}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${stage}")
endfunction()
