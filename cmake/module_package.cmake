# Run by CPack once the packages are built: the SQLite extension's package as
# CPack makes it runs ldconfig after installation and removal, since it puts
# a shared object in the library folder; a module without a SONAME needs no
# ldconfig, and Debian runs it by trigger where it is needed. The package is
# rebuilt without those scripts.
find_program(dpkg_deb dpkg-deb)
if(NOT dpkg_deb)
  message(WARNING "dpkg-deb not found: the SQLite extension's package keeps its scripts")
  return()
endif()
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package_file} NAME)
  if(NOT name MATCHES "^libsqlite3-mod-dbfread_.*\\.deb$")
    continue()
  endif()
  set(root ${package_file}.root)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${package_file} ${root}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${root}/DEBIAN/postinst ${root}/DEBIAN/postrm)
  execute_process(COMMAND ${dpkg_deb} --root-owner-group --build ${root} ${package_file}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
