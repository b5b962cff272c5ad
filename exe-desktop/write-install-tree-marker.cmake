# Run by `cmake --install` (see install-tree.cmake): writes the install-tree marker from
# the header text beside this script and the files installed so far in this run, which
# the install step collects in CMAKE_INSTALL_MANIFEST_FILES (absolute paths under the
# prefix, without DESTDIR).
set(_marker "share/bladecage/install-tree.txt")
file(READ "${CMAKE_CURRENT_LIST_DIR}/install-tree.txt" _text)
set(_files "${_marker}")
foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${_file}" NORMALIZE _inside)
  if(_inside)
    cmake_path(RELATIVE_PATH _file BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE _relative)
    list(APPEND _files "${_relative}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _files)
list(SORT _files)
foreach(_file IN LISTS _files)
  string(APPEND _text "${_file}\n")
endforeach()
set(_path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${_marker}")
message(STATUS "Installing: ${_path}")
file(WRITE "${_path}" "${_text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${_marker}")
