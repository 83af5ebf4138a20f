# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules that need the prefix the tree is installed under, which is only known when
# installing (`cmake --install --prefix`, CPack's staging), not when configuring.

# deskcraft_install_configured(<template> <destination> [RENAME <name>])
# Installs <template> (a path relative to the calling folder) into <destination> (relative to the
# prefix), with @VARIABLE@ replaced by the configured value of VARIABLE, and these set at install
# time to absolute paths under the prefix being installed to:
#   DESKCRAFT_INSTALLED_BUNDLES   the folder of the application bundles
#   DESKCRAFT_INSTALLED_HELPERS   the folder of the helper programs (the settings host)
#   DESKCRAFT_INSTALLED_BINDIR    the folder of the command-line programs
# The name is the template's without a trailing ".in", unless RENAME gives it.
function(deskcraft_install_configured template destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "RENAME" "")
  get_filename_component(source "${template}" ABSOLUTE)
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  if(arg_RENAME)
    set(name "${arg_RENAME}")
  endif()
  # The configured values, with the install-time paths left as references to fill in later.
  set(DESKCRAFT_INSTALLED_BUNDLES "@DESKCRAFT_INSTALLED_BUNDLES@")
  set(DESKCRAFT_INSTALLED_HELPERS "@DESKCRAFT_INSTALLED_HELPERS@")
  set(DESKCRAFT_INSTALLED_BINDIR "@DESKCRAFT_INSTALLED_BINDIR@")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/configured/${name}.in")
  configure_file("${source}" "${stage}" @ONLY)
  # One output per install target, so that installs to other places at the same time do not
  # write each other's file.
  install(CODE "
    set(DESKCRAFT_INSTALLED_BUNDLES \"\${CMAKE_INSTALL_PREFIX}/${DESKCRAFT_BUNDLES_INSTALL_DIR}\")
    set(DESKCRAFT_INSTALLED_HELPERS \"\${CMAKE_INSTALL_PREFIX}/${DESKCRAFT_HELPERS_INSTALL_DIR}\")
    set(DESKCRAFT_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    string(MD5 target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(output \"${CMAKE_CURRENT_BINARY_DIR}/installed/\${target}/${name}\")
    configure_file(\"${stage}\" \"\${output}\" @ONLY)
    file(INSTALL \"\${output}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\")
  ")
endfunction()

# deskcraft_hicolor_icons(<name> <drawing program target>)
# Draws the hicolor theme icons <name>.svg and <name>.png (at the usual sizes) with the program,
# at build time, and installs them into share/icons.
function(deskcraft_hicolor_icons name tool)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/icons/${name}")
  set(stamp "${folder}/drawn.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${folder}/hicolor"
    COMMAND ${tool} --hicolor "${folder}" "${name}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${tool}
    COMMENT "Drawing the desktop icons of ${name}")
  add_custom_target(${name}-hicolor-icons ALL DEPENDS "${stamp}")
  install(DIRECTORY "${folder}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
endfunction()
