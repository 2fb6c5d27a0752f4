# The PostgreSQL foreign data wrapper dbf_fdw, built where pg_config is found
# and its server headers are installed (postgresql-server-dev-NN). It is
# built for the server that pg_config describes and installed into the
# folders it names; DBFREAD_PG_CONFIG names another pg_config.
find_program(DBFREAD_PG_CONFIG pg_config)
mark_as_advanced(DBFREAD_PG_CONFIG)
if(NOT DBFREAD_PG_CONFIG)
  message(STATUS "dbf_fdw: not built (no pg_config)")
  return()
endif()
function(dbfread_pg_config option variable)
  execute_process(COMMAND ${DBFREAD_PG_CONFIG} ${option} OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(value "")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
dbfread_pg_config(--includedir-server dbfread_pg_server_include)
dbfread_pg_config(--pkglibdir dbfread_pg_pkglibdir)
dbfread_pg_config(--sharedir dbfread_pg_sharedir)
dbfread_pg_config(--bindir dbfread_pg_bindir)
dbfread_pg_config(--version dbfread_pg_version)
string(REGEX MATCH "[0-9]+" DBFREAD_PG_MAJOR "${dbfread_pg_version}")
if(NOT EXISTS "${dbfread_pg_server_include}/postgres.h")
  message(STATUS "dbf_fdw: not built (no server headers for ${dbfread_pg_version}: "
    "postgresql-server-dev-${DBFREAD_PG_MAJOR})")
  return()
endif()
message(STATUS "dbf_fdw: built for ${dbfread_pg_version}")
add_subdirectory(postgresql)
