"""The drop-in: the usage examples of Python's dbfread documentation, each
run as written under `import dbfread` and under `import dbfframe`, with the
same output; then what the drop-in adds of its own."""

import contextlib
import datetime
import io
import re
import textwrap

import pytest

import dbfframe
from conftest import dbase3_memo, field, table_bytes

dbfread = pytest.importorskip("dbfread")

# The examples, as dbfread's documentation has them; LIB is the module.
EXAMPLES = {
    "iterate": """
        from LIB import DBF
        for record in DBF('people.dbf'):
            print(record)
    """,
    "load": """
        from LIB import DBF
        table = DBF('people.dbf', load=True)
        print(table.records[1]['NAME'])
        print(table.records[0]['NAME'])
        print(len(table), len(table.records), len(table.deleted))
        table.unload()
        print(table.loaded)
        table.load()
        print(table.loaded)
    """,
    "deleted": """
        from LIB import DBF
        table = DBF('people.dbf')
        for record in table.deleted:
            print(record)
        print(len(table.deleted))
    """,
    "record objects": """
        from LIB import DBF

        class Record(object):
            def __init__(self, items):
                for (name, value) in items:
                    setattr(self, name, value)

        for record in DBF('people.dbf', recfactory=Record, lowernames=True):
            print(record.name, 'was born on', record.birthdate)
    """,
    "pairs": """
        from LIB import DBF
        for record in DBF('people.dbf', recfactory=None):
            print(record)
    """,
    "pandas": """
        from pandas import DataFrame
        from LIB import DBF
        dbf = DBF('people.dbf')
        frame = DataFrame(iter(dbf))
        print(frame)
    """,
    "table facts": """
        from LIB import DBF
        table = DBF('people.dbf')
        print(table.name, table.date, table.field_names, table.encoding)
        print(table.dbversion, table.header.dbversion, table.header.numrecords)
        print(table.header.headerlen, table.header.recordlen, table.header.language_driver)
        for field in table.fields:
            print(field.name, field.type, field.length, field.decimal_count, field.address)
        print(table)
    """,
    "custom parser": """
        from LIB import DBF, FieldParser

        class MyFieldParser(FieldParser):
            def parseC(self, field, data):
                # Return strings reversed.
                return data.rstrip(b' 0').decode()[::-1]

        for record in DBF('people.dbf', parserclass=MyFieldParser):
            print(record['NAME'])
    """,
    "invalid values": """
        from LIB import DBF, FieldParser, InvalidValue

        class MyFieldParser(FieldParser):
            def parse(self, field, data):
                try:
                    return FieldParser.parse(self, field, data)
                except ValueError:
                    return InvalidValue(data)

        table = DBF('invalid_value.dbf', parserclass=MyFieldParser)
        for i, record in enumerate(table):
            for name, value in record.items():
                if isinstance(value, InvalidValue):
                    print('records[{}][{!r}] == {!r}'.format(i, name, value))
    """,
    "raw": """
        from LIB import DBF
        for record in DBF('people.dbf', raw=True):
            print(record)
    """,
    "encoding": """
        from LIB import DBF
        for record in DBF('people.dbf', encoding='latin1', char_decode_errors='ignore'):
            print(record['NAME'])
    """,
    "missing memo file": """
        from LIB import DBF, MissingMemoFile
        try:
            DBF('memos.dbf')
        except MissingMemoFile:
            print('missing memo file')
        for record in DBF('memos.dbf', ignore_missing_memofile=True):
            print(record)
    """,
    "not found": """
        from LIB import DBF, DBFNotFound
        try:
            DBF('nobody.dbf')
        except DBFNotFound:
            print('not found')
        print(len(DBF('PEOPLE.DBF')))
    """,
    "memo": """
        from LIB import DBF
        for record in DBF('notes.dbf'):
            print(record['NOTE'])
    """,
}

# Where dbfframe and dbfread differ, by design: a dict where dbfread gives an
# OrderedDict, and the encoding of a table that declares none.
def same_words(text):
    text = re.sub(r"OrderedDict\((\[.*?\])\)", lambda m: repr(dict(eval(m.group(1), {
        "datetime": datetime}))), text)
    return text.replace(" ascii\n", " None\n")


@pytest.fixture
def examples(tmp_path, monkeypatch):
    people = [field("NAME", "C", 25), field("BIRTHDATE", "D", 8)]
    (tmp_path / "people.dbf").write_bytes(table_bytes(people, [
        [b"Alice", b"19870301"], [b"Bob", b"19801112"], [b"Deleted Guy", b"19791222"]],
        deleted={2}))
    (tmp_path / "invalid_value.dbf").write_bytes(table_bytes(
        [field("DATE", "D", 8), field("N", "N", 4)],
        [[b"20001301", b"12"], [b"20000101", b"1x"], [b"20000102", b"7"]]))
    (tmp_path / "memos.dbf").write_bytes(table_bytes([field("M", "M", 10), field("C", "C", 2)],
                                                     [[b"1", b"ab"]], memo=True))
    memo, pointers = dbase3_memo([b"first note", b"second\r\nnote"])
    (tmp_path / "notes.dbf").write_bytes(table_bytes([field("NOTE", "M", 10)],
                                                     [[pointers[0]], [pointers[1]]], memo=True))
    (tmp_path / "notes.dbt").write_bytes(memo)
    monkeypatch.chdir(tmp_path)


def run(example, module):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(textwrap.dedent(EXAMPLES[example]).replace("LIB", module), {})
    return out.getvalue()


