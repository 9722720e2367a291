# SPDX-License-Identifier: GPL-3.0-or-later
# mivelo_win32_resources(<output-var>): configures the resource script of mivelo.exe (icon 101,
# version, manifest) and returns its path. Needs MIVELO_APP_VERSION, MIVELO_BUILD_NUMBER and
# MIVELO_ICON_ICO (the icon file, made by mivelo_icons).
function(mivelo_win32_resources out_var)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  string(REPLACE "." "," commas "${MIVELO_APP_VERSION}")
  set(MIVELO_VERSION_COMMAS "${commas},${MIVELO_BUILD_NUMBER}")
  set(MIVELO_VERSION_TEXT "${MIVELO_APP_VERSION}+${MIVELO_BUILD_NUMBER}")
  set(MIVELO_MANIFEST "${dir}/mivelo.manifest")
  configure_file(${dir}/mivelo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/mivelo.rc @ONLY)
  set(${out_var} ${CMAKE_CURRENT_BINARY_DIR}/mivelo.rc PARENT_SCOPE)
endfunction()
