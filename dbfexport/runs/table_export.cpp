// One table exported: opened, its columns named, its records formatted, the
// output completed or removed, its defects summed up.
#include "dbfexport/runs/table_export.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbfexport/exit_status.h"
#include "dbfexport/formats/json_text.h"
#include "dbfexport/formats/record_format.h"
#include "dbfexport/formats/text_grid.h"
#include "dbfexport/messages.h"
#include "dbfexport/output/file.h"
#include "dbfexport/output/folder_names.h"
#include "dbfexport/runs/chunk_pipeline.h"
#include "dbfexport/table/code_page_notice.h"
#include "dbfexport/table/shown_names.h"
#include "dbfexport/table/table_source.h"
#include "platform/output.h"

namespace dbfread::exporter {

namespace {

// Takes one table from opening to a finished output and an exit status. exportTable opens the
// source, refuses a table too wide for its loader, sets up the sink and has formatTable fill the
// buffer; then it flushes, picks the status, and commits or abandons the file by that status.
// formatTable builds the columns and names, hangs them on an ExportShape and runs the format's
// Begin, the records and its End. The shape only points at the names, keys and grid, so these must
// stay alive until End is done.
constexpr std::size_t kOutputBufferSize = 1u << 20;  // formatted bytes held before a write

// The SQL table's name: the option's, or the file's stem, as UTF-8.
char* tableNameOf(const char* path, const Options& options, std::size_t& length) {
  const char* name = options.TableName;
  std::size_t nameLength = name != nullptr ? std::strlen(name) : tableStem(path, name);
  // Three bytes are reserved for each input byte, and one more keeps the size above zero for an
  // empty name: a name of 8 bytes gets 25. The caller frees the result and must go by length, as
  // no terminator is added here.
  char* utf8 = static_cast<char*>(std::malloc(nameLength * 3 + 1));
  if (utf8 == nullptr) {
    outOfMemory();
  }
  length = namesAsUtf8(std::string_view(name, nameLength), utf8);
  return utf8;
}

// Every column's JSON key, escaped once into `text`.
std::string_view* jsonKeysOf(const ExportShape& shape, OutputBuffer& text) {
  std::size_t count = static_cast<std::size_t>(shape.ColumnCount);
  std::size_t* ends = static_cast<std::size_t*>(std::malloc(sizeof(std::size_t) * (count + 1)));
  std::string_view* keys =
      static_cast<std::string_view*>(std::malloc(sizeof(std::string_view) * (count + 1)));
  if (ends == nullptr || keys == nullptr) {
    outOfMemory();
  }
  initBuffer(text, kOutputBlockSize, nullptr);
  for (int c = 0; c < shape.ColumnCount; ++c) {
    appendJsonKey(shape, text, c);
    // Ends are kept as offsets because the text may move as it grows; the views are made only once
    // the last key is in.
    ends[c] = text.Size;
  }
  std::size_t start = 0;
  for (std::size_t c = 0; c < count; ++c) {
    // Ends of 5 and 12 give a first key of bytes 0 to 4 and a second of 7 bytes from offset 5.
    keys[c] = std::string_view(text.Data + start, ends[c] - start);
    start = ends[c];
  }
  std::free(ends);
  return keys;
}

}  // namespace

FormattedTable formatTable(Table& table, const char* path, const Options& options, int threads,
                           bool showProgress, OutputBuffer& out) {
  ColumnSet columns;
  if (!buildTableColumns(table, options.IncludeDeleted, columns)) {
    outOfMemory();
  }
  const LoaderLimits& limits = loaderLimits(*options.Format, options.Dialect);
  // A NameBytes of 0 means no limit; otherwise the column names are limited before the shape takes
  // them.
  if (limits.NameBytes != 0 && !limitColumnNames(columns, limits.NameBytes)) {
    outOfMemory();
  }
  std::size_t nameLength = 0;
  char* tableName = tableNameOf(path, options, nameLength);
  TextGrid grid;
  ExportShape shape;
  shape.Columns = columns.Columns;
  shape.ColumnCount = columns.Count;
  // With deleted records included, column 0 is not a field of the table, so field f is column f +
  // 1.
  shape.FirstField = options.IncludeDeleted ? 1 : 0;
  if (limits.NameBytes != 0) {
    nameLength = cutAtCharacter(std::string_view(tableName, nameLength), limits.NameBytes);
  }
  shape.TableName = std::string_view(tableName, nameLength);
  shape.Dialect = options.Dialect;
  shape.Crlf = options.Crlf;
  shape.Grid = &grid;
  OutputBuffer keyText;
  std::string_view* keys = nullptr;
  if (options.Format->EscapesKeysOnce) {
    keys = jsonKeysOf(shape, keyText);
    shape.JsonKeys = keys;
  }

  const RecordFormat& format = *options.Format->Writer;
  format.Begin(shape, out);
  Progress progress;
  const TableDescription& description = describeTable(table);
  // A negative FileRecordCount falls back on the header's count; the total only feeds the progress
  // display.
  std::int64_t total = description.FileRecordCount >= 0
                           ? description.FileRecordCount
                           : static_cast<std::int64_t>(description.HeaderRecordCount);
  startProgress(progress, showProgress, total);
  // A Sequential format gets one thread, however many were asked for.
  int jobs = options.Format->Sequential ? 1 : threads;
  RecordRun run{&table, &shape, &format, options.IncludeDeleted, options.Limit, jobs, &progress};
  FormattedTable formatted;
  formatted.Read = runRecords(run, out);
  endProgress(progress);
  // Output cut short by a failure gets no end: SQL without its COMMIT loads
  // nothing, and nothing looks complete.
  if (formatted.Read == Status::Ok) {
    format.End(shape, out);
  }
  formatted.Failure = run.Failure;
  formatted.Failure.Code = formatted.Read;
  formatted.ValueDefects = run.Defects;
  formatted.Exported = run.Exported;
  formatted.Texts = run.Texts;
  std::free(keys);
  freeBuffer(keyText);
  std::free(tableName);
  freeColumns(columns);
  return formatted;
}

int exportTable(const ExportRequest& request) {
  const Options& options = *request.Settings;
  std::uint64_t recordDefects = 0;
  Table* table = openSource(request.Table, options, countDefect, &recordDefects);
  if (table == nullptr) {
    return kExitUnreadable;
  }
  // Output that its loader would refuse (SQL of too many columns) is not
  // written at all.
  int columns = dbfread::fieldCount(*table) + (options.IncludeDeleted ? 1 : 0);
  const LoaderLimits& limits = loaderLimits(*options.Format, options.Dialect);
  // No output has been created yet, so a refusal leaves nothing to remove. The column added for
  // deleted records counts too: 255 fields then make 256 columns.
  if (limits.MostColumns != 0 && columns > limits.MostColumns) {
    char reason[kUsageMessageSize];
    std::snprintf(reason, sizeof reason,
                  "%d columns, more than the %d of a %s table; use --format=jsonl", columns,
                  limits.MostColumns, limits.Loader);
    reportTable(request.Table, reason);
    closeSource(table);
    return kExitOutputFailed;
  }
  if (describeTable(*table).MemoFileMissing && isStandardInputName(request.Table) &&
      !options.Quiet) {
    reportTable(request.Table, kPipedMemoNotice);
  }
  int status = kExitSuccess;
  OutputSink sink;
  OutputFile file;
  const char* outputName = request.Destination;
  if (request.Destination != nullptr) {
    if (!createOutputFile(file, request.Destination)) {
      status = kExitOutputFailed;
    }
    sink.File = file.File;
  } else {
    sink.File = platform::standardOutput();
    sink.EndsQuietlyOnBrokenPipe = true;
    outputName = "standard output";
  }

  if (status == kExitSuccess) {
    OutputBuffer out;
    initBuffer(out, kOutputBufferSize, &sink);
    FormattedTable formatted =
        formatTable(*table, request.Table, options, request.Threads, request.ShowProgress, out);
    // The last bytes may still sit in the buffer, so sink.Failed is not final before this flush.
    flushBuffer(out);
    freeBuffer(out);
    // recordDefects is filled through the pointer given to openSource, so the sum is taken only
    // after the records were read.
    std::uint64_t defects = recordDefects + formatted.ValueDefects;
    // One status is chosen: a read failure comes before a write failure, and both before defects,
    // which count only under Strict.
    if (formatted.Read != Status::Ok) {
      reportReadFailure(request.Table, describeTable(*table).MemoPath, formatted.Failure);
      status = kExitUnreadable;
    } else if (sink.Failed) {
      reportSystemError(outputName, "cannot be written", sink.Error);
      status = kExitOutputFailed;
    } else if (options.Strict && defects > 0) {
      status = kExitDefects;
    }
    if (defects > 0 && !options.Quiet) {
      reportDefectSummary(request.Table, defects);
    }
    char notice[kCodePageNoticeSize];
    // After a failed read the text counts are incomplete, so no advice is drawn from them.
    if (formatted.Read == Status::Ok && !options.Quiet &&
        codePageNotice(describeTable(*table), formatted.Texts, notice, sizeof notice)) {
      reportTable(request.Table, notice);
    }
  }
  // Any status but success drops the file, kExitDefects included; the kNoFile test passes over a
  // file that was never created.
  if (request.Destination != nullptr && file.File != platform::kNoFile) {
    if (status != kExitSuccess) {
      abandonOutputFile(file);
    } else if (!commitOutputFile(file)) {
      status = kExitOutputFailed;
    }
  }
  closeSource(table);
  return status;
}

}  // namespace dbfread::exporter
