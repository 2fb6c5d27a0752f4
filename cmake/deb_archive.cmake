# Unpacking a Debian package into a folder and building it again, for the
# scripts CPack runs once the packages are built.

# Finds dpkg-deb; without it the script that calls this warns what is left
# undone and ends.
macro(dbfread_find_dpkg_deb undone)
  find_program(dpkg_deb dpkg-deb)
  if(NOT dpkg_deb)
    message(WARNING "dpkg-deb not found: ${undone}")
    return()
  endif()
endmacro()
function(dbfread_unpack_deb package_file root)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${package_file} ${root}
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(dbfread_repack_deb root package_file)
  execute_process(COMMAND ${dpkg_deb} --root-owner-group --build ${root} ${package_file}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endfunction()
