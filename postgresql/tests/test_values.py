"""Values and columns: a foreign table gives what `dbfexport -f sql | psql`
loads, value for value; declared columns find their fields by name and take
other types through their input; the defects are NULL and told once."""

import struct
import subprocess

import pytest

from conftest import DBFEXPORT
from tables import Field, VERSION_VFP, dbase3_memo, table_bytes

needs_dbfexport = pytest.mark.skipif(not DBFEXPORT, reason="no dbfexport (DBFEXPORT)")

MIXED_FIELDS = [Field("NAME", "C", 12), Field("PRICE", "N", 10, 2), Field("RATE", "F", 20, 4),
                Field("BORN", "D", 8), Field("ACTIVE", "L", 1), Field("NOTES", "M", 10)]


def mixed_table(write):
    memo, pointers = dbase3_memo([b"first memo", b"second\r\nline \x00 after NUL",
                                  "caf\xe9".encode("latin-1") * 300])
    write("mixed.dbt", memo)
    records = [
        ["Anna", "12.50", "1.3945052E+02", "19900131", "T", pointers[0]],
        [b"a\x00b", "-0.5", "1.5E+300", "20231345", "?", pointers[1]],   # NUL, huge, bad date
        [None, None, None, None, None, pointers[2]],
        ["x" * 12, "   .", "-7", "00000000", "n", None],
        ["deleted", "1", "1", "20000229", "y", None],
    ]
    return write("mixed.dbf", table_bytes(MIXED_FIELDS, records, deleted={4},
                                          language_driver=0x03))  # cp1252


