# Installing the programs, the library as a CMake and pkg-config package,
# the manual pages, the Python module where it is built, and the Debian
# packages made from them: the programs (component tools), the development
# files (component development), the Python module (component python), the
# PostgreSQL foreign data wrapper (component postgresql, which a plain
# install leaves out: it goes into the server's folders) and the debug
# symbols of the programs, the module and the wrapper.
include(CMakePackageConfigHelpers)

set(DBFREAD_PACKAGE_CONTACT "dbfread maintainers <maintainers@dbfread.org>"
  CACHE STRING "Maintainer of the Debian packages: name and mail address")
set(dbfread_tools_package dbfread)
set(dbfread_development_package libdbfread-dev)
set(dbfread_python_package python3-dbfframe)
set(dbfread_sqlite_package libsqlite3-mod-dbfread)
set(dbfread_components tools development)

set_target_properties(dbfread_console PROPERTIES EXPORT_NAME console)
set_target_properties(dbfread_columns PROPERTIES EXPORT_NAME columns)
if(DBFREAD_BUILD_PROGRAMS)
  install(TARGETS dbfread_dbfview dbfread_dbfdemo dbfread_dbfexport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT tools)
endif()
install(TARGETS dbfread dbfread_columns dbfread_console EXPORT dbfreadTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/dbfread DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${dbfread_generated_include}/dbfread/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dbfread COMPONENT development)
install(FILES examples/TEST.DBF
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${dbfread_tools_package}/examples COMPONENT tools)

# Manual pages are installed compressed (gzip -n, so that the bytes do not
# depend on when they were built); without gzip, as they are.
find_program(DBFREAD_GZIP gzip)
mark_as_advanced(DBFREAD_GZIP)
set(dbfread_compressed_pages)
function(dbfread_install_page page section component)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  # The wrapper's page goes with it, as the rest of its component does.
  set(only_the_component "")
  if(component STREQUAL "postgresql")
    set(only_the_component EXCLUDE_FROM_ALL)
  endif()
  if(NOT EXISTS ${source})
    return()
  endif()
  if(DBFREAD_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${DBFREAD_GZIP} -9nc ${source} > ${compressed}
      DEPENDS ${source})
    set(dbfread_compressed_pages ${dbfread_compressed_pages} ${compressed} PARENT_SCOPE)
    set(source ${compressed})
  endif()
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component}
    ${only_the_component})
endfunction()
dbfread_install_page(dbfview.1 1 tools)
dbfread_install_page(dbfdemo.1 1 tools)
dbfread_install_page(dbfexport.1 1 tools)
dbfread_install_page(dbfread.3 3 development)
if(TARGET dbfread_sqlite)
  dbfread_install_page(dbfread_sqlite.3 3 sqlite)
endif()
if(TARGET dbfread_postgresql)
  dbfread_install_page(dbf_fdw.7 7 postgresql)
endif()
if(dbfread_compressed_pages)
  add_custom_target(dbfread_manual_pages ALL DEPENDS ${dbfread_compressed_pages})
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/dbfread)
install(EXPORT dbfreadTargets NAMESPACE dbfread:: DESTINATION ${config_dir}
  COMPONENT development)
configure_package_config_file(cmake/dbfreadConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/dbfreadConfigVersion.cmake DESTINATION ${config_dir}
  COMPONENT development)

