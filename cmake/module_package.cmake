# Run by CPack once the packages are built: the SQLite extension's package as
# CPack makes it runs ldconfig after installation and removal, since it puts
# a shared object in the library folder; a module without a SONAME needs no
# ldconfig, and Debian runs it by trigger where it is needed. The package is
# rebuilt without those scripts.
include(${CMAKE_CURRENT_LIST_DIR}/deb_archive.cmake)
dbfread_find_dpkg_deb("the SQLite extension's package keeps its scripts")
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package_file} NAME)
  if(NOT name MATCHES "^libsqlite3-mod-dbfread_.*\\.deb$")
    continue()
  endif()
  set(root ${package_file}.root)
  dbfread_unpack_deb(${package_file} ${root})
  file(REMOVE ${root}/DEBIAN/postinst ${root}/DEBIAN/postrm)
  dbfread_repack_deb(${root} ${package_file})
endforeach()
