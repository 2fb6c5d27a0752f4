# Installing the programs, the library as a CMake and pkg-config package,
# the manual pages, and the Debian package made from them.
include(CMakePackageConfigHelpers)

set_target_properties(dbfread_console PROPERTIES EXPORT_NAME console)
if(DBFREAD_BUILD_PROGRAMS)
  install(TARGETS dbfread_dbfview dbfread_dbfdemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS dbfread dbfread_console EXPORT dbfreadTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES dbfread/dbfread.h dbfread/dbtypes.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dbfread)
install(FILES ${dbfread_public_include}/dbfread/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dbfread)
install(FILES man/dbfview.1 man/dbfdemo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/dbfread.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/dbfread)
install(EXPORT dbfreadTargets NAMESPACE dbfread:: DESTINATION ${config_dir})
configure_package_config_file(cmake/dbfreadConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfigVersion.cmake DESTINATION ${config_dir})

# The file finds its prefix from where it lies, so DESTDIR and --prefix hold.
file(RELATIVE_PATH pc_prefix_from_pcfiledir /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/dbfread.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dbfread.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dbfread.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(NOT DBFREAD_PACKAGE)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbfread)
set(CPACK_PACKAGE_VENDOR "dbfread developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer and reader library for dBASE III+ table files")
set(CPACK_PACKAGE_CONTACT "dbfread developers <dbfread@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
include(CPack)