# The file finds its prefix from where it lies, so DESTDIR and --prefix hold.
file(RELATIVE_PATH pc_prefix_from_pcfiledir /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/dbfread.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dbfread.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dbfread.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Each package's copyright file and changelog, in its own documentation folder.
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
if(DBFREAD_GZIP)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${DBFREAD_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  add_custom_target(dbfread_changelog ALL DEPENDS ${changelog})
else()
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
endif()
# The Python module, into the folder of the prefix where its Python looks for
# packages: Debian's lib/python3/dist-packages under /usr, else the folder of
# that version (lib/python3.11/dist-packages under /usr/local).
if(TARGET dbfframe_reader)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c [=[
import sys, sysconfig
schemes = sysconfig.get_scheme_names()
blank = {"base": "", "platbase": ""}
if "deb_system" in schemes and sys.argv[1] == "/usr":
    path = sysconfig.get_path("platlib", "deb_system", vars=blank)
elif "posix_local" in schemes:
    path = sysconfig.get_path("platlib", "posix_local", vars=blank).replace("/local/", "/", 1)
else:
    path = sysconfig.get_path("platlib", "posix_prefix", vars=blank)
print(path.lstrip("/"))
]=] ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE dbfframe_default_install_dir OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(DBFFRAME_INSTALL_DIR ${dbfframe_default_install_dir} CACHE STRING
    "Where the Python module dbfframe is installed, under the prefix")
  install(TARGETS dbfframe_reader LIBRARY DESTINATION ${DBFFRAME_INSTALL_DIR}/dbfframe
    COMPONENT python)
  file(GLOB dbfframe_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/dbfframe/*.py)
  list(APPEND dbfframe_sources ${PROJECT_SOURCE_DIR}/python/dbfframe/py.typed)
  install(FILES ${dbfframe_sources} DESTINATION ${DBFFRAME_INSTALL_DIR}/dbfframe
    COMPONENT python)
  list(APPEND dbfread_components python)
endif()

# The SQLite extension where it is built, in the library folder, where the
# dynamic loader finds it by its name alone (`.load dbfread_sqlite`).
if(TARGET dbfread_sqlite)
  install(TARGETS dbfread_sqlite LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sqlite)
  install(FILES packaging/debian/libsqlite3-mod-dbfread/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${dbfread_sqlite_package}
    COMPONENT sqlite)
  list(APPEND dbfread_components sqlite)
endif()
# The wrapper, for the server pg_config names: postgresql-15-dbf-fdw, as
# Debian names the extensions of each server version.
if(TARGET dbfread_postgresql)
  set(dbfread_postgresql_package postgresql-${DBFREAD_PG_MAJOR}-dbf-fdw)
  list(APPEND dbfread_components postgresql)
endif()

foreach(component IN LISTS dbfread_components)
  set(only_the_component "")
  if(component STREQUAL "postgresql")
    set(only_the_component EXCLUDE_FROM_ALL)
  endif()
  install(FILES packaging/debian/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${dbfread_${component}_package}
    COMPONENT ${component} ${only_the_component})
endforeach()

if(NOT DBFREAD_PACKAGE)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbfread)
set(CPACK_PACKAGE_VENDOR "dbfread developers")
set(CPACK_PACKAGE_CONTACT "${DBFREAD_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${dbfread_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each component's description: its first line is the package's summary.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${dbfread_tools_package})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# The debug symbols of the programs, split off before they are stripped:
# dbfread-dbgsym, which addr2line finds by the programs' build ID.
set(CPACK_DEBIAN_TOOLS_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debug_package.cmake)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "viewer for dBASE III+ table files
dbfview asks for the name of a dBASE III+ table file (.DBF), prints its
structure (the date of its last update, its record count and one line per
field with name, type, width, decimals and offset) and, when asked to, every
record as stored. It never writes the table.

dbfdemo is a fixed tour of a sample table, TEST.DBF, showing typed access to
its fields; the sample is in /usr/share/doc/dbfread/examples.

dbfexport writes the data of tables of the common dBASE and FoxPro variants,
with their memo files, as CSV, JSON Lines, SQL for PostgreSQL or SQLite, or an
aligned text grid; it also describes a table's structure and lists every
defect in it.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${dbfread_development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "reader library for dBASE III+ table files (development files)
dbfread reads dBASE III+ table files (.DBF): it opens a table, positions on a
record by its number and reads its fields as text, integer, real or truth
value. It holds one table at a time, never allocates and never writes a
table.

This package holds the static libraries, the headers, the CMake package
(find_package(dbfread)), the pkg-config file and the manual page dbfread(3).")
# The Python module for the version of Python it is built for, the one its
# extension's name says; byte-compiled on installation and its compiled files
# removed before it is, as Debian's Python packages do.
if(TARGET dbfframe_reader)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${dbfread_python_package})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR dbfframe_next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${dbfframe_next_minor}), python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-dask, python3-distributed")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/python3-dbfframe/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/python3-dbfframe/prerm)
  set(CPACK_DEBIAN_PYTHON_DEBUGINFO_PACKAGE ON)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "dBASE tables (.DBF) read into pandas DataFrames
dbfframe reads tables of dBASE III+, dBASE IV, FoxPro, Visual FoxPro and
dBASE 7, with their memo files and code pages, into pandas DataFrames whose
dtypes come from the header alone, in one piece or in chunks. Damaged values
become nulls and defects that name them. It also tells a table's structure
and defects, reads records one by one as Python's dbfread does, and reads
many tables, or large ones in ranges of records, into a Dask DataFrame.")
endif()
# The SQLite extension: a module SQLite loads, not a library to link with.
if(TARGET dbfread_sqlite)
  set(CPACK_DEBIAN_SQLITE_PACKAGE_NAME ${dbfread_sqlite_package})
  set(CPACK_DEBIAN_SQLITE_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_SQLITE_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.31)")
  set(CPACK_DEBIAN_SQLITE_PACKAGE_SUGGESTS "sqlite3")
  set(CPACK_DEBIAN_SQLITE_DEBUGINFO_PACKAGE ON)
  list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/module_package.cmake)
  set(CPACK_COMPONENT_SQLITE_DESCRIPTION
    "SQLite extension reading dBASE tables (.DBF) in place
dbfread_sqlite is a loadable extension of SQLite whose virtual table module
dbf reads a dBASE table where it lies: CREATE VIRTUAL TABLE t USING
dbf('orders.dbf') makes its fields columns and its record numbers rowids,
with the values dbfexport's SQL for SQLite loads. Every common variant
(dBASE III to 7, FoxPro, Visual FoxPro), memo files, code pages and
compressed tables are read; only the columns a query uses are decoded, and
rowid lookups and ranges go straight to their records. It never writes a
table. Load it with .load dbfread_sqlite in the sqlite3 shell.")
endif()
if(TARGET dbfread_postgresql)
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_NAME ${dbfread_postgresql_package})
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS "postgresql-${DBFREAD_PG_MAJOR}")
  set(CPACK_DEBIAN_POSTGRESQL_DEBUGINFO_PACKAGE ON)
  set(CPACK_COMPONENT_POSTGRESQL_DESCRIPTION
    "PostgreSQL ${DBFREAD_PG_MAJOR} foreign data wrapper for dBASE tables (.DBF)
dbf_fdw reads tables of dBASE III+, dBASE IV, FoxPro, Visual FoxPro and
dBASE 7, with their memo files and code pages, where they lie: CREATE
FOREIGN TABLE over one file, or IMPORT FOREIGN SCHEMA over a folder, with the
columns named and typed as dbfexport -f sql makes them (exact NUMERIC, DATE,
TIMESTAMP, BOOLEAN, text, BYTEA). Only the columns a query uses are decoded;
large tables are read by parallel workers; damaged values become NULLs,
counted in one notice. Only superusers and members of pg_read_server_files
may name files.")
endif()
include(CPack)
