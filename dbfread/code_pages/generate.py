#!/usr/bin/env python3
"""Writes dbfread/code_pages/tables.cpp, the code-page tables, from the codec
tables of Python's own `encodings` package (the standard library, nothing
else): each byte, and each pair of bytes of a multi-byte page, is decoded with
Python's codec and the code point it gives is written down.

    dbfread/code_pages/generate.py            rewrites the file
    dbfread/code_pages/generate.py --check    compares the file with what it
                                              would write; exits 1 on a difference

The file's first line names the Python version that wrote it; --check takes
any version there, so the file stays checked by every Python whose codecs give
the same code points.
"""

import os
import re
import sys

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tables.cpp")
SCRIPT = "dbfread/code_pages/generate.py"
VALUES_PER_LINE = 16

# (canonical name, Python codec, Windows code page number or 0). Every page
# keeps ASCII below 0x80, which the decoders' fast path relies on; cp864,
# which maps 0x25 to U+066A, stays out for that reason.
SINGLE_BYTE_PAGES = [
    ("ascii", "ascii", 20127),
    ("cp437", "cp437", 437),
    ("cp737", "cp737", 737),
    ("cp775", "cp775", 775),
    ("cp850", "cp850", 850),
    ("cp852", "cp852", 852),
    ("cp855", "cp855", 855),
    ("cp857", "cp857", 857),
    ("cp858", "cp858", 858),
    ("cp860", "cp860", 860),
    ("cp861", "cp861", 861),
    ("cp862", "cp862", 862),
    ("cp863", "cp863", 863),
    ("cp865", "cp865", 865),
    ("cp866", "cp866", 866),
    ("cp869", "cp869", 869),
    ("cp874", "cp874", 874),
    ("cp1250", "cp1250", 1250),
    ("cp1251", "cp1251", 1251),
    ("cp1252", "cp1252", 1252),
    ("cp1253", "cp1253", 1253),
    ("cp1254", "cp1254", 1254),
    ("cp1255", "cp1255", 1255),
    ("cp1256", "cp1256", 1256),
    ("cp1257", "cp1257", 1257),
    ("cp1258", "cp1258", 1258),
    ("mac-roman", "mac_roman", 10000),
    ("mac-greek", "mac_greek", 10006),
    ("mac-cyrillic", "mac_cyrillic", 10007),
    ("mac-latin2", "mac_latin2", 10029),
    ("iso-8859-1", "iso8859_1", 28591),
    ("iso-8859-2", "iso8859_2", 28592),
    ("iso-8859-3", "iso8859_3", 28593),
    ("iso-8859-4", "iso8859_4", 28594),
    ("iso-8859-5", "iso8859_5", 28595),
    ("iso-8859-6", "iso8859_6", 28596),
    ("iso-8859-7", "iso8859_7", 28597),
    ("iso-8859-8", "iso8859_8", 28598),
    ("iso-8859-9", "iso8859_9", 28599),
    ("iso-8859-10", "iso8859_10", 0),
    ("iso-8859-11", "iso8859_11", 0),
    ("iso-8859-13", "iso8859_13", 28603),
    ("iso-8859-14", "iso8859_14", 0),
    ("iso-8859-15", "iso8859_15", 28605),
    ("iso-8859-16", "iso8859_16", 0),
    ("koi8-r", "koi8_r", 20866),
    ("koi8-u", "koi8_u", 21866),
]

# Lead and trail bytes of the double-byte pages: Python's cp936 is its gbk.
MULTI_BYTE_PAGES = [
    ("cp932", "cp932", 932),
    ("cp936", "gbk", 936),
    ("cp949", "cp949", 949),
    ("cp950", "cp950", 950),
]

# Where Windows' own page defines a byte that Python's codec leaves out:
# Windows' code page 936 has the euro sign at 0x80, which gbk lacks.
AMENDMENTS = {
    "cp936": {0x80: 0x20AC},
}


def decode_one(data, codec):
    """The one code point `data` decodes to, or None."""
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        return None
    return ord(text)


def identifier(name):
    """kCp437Page, kIso8859_1Page, kMacRomanPage, kUtf8Page."""
    words = re.split(r"[-_]", name)
    out = words[0].capitalize()
    for word in words[1:]:
        out += ("_" if out[-1].isdigit() and word[0].isdigit() else "") + word.capitalize()
    return "k" + out + "Page"


def hex_lines(values, indent="    "):
    lines = []
    for start in range(0, len(values), VALUES_PER_LINE):
        row = values[start:start + VALUES_PER_LINE]
        lines.append(indent + ",".join("0x%x" % v if v else "0" for v in row) + ",")
    return lines


def high_half(name, codec):
    """Code points of bytes 0x80..0xFF; 0 where the page leaves a byte undefined."""
    for byte in range(0x80):
        if decode_one(bytes([byte]), codec) != byte:
            raise SystemExit("%s: byte 0x%02x is not ASCII" % (codec, byte))
    values = []
    for byte in range(0x80, 0x100):
        point = decode_one(bytes([byte]), codec)
        point = AMENDMENTS.get(name, {}).get(byte, point)
        if point is not None and not 0 < point <= 0xFFFF or point == 0xFFFD:
            raise SystemExit("%s: byte 0x%02x gives U+%04X" % (codec, byte, point))
        values.append(point or 0)
    return values


