# Bundles' information lists, filled at build time from cache variables.

# deskcraft_configure_info_plist(<prefix> <template> <output> <name>...)
# Writes <output> from <template>, where @<prefix>_XML_<name>@ stands for the value of the
# variable <prefix>_<name> escaped for XML text, so that a setting holding & or < cannot break
# the property list.
function(deskcraft_configure_info_plist prefix template output)
  foreach(name IN LISTS ARGN)
    set(value "${${prefix}_${name}}")
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${prefix}_XML_${name} "${value}")
  endforeach()
  configure_file("${template}" "${output}" @ONLY)
endfunction()
