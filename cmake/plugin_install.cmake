# Installation as Notation expects it: the plugin executable, a regular file
# with its execute bits, at <plugins>/tarnwick/notation-tarnwick, where
# <plugins> is Notation's plugin directory ${XDG_CONFIG_HOME:-$HOME/.config}/notation/plugins.
#
# Without an explicit CMAKE_INSTALL_PREFIX the prefix is that plugin
# directory, taken from the environment of the install run itself
# (`XDG_CONFIG_HOME=/x cmake --install build` installs below /x), so a build
# configured once installs wherever the installing user's Notation looks.
# `cmake --install build --prefix DIR` puts the plugin at DIR/tarnwick/.

set(TARNWICK_PLUGIN_NAME tarnwick)

# The plugin directory as Notation computes it: an absolute XDG_CONFIG_HOME,
# else $HOME/.config. Shared by configure and install time.
set(_tarnwick_plugin_root_code [[
  if(DEFINED ENV{XDG_CONFIG_HOME} AND IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
    set(_tarnwick_plugin_root "$ENV{XDG_CONFIG_HOME}/notation/plugins")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_tarnwick_plugin_root "$ENV{HOME}/.config/notation/plugins")
  else()
    message(FATAL_ERROR "Neither XDG_CONFIG_HOME nor HOME is set: Notation's plugin directory is unknown.")
  endif()
]])

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  cmake_language(EVAL CODE "${_tarnwick_plugin_root_code}")
  set(CMAKE_INSTALL_PREFIX "${_tarnwick_plugin_root}" CACHE PATH
      "Notation's plugin directory (evaluated again by each install run)" FORCE)
  set(TARNWICK_INSTALL_PREFIX_FROM_ENVIRONMENT "${_tarnwick_plugin_root}" CACHE INTERNAL "")
endif()

if(TARNWICK_INSTALL_PREFIX_FROM_ENVIRONMENT)
  # Runs first in the install script: while the prefix is still the one
  # chosen at configure time, take it from this run's environment instead.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"${TARNWICK_INSTALL_PREFIX_FROM_ENVIRONMENT}\")
      ${_tarnwick_plugin_root_code}
      set(CMAKE_INSTALL_PREFIX \"\${_tarnwick_plugin_root}\")
    endif()
  ")
endif()

install(TARGETS notation-tarnwick RUNTIME DESTINATION ${TARNWICK_PLUGIN_NAME})

# `package`: the archive that `notation plugin install --file` takes, holding
# exactly the executable at its root, named after Notation's convention
# notation-<plugin>_<version>_<os>_<arch>.tar.gz.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" _tarnwick_os)
set(_tarnwick_arch "${CMAKE_SYSTEM_PROCESSOR}")
if(_tarnwick_arch MATCHES "^(x86_64|AMD64|amd64)$")
  set(_tarnwick_arch amd64)
elseif(_tarnwick_arch MATCHES "^(aarch64|arm64|ARM64)$")
  set(_tarnwick_arch arm64)
endif()
set(TARNWICK_PACKAGE_FILE
    "${CMAKE_BINARY_DIR}/notation-${TARNWICK_PLUGIN_NAME}_${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}_${_tarnwick_os}_${_tarnwick_arch}.tar.gz")
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -E rm -f "${TARNWICK_PACKAGE_FILE}"
  COMMAND ${CMAKE_COMMAND} -E tar czf "${TARNWICK_PACKAGE_FILE}" --format=gnutar -- $<TARGET_FILE_NAME:notation-tarnwick>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:notation-tarnwick>
  BYPRODUCTS "${TARNWICK_PACKAGE_FILE}"
  COMMENT "Packing ${TARNWICK_PACKAGE_FILE}"
  VERBATIM)
add_dependencies(package notation-tarnwick)
