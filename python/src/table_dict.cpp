// The header, the descriptors, the memo file and the code page of a table
// as a dict.
#include "python/src/table_dict.h"

#include <cstdio>
#include <cstring>

#include <new>

#include "dbfread/columns.h"

namespace dbfframe {

namespace {

// A type byte as --info shows it: UTF-8 by the undeclared rule.
py::str typeText(char type) {
  // No terminator is needed, because the str is made from the length that the conversion returns.
  char text[4];
  return py::str(text, dbfread::undeclaredTextToUtf8(&type, 1, text));
}

}  // namespace

std::string codePageNotice(const dbfread::TableDescription& table,
                           const dbfread::DecoderCounts& counts) {
  dbfread::CodePageAdvice advice = dbfread::codePageAdvice(table, counts);
  unsigned long long values = advice.Values;
  char text[320];
  switch (advice.Kind) {
    case dbfread::CodePageAdviceKind::NameThePage:
      // The plural is chosen inside the sentence: 1 gives "1 text value is not UTF-8" and 5 gives
      // "5 text values are not UTF-8". snprintf cuts a sentence too long for the buffer and still
      // terminates it.
      std::snprintf(text, sizeof text,
                    "%llu text value%s not UTF-8 and read as cp437, since the table declares no "
                    "code page: name its page with encoding=, such as encoding=\"%s\" "
                    "(Windows) or encoding=\"%s\" (DOS)",
                    values, values == 1 ? " is" : "s are", advice.Suggested[0],
                    advice.Suggested[1]);
      return text;
    case dbfread::CodePageAdviceKind::ReadAsUtf8:
      // Here 1 gives "1 non-ASCII text value is valid UTF-8", and 5 gives "5 non-ASCII text values
      // are all valid UTF-8".
      std::snprintf(text, sizeof text,
                    "the table declares %s, but its %llu non-ASCII text value%s valid UTF-8: "
                    "if it was written in UTF-8, read it with encoding=\"%s\"",
                    advice.Declared, values, values == 1 ? " is" : "s are all",
                    advice.Suggested[0]);
      return text;
    case dbfread::CodePageAdviceKind::None:
      break;
  }
  return std::string();
}

std::vector<std::string> columnNames(const dbfread::Table& table, bool withDeleted) {
  int fields = dbfread::fieldCount(table);
  std::vector<dbfread::FieldDescription> descriptions;
  for (int f = 0; f < fields; ++f) {
    // The descriptions are gathered in one vector because buildColumns takes them as a contiguous
    // array.
    descriptions.push_back(dbfread::describeField(table, f));
  }
  dbfread::ColumnSet set;
  if (!dbfread::buildColumns(descriptions.data(), fields, withDeleted, set)) {
    throw std::bad_alloc();
  }
  std::vector<std::string> names;
  // The set is released by freeColumns and not by a destructor, so a throw while the names are
  // copied has to free it here before going on. The names are strings of their own and outlast the
  // set.
  try {
    for (int c = 0; c < set.Count; ++c) {
      names.emplace_back(set.Columns[c].Name);
    }
  } catch (...) {
    dbfread::freeColumns(set);
    throw;
  }
  dbfread::freeColumns(set);
  return names;
}

py::dict describeTableDict(const dbfread::Table& table, const dbfread::DecoderCounts* counts,
                           std::uint64_t records) {
  const dbfread::TableDescription& d = dbfread::describeTable(table);
  py::dict info;
  char text[32];
  info["variant"] = dbfread::variantKey(d.Variant);
  // The braces widen the byte to the unsigned that %X expects, and would not compile if that could
  // lose a value. A version byte of 3 gives "0x03".
  std::snprintf(text, sizeof text, "0x%02X", unsigned{d.VersionByte});
  info["version_byte"] = text;
  // Only a date whose three parts are all zero becomes None. A partly zero one is still written
  // out, so year 2024 with month and day 0 gives "2024-00-00".
  if (d.LastUpdate.Year == 0 && d.LastUpdate.Month == 0 && d.LastUpdate.Day == 0) {
    info["last_update"] = py::none();
  } else {
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.LastUpdate.Year),
                  unsigned{d.LastUpdate.Month}, unsigned{d.LastUpdate.Day});
    info["last_update"] = text;
  }
  // The count the header states is kept apart from file_records, which comes from the reading or
  // the file itself, so a caller can compare the two.
  info["header_records"] = d.HeaderRecordCount;
  // The records read, when they were: they are what a reading gives.
  info["file_records"] = counts != nullptr || d.FileRecordCount < 0
                             ? records
                             : static_cast<std::uint64_t>(d.FileRecordCount);
  info["header_length"] = d.HeaderLength;
  info["record_length"] = d.RecordLength;
  info["table_flags"] = d.TableFlags;
  info["language_driver"] = d.LanguageDriver;
  py::list fields;
  for (int f = 0; f < dbfread::fieldCount(table); ++f) {
    const dbfread::FieldDescription& field = dbfread::describeField(table, f);
    py::dict entry;
    entry["name"] = py::str(field.NameUtf8);
    entry["type"] = typeText(field.Type);
    entry["width"] = field.Width;
    entry["decimals"] = field.Decimals;
    entry["offset"] = field.Offset;
    // Comparing the masked bit with 0 makes this a Python bool; the bare mask would show up as an
    // int.
    entry["nullable"] = (field.Flags & dbfread::kFieldNullable) != 0;
    // As --info has it: binary values, or C and V that carry Visual FoxPro's
    // binary flag.
    bool flagged =
        (field.Type == 'C' || field.Type == 'V') && (field.Flags & dbfread::kFieldBinary) != 0;
    entry["binary"] = field.IsBinary || flagged;
    fields.append(entry);
  }
  info["fields"] = fields;
  // This key is present only for a compressed table, unlike "memo", which is always there and is
  // None without a memo file. Callers must test for "compressed" before they read it.
  if (d.Compressed) {
    py::dict compressed;
    compressed["method"] = "implode";
    compressed["literals"] = d.CodedLiterals ? "coded" : "stored";
    compressed["dictionary"] = d.DictionaryBytes;
    compressed["compressed_bytes"] = d.CompressedBytes;
    compressed["decoded_bytes"] = d.DecodedBytes;
    info["compressed"] = compressed;
  }
  if (d.Memo != dbfread::MemoKind::None) {
    py::dict memo;
    // A path is whatever bytes the file system uses and need not be UTF-8, which py::str would
    // refuse with an exception; as bytes it passes unchanged.
    memo["path"] = py::bytes(d.MemoPath, std::strlen(d.MemoPath));
    memo["kind"] = dbfread::memoKindKey(d.Memo);
    memo["block_size"] = d.MemoBlockSize;
    info["memo"] = memo;
  } else {
    info["memo"] = py::none();
  }
  info["memo_file_missing"] = d.MemoFileMissing;
  // An empty CodePage becomes None. The cast to py::object gives both arms of the conditional a
  // common type.
  info["code_page"] = d.CodePage[0] != '\0' ? py::object(py::str(d.CodePage)) : py::none();
  info["code_page_source"] = dbfread::codePageSourceKey(d.CodePageFrom);
  // Both counts appear only when the page is undeclared and the values were read; without a
  // reading the keys are absent, not zero.
  if (d.CodePageFrom == dbfread::CodePageSource::Undeclared && counts != nullptr) {
    info["utf8_values"] = counts->Utf8Values;
    info["cp437_values"] = counts->Cp437Values;
  }
  // What the text's decoding tells of a code page that is likely wrong.
  dbfread::DecoderCounts none{};
  // Without a reading the advice is asked for with all counts at zero, so the notice key is set
  // either way, to None when there is nothing to say.
  std::string notice = codePageNotice(d, counts != nullptr ? *counts : none);
  info["code_page_notice"] = notice.empty() ? py::object(py::none()) : py::object(py::str(notice));
  return info;
}

}  // namespace dbfframe
