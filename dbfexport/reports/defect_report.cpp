// --check: every defect the reader finds, one line (or JSON object) each,
// then a summary by kind.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/exit_status.h"
#include "dbfexport/formats/byte_text.h"
#include "dbfexport/formats/escapes.h"
#include "dbfexport/formats/json_text.h"
#include "dbfexport/reports/table_report.h"
#include "dbfexport/table/shown_names.h"
#include "dbfexport/table/table_source.h"

namespace dbfread::exporter {

namespace {

// Lists the defects of one table through a single callback, onDefect, that works in two phases
// sharing one DefectList. While openSource runs there is no table to name fields by, so defects
// are counted and held; once listDefects has built the output columns and set Source, the held
// ones are written and later ones go straight to writeDefect. Reading the whole table then brings
// out the defects that only decoding a value finds. The counts gathered in both phases give the
// text summary and the exit status.
constexpr int kDefectKinds = static_cast<int>(DefectKind::BadChecksum) + 1;
constexpr std::size_t kMaxShownBytes = 64;  // the reader gives at most as many
constexpr std::size_t kLineSize = 1024;
constexpr char kNullFlagsName[] = "_NullFlags";  // Visual FoxPro's name of the hidden field
constexpr char kNullFlagsType[] = "0";

// A defect met while the table opens, kept until its fields are known.
struct HeldDefect {
  Defect Found;
  unsigned char Bytes[kMaxShownBytes];
};

struct DefectList {
  const char* Path;
  bool Json;
  OutputBuffer* Out;
  // Null here is what tells onDefect to hold a defect instead of writing it.
  const Table* Source = nullptr;  // once open
  ColumnSet Columns;              // the fields' output columns, once open
  HeldDefect* Held = nullptr;
  std::size_t HeldCount = 0;
  std::size_t HeldCapacity = 0;
  // Indexed by the value of DefectKind up to BadChecksum; a kind outside that range is counted in
  // Total alone.
  std::uint64_t Counts[kDefectKinds] = {};
  std::uint64_t Total = 0;
};

// What a defect's bytes do not show: the two record counts, the memo file
// looked for. Returns the length written to `text`, 0 for none.
std::size_t defectDetail(const DefectList& list, const Defect& defect, char* text,
                         std::size_t size) {
  // Source must be set by now, because the counts and the memo file's name come from the open
  // table.
  const TableDescription& table = describeTable(*list.Source);
  int length = 0;
  switch (defect.Kind) {
    case DefectKind::RecordCountTooLarge:
    case DefectKind::RecordCountTooSmall:
      // Too small with no further whole record: bytes after the records.
      length = std::snprintf(text, size, "the header counts %lu records, the file holds %lld%s",
                             static_cast<unsigned long>(table.HeaderRecordCount),
                             static_cast<long long>(table.FileRecordCount),
                             defect.Kind == DefectKind::RecordCountTooSmall &&
                                     table.FileRecordCount <= table.HeaderRecordCount
                                 ? " and bytes that are no whole record"
                                 : "");
      break;
    case DefectKind::MemoFileMissing: {
      // A table piped in has no directory to look for a memo file in, so a fixed notice stands in
      // for the file name.
      if (isStandardInputName(list.Path)) {
        length = std::snprintf(text, size, "%s", kPipedMemoNotice);
        break;
      }
      char name[kLineSize];
      memoFileLookedFor(list.Path, table, name, sizeof name);
      length = std::snprintf(text, size, "no %s beside the table, in any case", name);
      break;
    }
    case DefectKind::TruncatedStream:
      length = std::snprintf(text, size, "the compressed stream ends before its end code");
      break;
    case DefectKind::TrailingStreamData:
      length = std::snprintf(text, size,
                             "compressed data past the %lu records the header counts and their "
                             "end mark, not read",
                             static_cast<unsigned long>(table.HeaderRecordCount));
      break;
    case DefectKind::BadStreamDistance:
      length = std::snprintf(text, size,
                             "the compressed stream refers back before its first byte, and "
                             "stops here");
      break;
    default:
      break;
  }
  // snprintf returns the length it wanted, not the length it wrote: for a size of 1024, a result
  // of 1500 becomes 1023, the characters really there. An error's negative result becomes 0, which
  // callers take as no detail.
  return length > 0 ? (static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length)
                                                               : size - 1)
                    : 0;
}

// Writes one defect as a JSON object or as a line of text. The field's name and type are worked
// out first for both forms; a defect tied to no known field gives null in JSON and leaves the
// field part out of the text.
void writeDefect(DefectList& list, const Defect& defect) {
  OutputBuffer& out = *list.Out;
  std::size_t count = defect.ByteCount < kMaxShownBytes ? defect.ByteCount : kMaxShownBytes;
  // A field is named by its output column, which duplicate names tell apart.
  char name[kShownNameSize];
  // Both buffers live as long as the function, since the views below may point into them until the
  // last append.
  char typeText[kShownNameSize];
  std::string_view fieldName;
  std::string_view typeShown;
  // The index is checked against both ends before use, because kNoField and kNullFlagsField share
  // the same member with real field numbers.
  bool hasField = defect.Field != kNoField && list.Source != nullptr && defect.Field >= 0 &&
                  defect.Field < fieldCount(*list.Source);
  if (hasField) {
    // JSON escapes the name itself; a line for a person shows it escaped.
    fieldName = list.Columns.Columns[defect.Field].Name;
    fieldName = list.Json ? fieldName : shownName(fieldName, name);
    typeShown = shownType(describeField(*list.Source, defect.Field).Type, typeText);
  } else if (defect.Field == kNullFlagsField) {
    // The hidden field has no column: it goes by its own name.
    hasField = true;
    fieldName = kNullFlagsName;
    typeShown = kNullFlagsType;
  }
  char text[kLineSize];
  char detail[kLineSize];
  std::size_t detailLength = defectDetail(list, defect, detail, sizeof detail);
  const char* kind = defectKindName(defect.Kind);
  if (list.Json) {
    append(out, std::string_view("{\"table\":"));
    appendJsonString(out, std::string_view(list.Path, std::strlen(list.Path)));
    int length = std::snprintf(text, sizeof text, ",\"record\":%llu,\"field\":",
                               static_cast<unsigned long long>(defect.Record));
    append(out, text, static_cast<std::size_t>(length));
    if (hasField) {
      appendJsonString(out, fieldName);
    } else {
      append(out, std::string_view("null"));
    }
    // The kind's name goes between the quotes unescaped, so it must hold no character that JSON
    // would need escaped.
    length = std::snprintf(
        text, sizeof text, ",\"offset\":%llu,\"in\":\"%s\",\"kind\":\"%s\",\"bytes\":\"",
        static_cast<unsigned long long>(defect.Offset), defect.InMemoFile ? "memo" : "table", kind);
    append(out, text, static_cast<std::size_t>(length));
    // JSON gives the raw bytes as hex and the detail beside them; the text form below has room for
    // one of the two.
    appendHex(out, std::string_view(reinterpret_cast<const char*>(defect.Bytes), count));
    append(out, std::string_view("\",\"detail\":"));
    if (detailLength > 0) {
      appendJsonString(out, std::string_view(detail, detailLength));
    } else {
      append(out, std::string_view("null"));
    }
    append(out, std::string_view("}\n"));
    return;
  }
  int length = std::snprintf(text, sizeof text, "record %llu",
                             static_cast<unsigned long long>(defect.Record));
  append(out, text, static_cast<std::size_t>(length));
  if (hasField) {
    append(out, std::string_view(", field "));
    append(out, fieldName);
    append(out, std::string_view(" ("));
    append(out, typeShown);
    appendChar(out, ')');
  }
  length = std::snprintf(text, sizeof text,
                         " at %s offset %llu: %s: ", defect.InMemoFile ? "memo" : "table",
                         static_cast<unsigned long long>(defect.Offset), kind);
  append(out, text, static_cast<std::size_t>(length));
  // Bytes win over the detail when a defect has both. With neither, an empty pair of quotes is
  // written, so that the line keeps its form.
  if (count == 0 && detailLength > 0) {
    append(out, detail, detailLength);
  } else {
    appendChar(out, '"');
    appendEscaped(out, std::string_view(reinterpret_cast<const char*>(defect.Bytes), count),
                  Escape::Bytes);
    appendChar(out, '"');
  }
  appendChar(out, '\n');
}

// The handler for the table's opening, for the decoder and for the reading alike; `context` must
// be the DefectList. Counting comes before the choice between holding and writing, so each defect
// is counted once, whichever phase it arrives in.
void onDefect(void* context, const Defect& defect) {
  DefectList& list = *static_cast<DefectList*>(context);
  int kind = static_cast<int>(defect.Kind);
  if (kind >= 0 && kind < kDefectKinds) {
    ++list.Counts[kind];
  }
  ++list.Total;
  if (list.Source != nullptr) {
    writeDefect(list, defect);
    return;
  }
  if (list.HeldCount == list.HeldCapacity) {
    // Capacity goes 16, 32, 64: the seventeenth held defect doubles it. The first call passes a
    // null pointer, for which realloc acts as malloc.
    std::size_t capacity = list.HeldCapacity == 0 ? 16 : list.HeldCapacity * 2;
    HeldDefect* grown =
        static_cast<HeldDefect*>(std::realloc(list.Held, capacity * sizeof(HeldDefect)));
    if (grown == nullptr) {
      outOfMemory();
    }
    list.Held = grown;
    list.HeldCapacity = capacity;
  }
  HeldDefect& held = list.Held[list.HeldCount++];
  held.Found = defect;
  std::size_t count = defect.ByteCount < kMaxShownBytes ? defect.ByteCount : kMaxShownBytes;
  // A defect without bytes may carry a null pointer, which memcpy does not allow even for a length
  // of 0.
  if (count > 0) {
    std::memcpy(held.Bytes, defect.Bytes, count);
  }
  held.Found.Bytes = held.Bytes;
  held.Found.ByteCount = count;
}

// Writes the total and then each kind that occurred, such as "a.dbf: 3 defects: 2 X, 1 Y" for
// kinds named X and Y.
void writeSummary(const DefectList& list, OutputBuffer& out) {
  char text[kLineSize];
  int length;
  if (list.Total == 0) {
    length = std::snprintf(text, sizeof text, "%s: no defects\n", list.Path);
    // A long path can ask for more than the 1024 bytes of `text`; the cap keeps append from
    // reading past its end.
    append(out, text,
           static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                          : sizeof text - 1);
    return;
  }
  length = std::snprintf(text, sizeof text, "%s: %llu defect%s:", list.Path,
                         static_cast<unsigned long long>(list.Total), list.Total == 1 ? "" : "s");
  append(out, text,
         static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                        : sizeof text - 1);
  // The most frequent kinds first; equal counts in the kinds' order.
  bool shown[kDefectKinds] = {};
  // Each round picks the largest count not yet shown and ends when none is left. Counts of 2, 5, 5
  // come out as the second kind, the third, then the first: the strict comparison leaves a tie
  // with the earlier kind.
  for (bool first = true;; first = false) {
    int best = -1;
    for (int k = 0; k < kDefectKinds; ++k) {
      if (!shown[k] && list.Counts[k] > 0 && (best < 0 || list.Counts[k] > list.Counts[best])) {
        best = k;
      }
    }
    if (best < 0) {
      break;
    }
    shown[best] = true;
    length = std::snprintf(text, sizeof text, "%s %llu %s", first ? "" : ",",
                           static_cast<unsigned long long>(list.Counts[best]),
                           defectKindName(static_cast<DefectKind>(best)));
    append(out, text, static_cast<std::size_t>(length));
  }
  appendChar(out, '\n');
}

}  // namespace

