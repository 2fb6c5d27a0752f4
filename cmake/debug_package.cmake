# Run by CPack once the packages are built: the debug-symbols package as CPack
# makes it names its files in md5sums by their path in the build folder, marks
# them executable and has no documentation folder. It is rebuilt here with
# md5sums by installed path, plain files, and /usr/share/doc/<package> linked
# to the folder of the package whose symbols it holds, on which it depends.
include(${CMAKE_CURRENT_LIST_DIR}/deb_archive.cmake)
dbfread_find_dpkg_deb("the debug-symbols package stays as CPack made it")
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package_file MATCHES "\\.ddeb$")
    continue()
  endif()
  set(root ${package_file}.root)
  dbfread_unpack_deb(${package_file} ${root})

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(md5sums "")
  foreach(name IN LISTS files)
    file(MD5 ${root}/${name} sum)
    string(APPEND md5sums "${sum}  ${name}\n")
    file(CHMOD ${root}/${name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

  file(STRINGS ${root}/DEBIAN/control package REGEX "^Package: ")
  string(REGEX REPLACE "^Package: " "" package "${package}")
  file(STRINGS ${root}/DEBIAN/control depends REGEX "^Depends: ")
  string(REGEX REPLACE "^Depends: ([^ ,]+).*" "\\1" owner "${depends}")
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${owner} ${root}/usr/share/doc/${package} SYMBOLIC)

  dbfread_repack_deb(${root} ${package_file})
endforeach()
