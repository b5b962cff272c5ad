# The install-tree marker, share/bladecage/install-tree.txt: written by the install step
# after the program's files, with the list of every file that this install put under the
# prefix. An update replaces the tree only when it holds nothing but the listed files.
#
#   bladecage_install_tree_marker([COMPONENT name])
#
# Call it after every other install rule of the tree (of that component).
include_guard(GLOBAL)

function(bladecage_install_tree_marker)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  set(_component)
  if(ARG_COMPONENT)
    set(_component COMPONENT ${ARG_COMPONENT} EXCLUDE_FROM_ALL)
  endif()
  install(SCRIPT ${CMAKE_SOURCE_DIR}/exe-desktop/write-install-tree-marker.cmake ${_component})
endfunction()