def lead_rows(name, codec, single):
    """For each byte 0x80..0xFF the trail bytes it leads, [first, end), and
    their code points; a byte that leads nothing has first == end."""
    rows = []
    pairs = []
    for lead in range(0x80, 0x100):
        points = {}
        for trail in range(0x100):
            point = decode_one(bytes([lead, trail]), codec)
            # A pair that decodes as two characters is none.
            if point is not None and decode_one(bytes([lead]), codec) is None:
                if point > 0xFFFF or point == 0xFFFD or point == 0:
                    raise SystemExit("%s: 0x%02x%02x gives U+%04X" % (codec, lead, trail, point))
                points[trail] = point
        if not points:
            rows.append((0, 0, 0))
            continue
        if single[lead - 0x80]:
            raise SystemExit("%s: 0x%02x is both a character and a lead byte" % (codec, lead))
        first, last = min(points), max(points)
        rows.append((first, last + 1, len(pairs)))
        pairs.extend(points.get(trail, 0) for trail in range(first, last + 1))
    return rows, pairs


def trail_bits(rows, pairs):
    """A bit for each byte 0x80..0xFF that trails some lead byte, bit
    (byte & 7) of element (byte - 0x80) >> 3."""
    bits = [0] * 16
    for first, end, offset in rows:
        for trail in range(max(first, 0x80), end):
            if pairs[offset + trail - first]:
                bits[(trail - 0x80) >> 3] |= 1 << (trail & 7)
    return bits


def generate():
    version = "%d.%d.%d" % sys.version_info[:3]
    out = [
        "// Generated by %s from the codec tables of Python %s's encodings package; do not edit."
        % (SCRIPT, version),
        "// Each page's code point for bytes 0x80-0xFF (0: undefined), and for the",
        "// double-byte pages each lead byte's trail bytes [first, end) and theirs,",
        "// and the bytes 0x80-0xFF that trail some lead byte.",
        '#include "dbfread/code_pages/tables.h"',
        "",
        "namespace dbfread {",
        "",
        "namespace {",
        "",
    ]
    pages = [("utf-8", None, 65001, "CodePageKind::Utf8", "nullptr", "nullptr", "nullptr",
              "nullptr")]
    for name, codec, number in SINGLE_BYTE_PAGES:
        table = identifier(name)[:-4] + "High"
        out.append("const std::uint16_t %s[128] = {" % table)
        out.extend(hex_lines(high_half(name, codec)))
        out += ["};", ""]
        pages.append((name, codec, number, "CodePageKind::SingleByte", table, "nullptr", "nullptr",
                      "nullptr"))
    for name, codec, number in MULTI_BYTE_PAGES:
        stem = identifier(name)[:-4]
        single = high_half(name, codec)
        rows, pairs = lead_rows(name, codec, single)
        out.append("const std::uint16_t %sHigh[128] = {" % stem)
        out.extend(hex_lines(single))
        out += ["};", "", "const LeadByteRange %sLeads[128] = {" % stem]
        for start in range(0, 128, 4):
            out.append("    " + " ".join("{0x%x,0x%x,%d}," % row for row in rows[start:start + 4]))
        out += ["};", "", "const std::uint16_t %sPairs[%d] = {" % (stem, len(pairs))]
        out.extend(hex_lines(pairs))
        out += ["};", "", "const std::uint8_t %sHighTrails[16] = {" % stem]
        out.extend(hex_lines(trail_bits(rows, pairs)))
        out += ["};", ""]
        pages.append((name, codec, number, "CodePageKind::MultiByte", stem + "High",
                      stem + "Leads", stem + "Pairs", stem + "HighTrails"))
    out += ["}  // namespace", ""]
    for name, codec, number, kind, high, leads, pairs_name, trails in pages:
        out.append('const CodePage %s = {"%s", %d, %s, %s, %s, %s, %s};'
                   % (identifier(name), name, number, kind, high, leads, pairs_name, trails))
    out += ["", "const CodePage* const kCodePages[] = {"]
    out.extend("    &%s," % identifier(page[0]) for page in pages)
    out += [
        "};",
        "const std::size_t kCodePageCount = sizeof kCodePages / sizeof kCodePages[0];",
        "",
        "}  // namespace dbfread",
    ]
    return "\n".join(out) + "\n"


def without_version(text):
    return re.sub(r"Python [0-9.]+'s", "Python's", text, count=1)


def main(arguments):
    text = generate()
    if arguments == ["--check"]:
        try:
            # Line ends as a checkout may have turned them count as one.
            with open(OUTPUT, encoding="ascii") as stored:
                current = stored.read()
        except OSError as error:
            print("%s: %s" % (OUTPUT, error), file=sys.stderr)
            return 1
        if without_version(current) != without_version(text):
            print("tables.cpp differs from what %s writes; run it" % SCRIPT,
                  file=sys.stderr)
            return 1
        return 0
    if arguments:
        print("usage: %s [--check]" % SCRIPT, file=sys.stderr)
        return 2
    with open(OUTPUT, "w", encoding="ascii", newline="\n") as generated:
        generated.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