// The list's path, form and buffer are set before the table opens, as onDefect may be called from
// then on.
int listDefects(const char* path, const Options& options, OutputBuffer& out) {
  DefectList list;
  list.Path = path;
  list.Json = options.Format->Reports == ReportForm::Json;
  list.Out = &out;
  Table* table = openSource(path, options, onDefect, &list);
  if (table == nullptr) {
    // Defects held for a table that did not open are dropped unwritten; the exit status tells of
    // the failure.
    std::free(list.Held);
    return kExitUnreadable;
  }
  if (!buildTableColumns(*table, false, list.Columns)) {
    outOfMemory();
  }
  // Set only after the columns are built: from here on onDefect writes at once, and writeDefect
  // looks names up in Columns.
  list.Source = table;
  for (std::size_t i = 0; i < list.HeldCount; ++i) {
    // Written directly and not through onDefect, which has counted them already. This comes before
    // the reading below, so the opening's defects are listed first.
    writeDefect(list, list.Held[i].Found);
  }
  std::free(list.Held);
  Decoder* decoder = newDecoder(onDefect, &list);
  std::uint64_t records = 0;
  DecoderCounts counts{};
  Error error{};
  Status read = readEveryValue(*table, *decoder, onDefect, &list, records, counts, error);
  std::free(decoder);
  int status = list.Total > 0 ? kExitDefects : kExitSuccess;
  // A failed read outranks any defects: the status becomes unreadable and no summary is written,
  // since the counts would cover only part of the table. Defect lines already in the buffer stay
  // there.
  if (read != Status::Ok) {
    error.Code = read;
    reportReadFailure(path, describeTable(*table).MemoPath, error);
    status = kExitUnreadable;
  } else if (!list.Json) {
    writeSummary(list, out);
  }
  freeColumns(list.Columns);
  closeSource(table);
  return status;
}

}  // namespace dbfread::exporter
