-- dbf_fdw 1.0: the wrapper's handler and validator, and the wrapper itself.
\echo Use "CREATE EXTENSION dbf_fdw" to load this file. \quit

CREATE FUNCTION dbf_fdw_handler()
RETURNS fdw_handler
AS 'MODULE_PATHNAME'
LANGUAGE C STRICT;

CREATE FUNCTION dbf_fdw_validator(text[], oid)
RETURNS void
AS 'MODULE_PATHNAME'
LANGUAGE C STRICT;

CREATE FOREIGN DATA WRAPPER dbf_fdw
  HANDLER dbf_fdw_handler
  VALIDATOR dbf_fdw_validator;
