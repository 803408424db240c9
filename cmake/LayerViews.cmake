# Each layer of the plug-in compiles against a view of the tree of its own: an include root
# under the build tree holding links to the folders and single headers it may use, and nothing
# else. An include that reaches a layer it must not see then fails to compile, instead of
# building quietly because the whole source tree is on the include path.
#
#   lumadrift_layer_view(<target> <PRIVATE|PUBLIC> <path>...)
#
# Each <path> is a folder or a header relative to the source tree. PUBLIC also gives the view
# to whatever links <target> (for libraries whose headers are what their users include).
function(lumadrift_layer_view target scope)
  set(root ${CMAKE_BINARY_DIR}/views/${target})
  file(REMOVE_RECURSE ${root})
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
      message(FATAL_ERROR "view of ${target}: ${path} is not in the tree")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
