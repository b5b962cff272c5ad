# Builds of the program for the update end-to-end tests: the same program, compiled with
# a release feed on the loopback, a throwaway minisign key and a test certificate
# authority instead of the real ones, in three versions (the installed one and two newer
# releases). Each is installed with `cmake --install --component e2e-<version>`.
#
# The key, the certificates and the feed's port are made once per build tree, when CMake
# configures it; nothing of them is kept in the repository. The tests read them from
# ${E2E_UPDATE_DIR}/feed.env.
find_program(MINISIGN minisign)
find_program(OPENSSL openssl)
if(NOT MINISIGN OR NOT OPENSSL)
  message(STATUS "update end-to-end builds: minisign or openssl missing, not built")
  return()
endif()

set(E2E_UPDATE_DIR ${CMAKE_BINARY_DIR}/e2e-update)
set(E2E_UPDATE_VERSIONS ${PROJECT_VERSION} 0.2.0 0.3.0)
file(MAKE_DIRECTORY ${E2E_UPDATE_DIR})

function(_e2e_run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${E2E_UPDATE_DIR} INPUT_FILE /dev/null
                  RESULT_VARIABLE _status OUTPUT_QUIET ERROR_VARIABLE _error)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "update end-to-end builds: ${ARGN} failed: ${_error}")
  endif()
endfunction()

if(NOT EXISTS ${E2E_UPDATE_DIR}/feed.key)
  _e2e_run(${MINISIGN} -G -W -f -p feed.pub -s feed.key)
endif()
if(NOT EXISTS ${E2E_UPDATE_DIR}/server.pem)
  file(WRITE ${E2E_UPDATE_DIR}/server.ext "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
  _e2e_run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=bladecage-e2e-ca
           -keyout ca.key -out ca.pem)
  _e2e_run(${OPENSSL} req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr)
  _e2e_run(${OPENSSL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650
           -extfile server.ext -out server.pem)
endif()

# One port per build tree, so that the feeds of several trees on one machine do not meet.
string(MD5 _hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_hash}" 0 4 _hex)
math(EXPR E2E_FEED_PORT "0x${_hex} % 20000 + 30000")
set(E2E_FEED_ENDPOINT "https://127.0.0.1:${E2E_FEED_PORT}/bladecage/releases/latest.json")
file(WRITE ${E2E_UPDATE_DIR}/feed.env
     "E2E_FEED_PORT=${E2E_FEED_PORT}\nE2E_FEED_ENDPOINT=${E2E_FEED_ENDPOINT}\n"
     "E2E_FEED_KEY=${E2E_UPDATE_DIR}/feed.key\nE2E_FEED_CERT=${E2E_UPDATE_DIR}/server.pem\n"
     "E2E_FEED_CERT_KEY=${E2E_UPDATE_DIR}/server.key\nE2E_UPDATE_VERSIONS=\"${E2E_UPDATE_VERSIONS}\"\n")

# The settings of exe-desktop's build, with the feed, the key and the trust roots of the tests.
file(READ ${E2E_UPDATE_DIR}/feed.pub _pub)
string(REPLACE "\n" "\\n" BLADECAGE_UPDATE_PUBKEY_ESCAPED "${_pub}")
file(READ ${CMAKE_SOURCE_DIR}/exe-desktop/icons/32x32.rgba _icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BLADECAGE_WINDOW_ICON_BYTES "${_icon_hex}")
set(BLADECAGE_UPDATE_ENDPOINT ${E2E_FEED_ENDPOINT})
set(BLADECAGE_UPDATE_TRUST_ROOTS ${E2E_UPDATE_DIR}/ca.pem)

include(${CMAKE_SOURCE_DIR}/exe-desktop/install-tree.cmake)
foreach(_version ${E2E_UPDATE_VERSIONS})
  set(BLADECAGE_PACKAGE_VERSION ${_version})
  set(_dir ${E2E_UPDATE_DIR}/${_version})
  configure_file(${CMAKE_SOURCE_DIR}/exe-desktop/src/build_settings.hpp.in ${_dir}/generated/build_settings.hpp @ONLY)
  set(_target bladecage_e2e_${_version})
  string(REPLACE "." "_" _target ${_target})
  # The configuration compiled with these settings comes first on the link line, so the
  # exe_desktop library's own copy of it is never pulled in.
  add_executable(${_target} ${CMAKE_SOURCE_DIR}/exe-desktop/app/main.cpp ${CMAKE_SOURCE_DIR}/exe-desktop/src/config.cpp)
  target_include_directories(${_target} BEFORE PRIVATE ${_dir}/generated)
  target_link_libraries(${_target} PRIVATE exe_desktop exe_desktop_assets)
  set_target_properties(${_target} PROPERTIES OUTPUT_NAME bladecage RUNTIME_OUTPUT_DIRECTORY ${_dir}/bin)
  install(TARGETS ${_target} RUNTIME DESTINATION bin COMPONENT e2e-${_version} EXCLUDE_FROM_ALL)
  bladecage_install_tree_marker(COMPONENT e2e-${_version})
endforeach()