@pytest.mark.parametrize("example", EXAMPLES)
def test_documented_examples_print_what_they_print_under_dbfread(examples, example):
    ours, theirs = run(example, "dbfframe"), run(example, "dbfread")
    assert ours.strip() and same_words(ours) == same_words(theirs)


def test_parserclass_gets_the_stored_bytes_of_its_types_only(tmp_path):
    path = tmp_path / "t.dbf"
    path.write_bytes(table_bytes([field("N", "N", 5, 2), field("D", "D", 8), field("C", "C", 3)],
                                 [[b"1,50", b"20240229", b"abc"], [b"2.25", b"2024xx01", b"d"]]))
    seen = []

    class Commas(dbfframe.FieldParser):
        def parseN(self, field, data):
            seen.append((field.name, data))
            return super().parseN(field, data.replace(b",", b"."))

    records = list(dbfframe.DBF(path, parserclass=Commas))
    assert seen == [("N", b" 1,50"), ("N", b" 2.25")]
    assert records == [{"N": 1.5, "D": datetime.date(2024, 2, 29), "C": "abc"},
                       {"N": 2.25, "D": None, "C": "d"}]
    # The base parser called with the stored bytes of a damaged value raises.
    class Strict(dbfframe.FieldParser):
        def parseD(self, field, data):
            return super().parseD(field, data)

    with pytest.raises(ValueError, match="bad_date"):
        list(dbfframe.DBF(path, parserclass=Strict))


def test_header_fields_and_error_handlers(tmp_path):
    path = tmp_path / "t.dbf"
    path.write_bytes(table_bytes([field("C", "C", 4)], [[b"a\x81b"]], language_driver=0x03,
                                 variant="vfp"))
    ours, theirs = dbfframe.DBF(path), dbfread.DBF(str(path))
    assert ours.header._asdict() == {k: getattr(theirs.header, k) for k in ours.header._fields}
    assert ours.dbversion == theirs.dbversion == "Visual FoxPro"
    assert [(f.address, f.reserved4, f.index_field_flag) for f in ours.fields] == [
        (f.address, f.reserved4, f.index_field_flag) for f in theirs.fields]
    for handler in ("backslashreplace", "surrogateescape", "ignore"):
        assert list(dbfframe.DBF(path, char_decode_errors=handler)) == list(
            dbfread.DBF(str(path), char_decode_errors=handler)), handler
    with pytest.raises(LookupError):
        dbfframe.DBF(path, char_decode_errors="no such handler")


# Code pages that only Python's codecs decode: as encoding= and in a .cpg.
PYTHON_CODECS = [("euc_jp", "ひたちなか市"), ("EUC-JP", "ひたちなか市"), ("gb18030", "北京市"),
                 ("iso2022_jp", "東京都"), ("big5hkscs", "香港"), ("cp1140", "Grüße")]


@pytest.mark.parametrize("encoding, text", PYTHON_CODECS)
def test_codecs_that_python_knows(write_table, encoding, text):
    stored = text.encode(encoding)
    name = "市" .encode(encoding) if encoding in ("euc_jp", "EUC-JP") else b"NAME"
    memo, pointers = dbase3_memo([stored * 3])
    path = write_table([field(name.decode("latin-1"), "C", 20), field("M", "M", 10)],
                       [[stored, pointers[0]], [b"", b""]], memo_file=memo)
    frame = dbfframe.read_dbf(path, encoding=encoding)
    column = name.decode("ascii") if name.isascii() else name.decode(encoding)
    assert frame.columns.tolist() == [column, "M"]
    assert frame[column].tolist() == [text, ""] and frame["M"].tolist()[0] == text * 3
    assert frame.attrs["code_page_source"] == "option"
    with dbfframe.read_dbf(path, encoding=encoding, chunksize=1, columns=[column]) as reader:
        assert [c.iat[0, 0] for c in reader] == [text, ""]
    assert list(dbfframe.DBF(path, encoding=encoding))[0] == {column: text, "M": text * 3}
    path.with_suffix(".cpg").write_text(encoding.upper() + "\n")
    frame = dbfframe.read_dbf(path)
    assert frame[column].tolist() == [text, ""]
    assert (frame.attrs["code_page"], frame.attrs["code_page_source"]) == (
        dbfframe._codecs.python_name(encoding), "cpg_file")
    assert dbfframe.read_info(path)["code_page_source"] == "cpg_file"


def test_an_unknown_encoding_is_named_with_the_table(write_table):
    path = write_table([field("C", "C", 2)], [[b"ab"]])
    with pytest.raises(LookupError, match=f"{re.escape(str(path))}: unknown encoding: EUC-JPX"):
        dbfframe.read_dbf(path, encoding="EUC-JPX")


def test_bytes_that_a_python_codec_cannot_decode_are_warned(write_table):
    path = write_table([field("C", "C", 4)], [[b"\xa4\xa2"], [b"\xff\xfe"]])
    with pytest.warns(dbfframe.DefectWarning, match="1 text values have bytes that euc_jp"):
        frame = dbfframe.read_dbf(path, encoding="euc_jp")
    assert frame["C"].tolist() == ["あ", "\ufffd\ufffd"]


def test_the_undeclared_rule_in_the_parser(tmp_path):
    path = tmp_path / "t.dbf"
    path.write_bytes(table_bytes([field("C", "C", 4)], [["é".encode()], [b"\x82"]]))

    class Again(dbfframe.FieldParser):
        def parseC(self, field, data):
            return super().parseC(field, data.rstrip())  # not the stored bytes: parsed here

    assert [r["C"] for r in dbfframe.DBF(path, parserclass=Again)] == ["é", "é"]