def exported_rows(db, path, *options):
    """The rows of `path` loaded by dbfexport -f sql into the session's schema."""
    sql = subprocess.run([DBFEXPORT, "-q", "-f", "sql", *options, path], capture_output=True,
                         check=True, text=True).stdout
    name = sql.split("CREATE TABLE ", 1)[1].split(" (", 1)[0]
    db.psql(sql.replace("CREATE TABLE %s" % name, "CREATE TABLE loaded", 1)
            .replace("COPY %s" % name, "COPY loaded", 1))
    rows = db.psql("SELECT * FROM loaded").records
    types = db.rows("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                    "WHERE attrelid = 'loaded'::regclass AND attnum > 0 ORDER BY attnum")
    db.psql("DROP TABLE loaded")
    return types, rows


def foreign_types(db, table):
    return db.rows("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                   "WHERE attrelid = '%s'::regclass AND attnum > 0 ORDER BY attnum" % table)


@needs_dbfexport
@pytest.mark.parametrize("deleted", ["skip", "include"])
def test_import_gives_the_exports_names_types_and_values(db, folder, write, deleted):
    path = mixed_table(write)
    db.psql("IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER files INTO %s OPTIONS (deleted '%s')"
            % (folder, db.schema, deleted))
    types, rows = exported_rows(db, path, *(["--include-deleted"] if deleted == "include" else []))
    assert foreign_types(db, "mixed") == types
    assert db.psql("SELECT * FROM mixed").records == rows
    assert len(rows) == (5 if deleted == "include" else 4)


def test_values_as_postgresql_holds_them(db, write):
    path = mixed_table(write)
    db.psql("CREATE FOREIGN TABLE mixed (\"NAME\" varchar(12), \"PRICE\" numeric, "
            "\"RATE\" numeric, \"BORN\" date, \"ACTIVE\" boolean, \"NOTES\" text) "
            "SERVER files OPTIONS (filename '%s')" % path)
    result = db.psql("SELECT * FROM mixed")
    rows = result.records
    assert rows[0] == ("Anna", "12.50", "139.45052", "1990-01-31", "t", "first memo")
    # A C field's text ends at a NUL (a defect), a memo's NUL is U+FFFD; a
    # number beyond a double exact; a bad date NULL (a defect), as are a
    # logical "?", a blank date and dBASE IV's blank number, a lone point.
    assert rows[1][0] == "a"
    assert rows[1][1:5] == ("-0.5", "15" + "0" * 299, None, None)
    assert rows[1][5] == "second\r\nline \ufffd after NUL"
    assert rows[2] == ("", None, None, None, None, "caf\xe9" * 300)
    assert rows[3][1:5] == (None, "-7", None, "f")
    # The defects (the text after a NUL, the bad date), told once, at NOTICE.
    notices = [line for line in result.err.splitlines() if line.startswith("NOTICE")]
    assert len(notices) == 1 and "2 defects" in notices[0] and path in notices[0], result.err


def test_only_the_columns_used_are_decoded(db, write):
    path = mixed_table(write)
    db.psql("CREATE FOREIGN TABLE mixed (\"NAME\" text, \"BORN\" date, \"ACTIVE\" boolean) "
            "SERVER files OPTIONS (filename '%s')" % path)
    # The text after a NUL and the bad date are not read: no defect.
    assert db.psql("SELECT \"ACTIVE\" FROM mixed").err == ""
    result = db.psql("SELECT count(*) FROM mixed")
    assert result.rows == [("4",)] and result.err == ""
    assert "1 defect," in db.psql("SELECT \"BORN\" FROM mixed").err
    assert "2 defects" in db.psql("SELECT \"ACTIVE\" FROM mixed WHERE \"NAME\" <> \"BORN\"::text").err
    assert "2 defects" in db.psql("SELECT m FROM mixed m").err


def test_declared_columns_match_fields_by_name_and_take_other_types(db, write):
    path = mixed_table(write)
    db.psql("CREATE FOREIGN TABLE typed (name text, \"Price\" float8, cost text OPTIONS (field "
            "'PRICE'), born text OPTIONS (field 'BORN'), active text OPTIONS (field 'ACTIVE'), "
            "_deleted boolean) SERVER files OPTIONS (filename '%s', deleted 'include')" % path)
    rows = db.rows("SELECT * FROM typed")
    assert rows[0] == ("Anna", "12.5", "12.50", "1990-01-31", "t", "f")
    assert rows[4] == ("deleted", "1", "1", "2000-02-29", "t", "t")
    # A type's own rules hold: a boolean is no integer.
    error = db.error("CREATE FOREIGN TABLE strict (\"ACTIVE\" int) SERVER files OPTIONS "
                     "(filename '%s'); SELECT * FROM strict" % path)
    assert 'invalid input syntax for type integer: "t"' in error
    assert 'DBF file "%s", record 1, column ACTIVE' % path in error


def test_a_column_that_no_field_has_names_the_fields(db, write):
    path = mixed_table(write)
    error = db.error("CREATE FOREIGN TABLE wrong (\"NAME\" text, missing int) SERVER files "
                     "OPTIONS (filename '%s'); SELECT \"NAME\" FROM wrong" % path)
    assert ('column "missing" of foreign table "wrong" matches no field of DBF file "%s"' % path
            in error)
    assert "Its fields are: NAME, PRICE, RATE, BORN, ACTIVE, NOTES." in error


def test_a_varchar_too_short_for_its_values_is_an_error(db, write):
    path = mixed_table(write)
    error = db.error("CREATE FOREIGN TABLE short (\"NAME\" varchar(3)) SERVER files OPTIONS "
                     "(filename '%s'); SELECT * FROM short" % path)
    assert "value too long for type character varying(3)" in error


def test_visual_foxpro_types(db, write):
    fields = [Field("N", "I", 4), Field("D", "B", 8), Field("T", "T", 8), Field("Y", "Y", 8)]
    days = 2451545  # the Julian day of 2000-01-01
    records = [[struct.pack("<i", -42), struct.pack("<d", 0.1),
                struct.pack("<ii", days, (12 * 3600 + 34 * 60 + 56) * 1000 + 7),
                struct.pack("<q", 123456789)]]
    path = write("vfp.dbf", table_bytes(fields, records, version=VERSION_VFP))
    db.psql("IMPORT FOREIGN SCHEMA \"%s\" FROM SERVER files INTO %s" % (path.rsplit("/", 1)[0],
                                                                          db.schema))
    assert [t for _, t in foreign_types(db, "vfp")] == [
        "integer", "double precision", "timestamp without time zone", "numeric(19,4)"]
    assert db.rows("SELECT * FROM vfp") == [("-42", "0.1", "2000-01-01 12:34:56.007", "12345.6789")]


def test_encoding_and_memo_options(db, folder, write):
    fields = [Field("NAME", "C", 8), Field("NOTES", "M", 10)]
    memo, pointers = dbase3_memo(["\x82t\x82".encode("latin-1")])
    memo_path = write("elsewhere.dbt", memo)
    path = write("dos.dbf", table_bytes(fields, [[b"\x87a\x87a", pointers[0]]]))
    db.psql("CREATE FOREIGN TABLE dos (\"NAME\" text, \"NOTES\" text) SERVER files OPTIONS "
            "(filename '%s', encoding 'cp850', memo '%s')" % (path, memo_path))
    assert db.rows("SELECT * FROM dos") == [("\xe7a\xe7a", "\xe9t\xe9")]
    # Undeclared and not UTF-8: read as cp437, and the advice says how to name it.
    db.psql("CREATE FOREIGN TABLE guessed (\"NAME\" text) SERVER files OPTIONS (filename '%s')"
            % path)
    result = db.psql("SELECT * FROM guessed")
    assert result.rows == [("\xe7a\xe7a",)]
    assert "1 text value is not UTF-8 and read as cp437" in result.err
    assert "encoding 'cp1252' (Windows) or encoding 'cp850' (DOS)" in result.err
    # Without the memo option the memo file is looked for beside the table;
    # none there is a defect, and the memos NULL.
    db.psql("CREATE FOREIGN TABLE nomemo (\"NOTES\" text) SERVER files OPTIONS (filename '%s')"
            % path)
    result = db.psql("SELECT * FROM nomemo")
    assert result.rows == [(None,)]
    assert "1 defect," in result.err


@pytest.mark.parametrize("deleted, names", [("skip", ["live"]), ("include", ["live", "gone"]),
                                            ("only", ["gone"])])
def test_deleted_records(db, write, deleted, names):
    path = write("d.dbf", table_bytes([Field("NAME", "C", 4)], [["live"], ["gone"]], deleted={1}))
    db.psql("CREATE FOREIGN TABLE d (\"NAME\" text, _deleted boolean) SERVER files OPTIONS "
            "(filename '%s', deleted '%s')" % (path, deleted))
    rows = db.rows("SELECT * FROM d")
    assert [name for name, _ in rows] == names
    assert [flag for _, flag in rows] == ["t" if n == "gone" else "f" for n in names]


def test_defects_as_warnings_on_request(db, write):
    path = write("bad.dbf", table_bytes([Field("BORN", "D", 8)], [["20231345"], ["2023XX01"]]))
    db.psql("CREATE SERVER loud FOREIGN DATA WRAPPER dbf_fdw OPTIONS (defects 'warning');"
            "CREATE FOREIGN TABLE bad (\"BORN\" date) SERVER loud OPTIONS (filename '%s')" % path)
    result = db.psql("SELECT * FROM bad")
    assert result.rows == [(None,), (None,)]
    assert result.err.startswith('WARNING:  DBF file "%s": 2 defects' % path), result.err
    db.psql("ALTER FOREIGN TABLE bad OPTIONS (ADD defects 'notice')")
    assert db.psql("SELECT * FROM bad").err.startswith("NOTICE:")
    db.psql("DROP SERVER loud CASCADE")


def test_numbers_keep_every_digit(db, write):
    stored = ["12345678901234567890", "-999999999999999999", "123456789012345678.9",
              "-1234567890123456.78", "0.000000000000000001", "-0.5", "0", "1.5E+20", "  .  "]
    path = write("n.dbf", table_bytes([Field("N", "N", 20, 2)], [[v] for v in stored]))
    db.psql("CREATE FOREIGN TABLE n (\"N\" numeric, r numeric(30, 1) OPTIONS (field 'N')) "
            "SERVER files OPTIONS (filename '%s')" % path)
    assert db.rows("SELECT \"N\", r FROM n") == [
        ("12345678901234567890", "12345678901234567890.0"),
        ("-999999999999999999", "-999999999999999999.0"),
        ("123456789012345678.9", "123456789012345678.9"),
        ("-1234567890123456.78", "-1234567890123456.8"),
        ("0.000000000000000001", "0.0"),
        ("-0.5", "-0.5"),
        ("0", "0.0"),
        ("150000000000000000000", "150000000000000000000.0"),
        (None, None)]
