// --info: a table's variant, counts, fields, memo file and code page, as
// text or as one JSON object.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/exit_status.h"
#include "dbfexport/formats/escapes.h"
#include "dbfexport/formats/json_text.h"
#include "dbfexport/formats/text_grid.h"
#include "dbfexport/reports/table_report.h"
#include "dbfexport/table/code_page_notice.h"
#include "dbfexport/table/shown_names.h"
#include "dbfexport/table/table_source.h"

namespace dbfread::exporter {

namespace {

// Describes one table from its TableDescription, in text or as JSON. describeStructure opens the
// table, reads it through when the description alone cannot give the record count or how the text
// decoded, and then hands the same facts to writeText or writeJson. Both build their output in
// pieces, with line() for formatted parts; names and paths in the JSON go through appendJsonString
// instead, which escapes them. Nothing is written until the reading has succeeded, so a failed
// table leaves no half description.
constexpr std::size_t kLineSize = 16384;  // room for a path of 4096 bytes and its line

// Where the code page came from, in the program's words.
const char* sourceWords(CodePageSource source) {
  switch (source) {
    case CodePageSource::Caller:
      return "--encoding";
    case CodePageSource::LanguageDriver:
      return "the language driver";
    case CodePageSource::CpgFile:
      return "the .cpg file";
    case CodePageSource::Undeclared:
      break;
  }
  return "undeclared";
}

// Declared apart from its definition because GCC takes the attribute only on a declaration. It has
// the compiler check the arguments, from the third on, against the format, the second.
void line(OutputBuffer& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void line(OutputBuffer& out, const char* format, ...) {
  char text[kLineSize];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // A formatting error gives a negative length and adds nothing. Longer text is cut at 16383
  // characters, as vsnprintf returns the length it wanted and not what it stored.
  if (length > 0) {
    append(out, text,
           static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                          : sizeof text - 1);
  }
}

// A date of all zeros becomes "none", a word writeJson compares against to write null, so the two
// must change together. Otherwise year 2024, month 3, day 5 gives 2024-03-05.
void dateText(const Date& date, char* text, std::size_t size) {
  if (date.Year == 0 && date.Month == 0 && date.Day == 0) {
    std::snprintf(text, size, "none");
  } else {
    std::snprintf(text, size, "%04d-%02u-%02u", static_cast<int>(date.Year), unsigned{date.Month},
                  unsigned{date.Day});
  }
}

// The view returned points into `text`, which the caller must keep for as long as it uses the
// type.
std::string_view typeName(const FieldDescription& field, char* text) {
  char type = field.Type;
  return std::string_view(text, namesAsUtf8(std::string_view(&type, 1), text));
}

// Binary memos and Q hold bytes; C and V flagged binary hold untranslated
// bytes, given as text unless --binary-as-bytes. Visual FoxPro flags its
// binary number and date types (I, T, B, Y) too, which says nothing there.
bool isBinary(const FieldDescription& field) {
  bool text = field.Type == 'C' || field.Type == 'V';
  return field.IsBinary || (text && (field.Flags & kFieldBinary) != 0);
}

// Each word brings its own leading space, so the result can follow the offset directly and is
// empty without flags. All four together take 37 characters, within the caller's 64.
void flagText(const FieldDescription& field, char* text, std::size_t size) {
  std::snprintf(text, size, "%s%s%s%s", (field.Flags & kFieldNullable) ? " nullable" : "",
                isBinary(field) ? " binary" : "", (field.Flags & kFieldSystem) ? " system" : "",
                (field.Flags & kFieldAutoIncrement) ? " autoincrement" : "");
}

// Writes labels padded to 16 columns, then a grid of fields. `records` is the count settled by
// describeStructure, which may come from reading the table and not from its description.
void writeText(const char* path, const Table& table, std::uint64_t records,
               const DecoderCounts& counts, OutputBuffer& out) {
  const TableDescription& d = describeTable(table);
  char date[32];
  dateText(d.LastUpdate, date, sizeof date);
  line(out, "table:          %s\n", path);
  line(out, "variant:        %s (version byte 0x%02X)\n", variantName(d.Variant),
       unsigned{d.VersionByte});
  line(out, "last update:    %s\n", date);
  line(out, "records:        %lu in the header, %llu in the file\n",
       static_cast<unsigned long>(d.HeaderRecordCount), static_cast<unsigned long long>(records));
  line(out, "header length:  %u bytes\n", unsigned{d.HeaderLength});
  if (d.StoredRecordLength != d.RecordLength) {
    line(out,
         "record length:  %u bytes, read as %u: the widths' sum, which the file's size confirms\n",
         unsigned{d.StoredRecordLength}, unsigned{d.RecordLength});
  } else {
    line(out, "record length:  %u bytes\n", unsigned{d.RecordLength});
  }
  if (d.Compressed) {
    line(out,
         "compressed:     implode, literals %s, a dictionary of %u bytes: %lld bytes, %llu "
         "decoded\n",
         d.CodedLiterals ? "Huffman-coded" : "stored as bytes", unsigned{d.DictionaryBytes},
         static_cast<long long>(d.CompressedBytes),
         static_cast<unsigned long long>(d.DecodedBytes));
  }
  if (d.Memo != MemoKind::None) {
    line(out, "memo file:      %s (%s, blocks of %lu bytes)\n", d.MemoPath, memoKindName(d.Memo),
         static_cast<unsigned long>(d.MemoBlockSize));
  } else {
    line(out, "memo file:      %s\n", d.MemoFileMissing ? "missing" : "none");
  }
  if (d.CodePageFrom == CodePageSource::Undeclared) {
    line(out,
         "code page:      undeclared: %llu non-ASCII text values read as UTF-8, %llu as cp437\n",
         static_cast<unsigned long long>(counts.Utf8Values),
         static_cast<unsigned long long>(counts.Cp437Values));
  } else if (d.CodePageFrom == CodePageSource::LanguageDriver) {
    // Some tables name their driver in words and others give only a number, so an empty name falls
    // back to the number in hex.
    if (d.LanguageDriverName[0] != '\0') {
      // The name is bytes of the header, shown as the defect list shows bytes.
      char driver[sizeof d.LanguageDriverName * kMostEscapedBytes];
      std::string_view name(d.LanguageDriverName, std::strlen(d.LanguageDriverName));
      // writeEscaped returns the end of what it wrote; the length goes to printf as a precision,
      // so no terminating zero is needed.
      int length = static_cast<int>(writeEscaped(driver, name, Escape::Bytes) - driver);
      line(out, "code page:      %s, from the language driver %.*s\n", d.CodePage, length, driver);
    } else {
      line(out, "code page:      %s, from the language driver 0x%02X\n", d.CodePage,
           unsigned{d.LanguageDriver});
    }
  } else {
    line(out, "code page:      %s, from %s\n", d.CodePage, sourceWords(d.CodePageFrom));
  }
  char notice[kCodePageNoticeSize];
  if (codePageNotice(d, counts, notice, sizeof notice)) {
    // Indented by 16 columns to stand under the code page's value.
    line(out, "                %s\n", notice);
  }
  int fields = fieldCount(table);
  line(out, "fields:         %d\n", fields);
  // Starts at the width of the heading NAME, so that short names do not pull the columns out from
  // under it.
  int nameWidth = 4;
  for (int f = 0; f < fields; ++f) {
    char name[kShownNameSize];
    // Measures the name as it will be shown and in display columns, not bytes; the second loop
    // must show it the same way for the padding to fit.
    int width = static_cast<int>(
        displayWidth(name, shownName(describeField(table, f).NameUtf8, name).size()));
    nameWidth = width > nameWidth ? width : nameWidth;
  }
  if (fields > 0) {
    line(out, "  %-*s  TYPE  WIDTH  DECIMALS  OFFSET  FLAGS\n", nameWidth, "NAME");
  }
  for (int f = 0; f < fields; ++f) {
    const FieldDescription& field = describeField(table, f);
    char name[kShownNameSize];
    char type[kShownNameSize];
    char flags[64];
    std::string_view shown = shownName(field.NameUtf8, name);
    std::string_view typeShown = shownType(field.Type, type);
    flagText(field, flags, sizeof flags);
    // Widths count bytes in printf; names beyond ASCII get their padding by hand.
    int padding = nameWidth - static_cast<int>(displayWidth(shown.data(), shown.size()));
    // An empty string printed with a given width yields just that many spaces, which is how the
    // name and the type get their padding. The widths 5, 8 and 6 match the headings WIDTH,
    // DECIMALS and OFFSET.
    line(out, "  %.*s%*s  %.*s%*s  %5u  %8u  %6lu%s\n", static_cast<int>(shown.size()),
         shown.data(), padding, "", static_cast<int>(typeShown.size()), typeShown.data(),
         4 - static_cast<int>(displayWidth(typeShown.data(), typeShown.size())), "",
         unsigned{field.Width}, unsigned{field.Decimals}, static_cast<unsigned long>(field.Offset),
         flags);
  }
}

// Writes the object by hand, one line in all. Each member after the first brings its own leading
// comma, so optional ones such as "compressed" can be left out without leaving a stray comma
// behind.
void writeJson(const char* path, const Table& table, std::uint64_t records,
               const DecoderCounts& counts, OutputBuffer& out) {
  const TableDescription& d = describeTable(table);
  char date[32];
  dateText(d.LastUpdate, date, sizeof date);
  // Room for 4096 bytes that each grow to three in UTF-8, and one more. The buffer serves again
  // for the memo file's path, once the table's has been appended.
  char pathText[4096 * 3 + 1];
  std::size_t pathLength = std::strlen(path);
  bool shortPath = pathLength <= 4096;
  append(out, std::string_view("{\"table\":"));
  appendJsonString(
      out,
      std::string_view(pathText,
                       shortPath ? namesAsUtf8(std::string_view(path, pathLength), pathText) : 0));
  line(out,
       ",\"variant\":\"%s\",\"version_byte\":\"0x%02X\",\"last_update\":", variantKey(d.Variant),
       unsigned{d.VersionByte});
  // Relies on dateText's word for a missing date; any other text is digits and dashes and needs no
  // escaping.
  if (std::strcmp(date, "none") == 0) {
    append(out, std::string_view("null"));
  } else {
    line(out, "\"%s\"", date);
  }
  // This is the length the records are read by; a differing stored length is told only in the text
  // form.
  line(out,
       ",\"header_records\":%lu,\"file_records\":%llu,\"header_length\":%u,\"record_length\":%u",
       static_cast<unsigned long>(d.HeaderRecordCount), static_cast<unsigned long long>(records),
       unsigned{d.HeaderLength}, unsigned{d.RecordLength});
  if (d.Compressed) {
    line(out,
         ",\"compressed\":{\"method\":\"implode\",\"literals\":\"%s\",\"dictionary\":%u,"
         "\"compressed_bytes\":%lld,\"decoded_bytes\":%llu}",
         d.CodedLiterals ? "coded" : "stored", unsigned{d.DictionaryBytes},
         static_cast<long long>(d.CompressedBytes),
         static_cast<unsigned long long>(d.DecodedBytes));
  }
  line(out, ",\"table_flags\":%u,\"language_driver\":%u", unsigned{d.TableFlags},
       unsigned{d.LanguageDriver});
  append(out, std::string_view(",\"fields\":["));
  int fields = fieldCount(table);
  for (int f = 0; f < fields; ++f) {
    const FieldDescription& field = describeField(table, f);
    // Sized like pathText: three bytes of UTF-8 for the one byte of the type, and one more.
    char type[4];
    // The comma stands before every field but the first, so a table without fields gives an empty
    // array.
    append(out, std::string_view(f > 0 ? ",{\"name\":" : "{\"name\":"));
    appendJsonString(out, std::string_view(field.NameUtf8));
    append(out, std::string_view(",\"type\":"));
    appendJsonString(out, typeName(field, type));
    line(out, ",\"width\":%u,\"decimals\":%u,\"offset\":%lu,\"nullable\":%s,\"binary\":%s}",
         unsigned{field.Width}, unsigned{field.Decimals}, static_cast<unsigned long>(field.Offset),
         (field.Flags & kFieldNullable) ? "true" : "false", isBinary(field) ? "true" : "false");
  }
  append(out, std::string_view("],\"memo\":"));
  if (d.Memo != MemoKind::None) {
    append(out, std::string_view("{\"path\":"));
    appendJsonString(
        out, std::string_view(
                 pathText,
                 namesAsUtf8(std::string_view(d.MemoPath, std::strlen(d.MemoPath)), pathText)));
    line(out, ",\"kind\":\"%s\",\"block_size\":%lu}", memoKindKey(d.Memo),
         static_cast<unsigned long>(d.MemoBlockSize));
  } else {
    append(out, std::string_view("null"));
  }
  line(out, ",\"memo_file_missing\":%s,\"code_page\":", d.MemoFileMissing ? "true" : "false");
  if (d.CodePage[0] != '\0') {
    appendJsonString(out, std::string_view(d.CodePage, std::strlen(d.CodePage)));
  } else {
    append(out, std::string_view("null"));
  }
  // The key goes in unescaped, as do the variant's and memo kind's keys above, so these must stay
  // plain words.
  line(out, ",\"code_page_source\":\"%s\"", codePageSourceKey(d.CodePageFrom));
  // The two counts say how undeclared text was read, value by value; with a known code page they
  // are left out.
  if (d.CodePageFrom == CodePageSource::Undeclared) {
    line(out, ",\"utf8_values\":%llu,\"cp437_values\":%llu",
         static_cast<unsigned long long>(counts.Utf8Values),
         static_cast<unsigned long long>(counts.Cp437Values));
  }
  char notice[kCodePageNoticeSize];
  append(out, std::string_view(",\"code_page_notice\":"));
  if (codePageNotice(d, counts, notice, sizeof notice)) {
    appendJsonString(out, std::string_view(notice, std::strlen(notice)));
  } else {
    append(out, std::string_view("null"));
  }
  append(out, std::string_view("}\n"));
}

}  // namespace

// Opens the table without a defect handler, as --info reports the structure alone. Returns
// unreadable if the table cannot be opened or a needed reading fails.
int describeStructure(const char* path, const Options& options, OutputBuffer& out) {
  Table* table = openSource(path, options, nullptr, nullptr);
  if (table == nullptr) {
    return kExitUnreadable;
  }
  const TableDescription& d = describeTable(*table);
  // A negative count means the number is not known yet; the 0 put here is replaced when the
  // reading below counts the records.
  std::uint64_t records =
      d.FileRecordCount >= 0 ? static_cast<std::uint64_t>(d.FileRecordCount) : 0;
  // Stays at zero when the caller chose the code page and the record count is known, for then no
  // value is decoded.
  DecoderCounts counts{};
  int status = kExitSuccess;
  // How the text decoded (which tells of a likely wrong code page, unless the
  // caller chose it), and a pipe's record count, take a reading of the whole
  // table.
  if (d.CodePageFrom != CodePageSource::Caller || d.FileRecordCount < 0) {
    Decoder* decoder = newDecoder(nullptr, nullptr);
    Error error{};
    Status read = readEveryValue(*table, *decoder, nullptr, nullptr, records, counts, error);
    std::free(decoder);
    if (read != Status::Ok) {
      // The status is copied into the error, which is what the failure report is given.
      error.Code = read;
      reportReadFailure(path, describeTable(*table).MemoPath, error);
      status = kExitUnreadable;
    }
  }
  // After a failed reading the counts cover only part of the table, so neither form is written.
  if (status == kExitSuccess) {
    if (options.Format->Reports == ReportForm::Json) {
      writeJson(path, *table, records, counts, out);
    } else {
      writeText(path, *table, records, counts, out);
    }
  }
  closeSource(table);
  return status;
}

}  // namespace dbfread::exporter
