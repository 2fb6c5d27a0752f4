"""Who may do what, as file_fdw has it: only superusers and members of
pg_read_server_files name files (a table's filename and memo, IMPORT FOREIGN
SCHEMA); others read a foreign table with the privileges granted on it."""

import pytest

from tables import Field, table_bytes

DENIED = "permission denied to use the %s option of dbf_fdw"


@pytest.fixture
def table(write):
    return write("t.dbf", table_bytes([Field("NAME", "C", 4)], [["ann"], ["bob"]]))


@pytest.mark.parametrize("options, denied", [
    ("filename '%(t)s'", "filename"),
    ("filename '%(t)s', memo '%(t)s'", "filename"),
])
def test_an_ordinary_role_names_no_file(db, table, options, denied):
    sql = "CREATE FOREIGN TABLE mine (\"NAME\" text) SERVER files OPTIONS (%s)" % (
        options % {"t": table})
    assert DENIED % denied in db.error(sql, user="reader")
    db.psql(sql, user="filer")
    assert db.rows("SELECT * FROM mine", user="filer") == [("ann",), ("bob",)]


def test_an_ordinary_role_imports_no_folder(db, folder, table):
    sql = "IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER files INTO %s" % (folder, db.schema)
    assert "permission denied to use IMPORT FOREIGN SCHEMA of dbf_fdw" in db.error(
        sql, user="reader")
    db.psql(sql, user="filer")
    assert db.value("SELECT count(*) FROM t", user="filer") == "2"


def test_an_owner_without_the_role_cannot_point_a_table_at_another_file(db, table):
    db.psql("CREATE FOREIGN TABLE given (\"NAME\" text) SERVER files OPTIONS (filename '%s');"
            "ALTER FOREIGN TABLE given OWNER TO reader" % table)
    for change in ("SET filename '/etc/passwd'", "ADD memo '/etc/shadow'"):
        error = db.error("ALTER FOREIGN TABLE given OPTIONS (%s)" % change, user="reader")
        assert "permission denied to use the" in error
    assert db.rows("SELECT * FROM given", user="reader") == [("ann",), ("bob",)]


def test_reading_takes_the_privileges_granted_on_the_table(db, table):
    db.psql("CREATE FOREIGN TABLE kept (\"NAME\" text) SERVER files OPTIONS (filename '%s')"
            % table)
    assert "permission denied for foreign table kept" in db.error("SELECT * FROM kept",
                                                                 user="reader")
    db.psql("GRANT SELECT ON kept TO reader")
    assert db.rows("SELECT * FROM kept", user="reader") == [("ann",), ("bob",)]
    # Read-only for everyone: the wrapper writes nothing.
    assert "cannot insert into foreign table" in db.error("INSERT INTO kept VALUES ('x')")


def test_options_are_checked_where_they_stand(db, table):
    cases = [
        ("CREATE SERVER s1 FOREIGN DATA WRAPPER dbf_fdw OPTIONS (filename '%s')" % table,
         'invalid option "filename"'),
        ("CREATE SERVER s2 FOREIGN DATA WRAPPER dbf_fdw OPTIONS (encoding 'klingon')",
         'invalid value for option "encoding": "klingon"'),
        ("CREATE FOREIGN TABLE f1 (a text) SERVER files",
         "a dbf_fdw foreign table needs the option filename"),
        ("CREATE FOREIGN TABLE f2 (a text) SERVER files OPTIONS (filename '%s', deleted 'all')"
         % table, "One of: skip, include, only."),
        ("CREATE FOREIGN TABLE f3 (a text) SERVER files OPTIONS (filename '%s', defects 'loud')"
         % table, "One of: notice, warning."),
        ("CREATE FOREIGN TABLE f4 (a text) SERVER files OPTIONS (filename '-')",
         'invalid value for option "filename": "-"'),
        ("CREATE FOREIGN TABLE f5 (a text) SERVER files OPTIONS (filename '%s', "
         "parallel_workers '-1')" % table, "A whole number from 0 to 1024."),
        ("CREATE FOREIGN TABLE f6 (a text OPTIONS (filename 'x')) SERVER files OPTIONS "
         "(filename '%s')" % table, 'invalid option "filename"'),
        ("CREATE USER MAPPING FOR reader SERVER files OPTIONS (encoding 'cp850')",
         "There are no valid options in this context."),
    ]
    for sql, message in cases:
        assert message in db.error(sql), sql
