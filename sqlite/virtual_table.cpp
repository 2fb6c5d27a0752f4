// The virtual table module `dbf`: a table file read where it lies, its
// fields as columns, the record number as the rowid, and hidden columns
// `_deleted` and `_defects`. Each cursor opens the table afresh, so that a
// statement reads the records the file holds when it starts.
#include "sqlite/virtual_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dbfread/columns.h"
#include "dbfread/values.h"
#include "sqlite/arguments.h"
#include "sqlite/results.h"

namespace dbfread::sqlite {

namespace {

constexpr char kModuleName[] = "dbf";
constexpr char kDeletedName[] = "_deleted";
constexpr char kDefectsName[] = "_defects";
constexpr int kHiddenColumns = 2;  // _deleted, _defects

// The plan xBestIndex chooses, in idxNum; the values of its bounds come in
// argv in this order.
constexpr int kPlanRowidEquals = 1;
constexpr int kPlanLowerBound = 2;
constexpr int kPlanLowerExclusive = 4;  // rowid > x rather than >= x
constexpr int kPlanUpperBound = 8;
constexpr int kPlanUpperExclusive = 16;  // rowid < x rather than <= x
constexpr int kPlanWholeRecords = 32;    // most fields are used: decode each record at once

constexpr int kColumnUsedBits = 64;  // colUsed's last bit stands for every later column
constexpr std::uint64_t kLastRecord = ~std::uint64_t{0};
// The share of the records that a range of bounds unknown when planning is
// guessed to hold.
constexpr double kRangeShare = 0.25;

// What a cursor checks of a field against the table's when it was declared.
struct FieldShape {
  char Type;
  std::uint16_t Width;
  std::uint8_t Decimals;
  std::uint32_t Offset;
  ColumnKind Kind;
};

struct DbfTable {
  sqlite3_vtab Base;  // first: SQLite sees this
  char* Storage;      // the arguments' texts
  ModuleArguments Arguments;
  ColumnSet Columns;  // the fields' columns, without the hidden ones
  FieldShape* Shapes;
  int FieldCount;
  int HiddenAt;  // the column of _deleted, then _defects: after the fields, or after _empty
  std::uint64_t RecordCount;  // when declared: the costs' measure
};

struct DbfCursor {
  sqlite3_vtab_cursor Base;  // first
  DbfTable* Owner;
  Table* Source;
  Decoder* Values;
  Value* Cells;
  unsigned char* Decoded;  // per field: Cells holds its value of the current record
  ResultBuffer Buffer;
  Record Current;
  std::uint64_t Next;  // the number of the record nextRecord gives next
  std::uint64_t Last;  // the last record number the scan may give
  bool AtEnd;
  bool WholeRecords;
  bool RecordDecoded;
  // Defects: those of the values read go to Seen; while `_defects` is worked
  // out for a record, to RecordDefects.
  std::uint64_t* DefectTarget;
  std::uint64_t Seen;
  std::uint64_t RecordDefects;
  std::uint64_t FlagDefectRecord;  // the record whose deletion flag was a defect, or 0
  bool DefectsCounted;
  std::uint64_t Read;  // records given
  std::uint64_t StructureDefects;
  Error Failure;  // the reader's last, kept here: a fresh one on each call costs its clearing
};

// The reader's state from SQLite's allocator, which aligns to 8 bytes only:
// placed at the next multiple of its alignment, the distance kept in the
// byte before it.
template <typename T>
T* allocateAligned() {
  static_assert(alignof(T) > 1 && alignof(T) <= 128, "the distance fits in a byte");
  auto* raw = static_cast<unsigned char*>(sqlite3_malloc64(sizeof(T) + alignof(T)));
  if (raw == nullptr) {
    return nullptr;
  }
  auto address = reinterpret_cast<std::uintptr_t>(raw);
  std::size_t distance = alignof(T) - address % alignof(T);
  raw[distance - 1] = static_cast<unsigned char>(distance);
  return reinterpret_cast<T*>(raw + distance);
}

template <typename T>
void freeAligned(T* object) {
  if (object != nullptr) {
    auto* bytes = reinterpret_cast<unsigned char*>(object);
    sqlite3_free(bytes - bytes[-1]);
  }
}

void countValueDefect(void* context, const Defect&) {
  auto* cursor = static_cast<DbfCursor*>(context);
  ++*cursor->DefectTarget;
}

void countRecordDefect(void* context, const Defect& defect) {
  auto* cursor = static_cast<DbfCursor*>(context);
  if (defect.Record == 0) {
    ++cursor->StructureDefects;
    return;
  }
  ++cursor->Seen;
  cursor->FlagDefectRecord = defect.Record;
}

OpenOptions openOptionsOf(const ModuleArguments& arguments) {
  OpenOptions options{};
  options.Encoding = arguments.Encoding;
  options.MemoPath = arguments.MemoPath;
  options.BinaryFieldsAsBytes = arguments.BinaryAsBytes;
  return options;
}

// An error of the table, its file named: "dbf: /data/T.DBF: No such file
// or directory", "dbf: /data/T.DBF: not a dBASE table: ...", "dbf:
// /data/T.DBF: memo file /data/N.DBT: Permission denied".
char* tableError(const ModuleArguments& arguments, Status status, const Error& error) {
  if (status == Status::NotATable) {
    return sqlite3_mprintf("%s: %s: not a dBASE table: %s", kModuleName, arguments.Path,
                           error.Message);
  }
  if (error.InMemoFile && arguments.MemoPath != nullptr) {
    return sqlite3_mprintf("%s: %s: memo file %s: %s", kModuleName, arguments.Path,
                           arguments.MemoPath, error.Message);
  }
  return sqlite3_mprintf("%s: %s: %s", kModuleName, arguments.Path, error.Message);
}

// Another name for a hidden column when a field has its name already.
void hiddenName(const ColumnSet& columns, const char* base, char* name, std::size_t size) {
  std::snprintf(name, size, "%s", base);
  for (int suffix = 2;; ++suffix) {
    bool taken = false;
    for (int c = 0; c < columns.Count && !taken; ++c) {
      const Column& column = columns.Columns[c];
      taken = column.Name.size() == std::strlen(name) &&
              sqlite3_strnicmp(column.Name.data(), name, static_cast<int>(column.Name.size())) == 0;
    }
    if (!taken) {
      return;
    }
    std::snprintf(name, size, "%s_%d", base, suffix);
  }
}

// CREATE TABLE x("NAME" TEXT, ..., "_deleted" BOOLEAN HIDDEN, "_defects" INTEGER HIDDEN).
char* declarationOf(const ColumnSet& columns) {
  sqlite3_str* text = sqlite3_str_new(nullptr);
  sqlite3_str_appendall(text, "CREATE TABLE x(");
  char name[kMaxColumnNameBytes + 1];
  for (int c = 0; c < columns.Count; ++c) {
    const Column& column = columns.Columns[c];
    std::size_t size =
        column.Name.size() < kMaxColumnNameBytes ? column.Name.size() : kMaxColumnNameBytes;
    std::memcpy(name, column.Name.data(), size);
    name[size] = '\0';
    char type[kSqlTypeSize];
    std::string_view sqlType = sqlTypeOf(column, SqlDialect::Sqlite, type);
    sqlite3_str_appendf(text, "\"%w\" %.*s, ", name, static_cast<int>(sqlType.size()),
                        sqlType.data());
  }
  if (columns.Count == 0) {
    // SQLite has no table of no columns: dbfexport's SQL makes one of a null.
    sqlite3_str_appendall(text, "\"_empty\" INTEGER, ");
  }
  hiddenName(columns, kDeletedName, name, sizeof name);
  sqlite3_str_appendf(text, "\"%w\" BOOLEAN HIDDEN, ", name);
  hiddenName(columns, kDefectsName, name, sizeof name);
  sqlite3_str_appendf(text, "\"%w\" INTEGER HIDDEN)", name);
  return sqlite3_str_finish(text);
}

void freeTable(DbfTable* table) {
  if (table == nullptr) {
    return;
  }
  freeColumns(table->Columns);
  sqlite3_free(table->Shapes);
  sqlite3_free(table->Storage);
  sqlite3_free(table);
}

// Opens the table of `arguments` into `source` and checks its fields against
// `expected` (when given); an error message from sqlite3_mprintf otherwise.
char* openSource(Table& source, const ModuleArguments& arguments, const DbfTable* expected,
                 DefectHandler onDefect, void* context) {
  OpenOptions options = openOptionsOf(arguments);
  options.OnDefect = onDefect;
  options.DefectContext = context;
  Error error{};
  Status status = openTable(source, arguments.Path, options, error);
  if (status != Status::Ok) {
    return tableError(arguments, status, error);
  }
  if (expected == nullptr) {
    return nullptr;
  }
  bool same = fieldCount(source) == expected->FieldCount;
  for (int f = 0; same && f < expected->FieldCount; ++f) {
    const FieldDescription& field = describeField(source, f);
    const FieldShape& shape = expected->Shapes[f];
    same = field.Type == shape.Type && field.Width == shape.Width &&
           field.Decimals == shape.Decimals && field.Offset == shape.Offset &&
           field.Kind == shape.Kind;
  }
  if (!same) {
    closeTable(source);
    return sqlite3_mprintf(
        "%s: %s: its fields have changed since the virtual table was created: drop the "
        "table and create it again",
        kModuleName, arguments.Path);
  }
  return nullptr;
}

int connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** result,
            char** message) {
  // argv: the module's name, the database's, the table's, then its arguments.
  int count = argc > 3 ? argc - 3 : 0;
  const char* const* given = argv + 3;
  auto* table = static_cast<DbfTable*>(sqlite3_malloc64(sizeof(DbfTable)));
  if (table == nullptr) {
    return SQLITE_NOMEM;
  }
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  table->Storage = static_cast<char*>(sqlite3_malloc64(argumentStorageSize(count, given) + 1));
  if (table->Storage == nullptr) {
    freeTable(table);
    return SQLITE_NOMEM;
  }
  char reason[kArgumentMessageSize];
  if (!parseArguments(count, given, table->Storage, table->Arguments, reason)) {
    *message = sqlite3_mprintf("%s: %s", kModuleName, reason);
    freeTable(table);
    return SQLITE_ERROR;
  }
  const ModuleArguments& arguments = table->Arguments;
  if (arguments.Encoding != nullptr && !knowsEncoding(arguments.Encoding)) {
    *message = sqlite3_mprintf("%s: %s: unknown encoding '%s'", kModuleName, arguments.Path,
                               arguments.Encoding);
    freeTable(table);
    return SQLITE_ERROR;
  }
  auto* source = allocateAligned<Table>();
  if (source == nullptr) {
    freeTable(table);
    return SQLITE_NOMEM;
  }
  char* failure = openSource(*source, arguments, nullptr, nullptr, nullptr);
  if (failure != nullptr) {
    *message = failure;
    freeAligned(source);
    freeTable(table);
    return SQLITE_ERROR;
  }
  int fields = fieldCount(*source);
  int most = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
  int rc = SQLITE_OK;
  if (fields + kHiddenColumns > most) {
    *message = sqlite3_mprintf(
        "%s: %s: %d fields and %d hidden columns, more than the %d of an "
        "SQLite table",
        kModuleName, arguments.Path, fields, kHiddenColumns, most);
    rc = SQLITE_ERROR;
  }
  table->FieldCount = fields;
  table->HiddenAt = fields > 0 ? fields : 1;
  table->Shapes = static_cast<FieldShape*>(
      sqlite3_malloc64(sizeof(FieldShape) * static_cast<std::size_t>(fields > 0 ? fields : 1)));
  if (rc == SQLITE_OK &&
      (table->Shapes == nullptr || !buildTableColumns(*source, false, table->Columns))) {
    rc = SQLITE_NOMEM;
  }
  if (rc == SQLITE_OK) {
    for (int f = 0; f < fields; ++f) {
      const FieldDescription& field = describeField(*source, f);
      table->Shapes[f] =
          FieldShape{field.Type, field.Width, field.Decimals, field.Offset, field.Kind};
    }
    const TableDescription& description = describeTable(*source);
    std::uint64_t count = description.HeaderRecordCount;
    if (description.FileRecordCount >= 0 &&
        static_cast<std::uint64_t>(description.FileRecordCount) < count) {
      count = static_cast<std::uint64_t>(description.FileRecordCount);
    }
    table->RecordCount = count;
  }
  closeTable(*source);
  freeAligned(source);
  if (rc == SQLITE_OK) {
    char* declaration = declarationOf(table->Columns);
    rc = declaration != nullptr ? sqlite3_declare_vtab(db, declaration) : SQLITE_NOMEM;
    if (rc != SQLITE_OK && rc != SQLITE_NOMEM) {
      *message = sqlite3_mprintf("%s: %s: %s", kModuleName, arguments.Path, sqlite3_errmsg(db));
    }
    sqlite3_free(declaration);
  }
  if (rc != SQLITE_OK) {
    freeTable(table);
    return rc;
  }
  // The table reads files: never from a trigger or a view that a database
  // file brings along.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  *result = &table->Base;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* base) {
  freeTable(reinterpret_cast<DbfTable*>(base));
  return SQLITE_OK;
}

bool isUsable(const sqlite3_index_info::sqlite3_index_constraint& constraint) {
  return constraint.usable && constraint.iColumn < 0;
}

// The rowid a constraint's right-hand side fixes, when SQLite knows it now.
bool knownBound(sqlite3_index_info* info, int index, double& bound) {
  if (sqlite3_libversion_number() < 3038000) {
    return false;
  }
  sqlite3_value* value = nullptr;
  if (sqlite3_vtab_rhs_value(info, index, &value) != SQLITE_OK || value == nullptr) {
    return false;
  }
  int type = sqlite3_value_numeric_type(value);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
    return false;
  }
  bound = sqlite3_value_double(value);
  return true;
}

// Takes constraint `index` as the plan's bound of `bit` (and `exclusive`
// when its operator is `exclusiveOperator`), its value the argument
// `argument`; narrows `limit` to it when SQLite knows it now, else clears
// `known`. Returns the plan's bits.
int useBound(sqlite3_index_info* info, int index, int exclusiveOperator, int bit, int exclusive,
             int argument, bool& known, double& limit) {
  info->aConstraintUsage[index].argvIndex = argument;
  double bound;
  known = knownBound(info, index, bound) && known;
  bool lower = bit == kPlanLowerBound;
  if (known && (lower ? bound > limit : bound < limit)) {
    limit = bound;
  }
  return bit | (info->aConstraint[index].op == exclusiveOperator ? exclusive : 0);
}

int bestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
  auto* table = reinterpret_cast<DbfTable*>(base);
  int equals = -1;
  int lower = -1;
  int upper = -1;
  for (int c = 0; c < info->nConstraint; ++c) {
    const auto& constraint = info->aConstraint[c];
    if (!isUsable(constraint)) {
      continue;
    }
    switch (constraint.op) {
      case SQLITE_INDEX_CONSTRAINT_EQ:
        equals = equals < 0 ? c : equals;
        break;
      case SQLITE_INDEX_CONSTRAINT_GT:
      case SQLITE_INDEX_CONSTRAINT_GE:
        lower = lower < 0 ? c : lower;
        break;
      case SQLITE_INDEX_CONSTRAINT_LT:
      case SQLITE_INDEX_CONSTRAINT_LE:
        upper = upper < 0 ? c : upper;
        break;
      default:
        break;
    }
  }
  double records = static_cast<double>(table->RecordCount);
  int plan = 0;
  int argument = 0;
  // SQLite checks each constraint again (omit stays 0): the bounds only
  // narrow the records read.
  if (equals >= 0) {
    plan |= kPlanRowidEquals;
    info->aConstraintUsage[equals].argvIndex = ++argument;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
  } else {
    double low = 1;
    double high = records;
    bool known = true;
    if (lower >= 0) {
      plan |= useBound(info, lower, SQLITE_INDEX_CONSTRAINT_GT, kPlanLowerBound,
                       kPlanLowerExclusive, ++argument, known, low);
    }
    if (upper >= 0) {
      plan |= useBound(info, upper, SQLITE_INDEX_CONSTRAINT_LT, kPlanUpperBound,
                       kPlanUpperExclusive, ++argument, known, high);
    }
    double rows = records;
    if (lower >= 0 || upper >= 0) {
      rows = known ? (high >= low ? high - low + 1 : 0) : records * kRangeShare;
    }
    info->estimatedRows = static_cast<sqlite3_int64>(rows) + 1;
    info->estimatedCost = rows + 1;
  }
  // Scans go in rowid order.
  if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn < 0 && !info->aOrderBy[0].desc) {
    info->orderByConsumed = 1;
  }
  // Whole records are decoded at once when most of the fields are used.
  int used = 0;
  for (int c = 0; c < table->FieldCount; ++c) {
    int bit = c < kColumnUsedBits - 1 ? c : kColumnUsedBits - 1;
    used += (info->colUsed >> bit & 1) != 0 ? 1 : 0;
  }
  if (used * 2 > table->FieldCount) {
    plan |= kPlanWholeRecords;
  }
  info->idxNum = plan;
  return SQLITE_OK;
}

void freeCursor(DbfCursor* cursor) {
  if (cursor->Source != nullptr) {
    closeTable(*cursor->Source);
  }
  freeResultBuffer(cursor->Buffer);
  freeAligned(cursor->Source);
  freeAligned(cursor->Values);
  sqlite3_free(cursor->Cells);
  sqlite3_free(cursor->Decoded);
  sqlite3_free(cursor);
}

int open(sqlite3_vtab* base, sqlite3_vtab_cursor** result) {
  auto* table = reinterpret_cast<DbfTable*>(base);
  auto* cursor = static_cast<DbfCursor*>(sqlite3_malloc64(sizeof(DbfCursor)));
  if (cursor == nullptr) {
    return SQLITE_NOMEM;
  }
  std::memset(static_cast<void*>(cursor), 0, sizeof *cursor);
  cursor->Owner = table;
  cursor->DefectTarget = &cursor->Seen;
  std::size_t fields = static_cast<std::size_t>(table->FieldCount > 0 ? table->FieldCount : 1);
  cursor->Source = allocateAligned<Table>();
  cursor->Values = allocateAligned<Decoder>();
  cursor->Cells = static_cast<Value*>(sqlite3_malloc64(sizeof(Value) * fields));
  cursor->Decoded = static_cast<unsigned char*>(sqlite3_malloc64(fields));
  if (cursor->Source == nullptr || cursor->Values == nullptr || cursor->Cells == nullptr ||
      cursor->Decoded == nullptr) {
    freeAligned(cursor->Source);
    cursor->Source = nullptr;
    freeCursor(cursor);
    return SQLITE_NOMEM;
  }
  char* failure = openSource(*cursor->Source, table->Arguments, table, countRecordDefect, cursor);
  if (failure != nullptr) {
    sqlite3_free(base->zErrMsg);
    base->zErrMsg = failure;
    freeAligned(cursor->Source);
    cursor->Source = nullptr;
    freeCursor(cursor);
    return SQLITE_ERROR;
  }
  resetDecoder(*cursor->Values, countValueDefect, cursor);
  cursor->AtEnd = true;
  *result = &cursor->Base;
  return SQLITE_OK;
}

// One line in SQLite's log for what a cursor read with defects, or with
// text that its code page seems not to fit.
void logReading(const DbfCursor& cursor) {
  const char* path = cursor.Owner->Arguments.Path;
  std::uint64_t defects = cursor.Seen + cursor.StructureDefects;
  CodePageAdvice advice =
      codePageAdvice(describeTable(*cursor.Source), decoderCounts(*cursor.Values));
  char note[kErrorMessageSize] = "";
  auto values = static_cast<unsigned long long>(advice.Values);
  if (advice.Kind == CodePageAdviceKind::NameThePage) {
    std::snprintf(note, sizeof note,
                  "%s%llu text value%s not UTF-8 and read as cp437, since the table declares no "
                  "code page: name its page, such as encoding=%s (Windows) or encoding=%s (DOS)",
                  defects > 0 ? "; " : "", values, values == 1 ? " is" : "s are",
                  advice.Suggested[0], advice.Suggested[1]);
  } else if (advice.Kind == CodePageAdviceKind::ReadAsUtf8) {
    std::snprintf(note, sizeof note,
                  "%sthe table declares %s, but its %llu non-ASCII text value%s valid UTF-8: if "
                  "it was written in UTF-8, read it with encoding=%s",
                  defects > 0 ? "; " : "", advice.Declared, values,
                  values == 1 ? " is" : "s are all", advice.Suggested[0]);
  }
  if (defects == 0 && note[0] == '\0') {
    return;
  }
  char counted[128] = "";
  if (defects > 0) {
    std::snprintf(counted, sizeof counted,
                  "%llu defect%s in %llu record%s read (defective values are NULL; the hidden "
                  "column _defects counts each record's)",
                  static_cast<unsigned long long>(defects), defects == 1 ? "" : "s",
                  static_cast<unsigned long long>(cursor.Read), cursor.Read == 1 ? "" : "s");
  }
  sqlite3_log(SQLITE_WARNING, "%s: %s: %s%s", kModuleName, path, counted, note);
}

int close(sqlite3_vtab_cursor* base) {
  auto* cursor = reinterpret_cast<DbfCursor*>(base);
  logReading(*cursor);
  freeCursor(cursor);
  return SQLITE_OK;
}

bool wanted(const DbfCursor& cursor, const Record& record) {
  switch (cursor.Owner->Arguments.Deleted) {
    case DeletedRecords::Skip:
      return !record.Deleted;
    case DeletedRecords::Only:
      return record.Deleted;
    case DeletedRecords::Include:
      return true;
  }
  return true;
}

// Ends the scan with `message` (from sqlite3_mprintf) as the table's error.
int scanFailed(DbfCursor* cursor, char* message) {
  cursor->AtEnd = true;
  sqlite3_free(cursor->Owner->Base.zErrMsg);
  cursor->Owner->Base.zErrMsg = message;
  return SQLITE_ERROR;
}

int advance(DbfCursor* cursor) {
  Error& error = cursor->Failure;
  for (;;) {
    // No record past the last is read: a stream stays where the next lookup
    // of a join may go on from.
    if (cursor->Next > cursor->Last) {
      cursor->AtEnd = true;
      return SQLITE_OK;
    }
    Status status = nextRecord(*cursor->Source, cursor->Current, error);
    if (status == Status::End) {
      cursor->AtEnd = true;
      return SQLITE_OK;
    }
    if (status != Status::Ok) {
      return scanFailed(cursor, tableError(cursor->Owner->Arguments, status, error));
    }
    cursor->Next = cursor->Current.Number + 1;
    if (wanted(*cursor, cursor->Current)) {
      break;
    }
  }
  ++cursor->Read;
  cursor->RecordDecoded = false;
  cursor->DefectsCounted = false;
  std::memset(cursor->Decoded, 0, static_cast<std::size_t>(cursor->Owner->FieldCount));
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) { return advance(reinterpret_cast<DbfCursor*>(base)); }

// A rowid bound as a record number: the least one above (or at) `value`
// for a lower bound, the greatest below (or at) it for an upper one; false
// when no record can meet it.
bool recordBound(sqlite3_value* value, bool lower, bool exclusive, std::uint64_t& number) {
  int type = sqlite3_value_numeric_type(value);
  double limit = static_cast<double>(kLastRecord);
  if (type == SQLITE_INTEGER) {
    sqlite3_int64 integer = sqlite3_value_int64(value);
    if (lower) {
      number = integer < 0 ? 1 : static_cast<std::uint64_t>(integer) + (exclusive ? 1 : 0);
      number = number == 0 ? 1 : number;
      return true;
    }
    if (integer < (exclusive ? 2 : 1)) {
      return false;
    }
    number = static_cast<std::uint64_t>(integer) - (exclusive ? 1 : 0);
    return true;
  }
  if (type == SQLITE_FLOAT) {
    double real = sqlite3_value_double(value);
    if (real != real) {
      return false;
    }
    if (lower) {
      double first = real < 1 ? 1 : real;
      if (first >= limit) {
        return false;
      }
      auto whole = static_cast<std::uint64_t>(first);
      bool past =
          static_cast<double>(whole) < first || (exclusive && static_cast<double>(whole) == real);
      number = whole + (past ? 1 : 0);
      return true;
    }
    if (real < 1) {
      return false;
    }
    auto whole = real >= limit ? kLastRecord : static_cast<std::uint64_t>(real);
    if (exclusive && static_cast<double>(whole) == real) {
      --whole;
    }
    number = whole;
    return whole >= 1;
  }
  // NULL compares as nothing; a text or a BLOB is greater than every number.
  if (type == SQLITE_NULL || lower) {
    return false;
  }
  number = kLastRecord;
  return true;
}

int filter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<DbfCursor*>(base);
  std::uint64_t first = 1;
  std::uint64_t last = kLastRecord;
  bool possible = true;
  int argument = 0;
  if ((plan & kPlanRowidEquals) != 0 && argument < argc) {
    sqlite3_value* value = argv[argument++];
    possible = recordBound(value, true, false, first) && recordBound(value, false, false, last);
  }
  if ((plan & kPlanLowerBound) != 0 && argument < argc) {
    std::uint64_t bound;
    possible =
        recordBound(argv[argument++], true, (plan & kPlanLowerExclusive) != 0, bound) && possible;
    first = possible && bound > first ? bound : first;
  }
  if ((plan & kPlanUpperBound) != 0 && argument < argc) {
    std::uint64_t bound;
    possible =
        recordBound(argv[argument++], false, (plan & kPlanUpperExclusive) != 0, bound) && possible;
    last = possible && bound < last ? bound : last;
  }
  cursor->WholeRecords = (plan & kPlanWholeRecords) != 0;
  cursor->Last = last;
  if (!possible || first > last) {
    cursor->AtEnd = true;
    return SQLITE_OK;
  }
  cursor->AtEnd = false;
  Error& error = cursor->Failure;
  Status status = seekRecord(*cursor->Source, first, error);
  if (status == Status::BadOption) {
    // A stream (a compressed table) goes forward only: it is read again
    // from its start for a record before the last one read.
    closeTable(*cursor->Source);
    cursor->StructureDefects = 0;
    char* failure = openSource(*cursor->Source, cursor->Owner->Arguments, cursor->Owner,
                               countRecordDefect, cursor);
    if (failure != nullptr) {
      return scanFailed(cursor, failure);
    }
    status = seekRecord(*cursor->Source, first, error);
  }
  if (status != Status::Ok) {
    return scanFailed(cursor, tableError(cursor->Owner->Arguments, status, error));
  }
  cursor->Next = first;
  return advance(cursor);
}

int atEnd(sqlite3_vtab_cursor* base) { return reinterpret_cast<DbfCursor*>(base)->AtEnd ? 1 : 0; }

int readFailed(DbfCursor* cursor, sqlite3_context* context, const Error& error) {
  char* failure = tableError(cursor->Owner->Arguments, Status::SystemError, error);
  sqlite3_result_error(context, failure != nullptr ? failure : error.Message, -1);
  sqlite3_free(failure);
  return SQLITE_ERROR;
}

// Reads the value of `field` into the cursor's cells, or the whole record's.
bool decode(DbfCursor* cursor, int field, Error& error) {
  if (cursor->Decoded[field] != 0) {
    return true;
  }
  Status status;
  int fields = cursor->Owner->FieldCount;
  if (cursor->WholeRecords && !cursor->RecordDecoded) {
    status = readValues(*cursor->Source, *cursor->Values, cursor->Current, cursor->Cells, error);
    cursor->RecordDecoded = true;
    std::memset(cursor->Decoded, 1, static_cast<std::size_t>(fields));
  } else {
    status = readValue(*cursor->Source, *cursor->Values, cursor->Current, field,
                       cursor->Cells[field], error);
    cursor->Decoded[field] = 1;
  }
  return status == Status::Ok;
}

// The defects of the current record: its deletion flag, every value and
// every memo read to its end, each once.
bool countRecordDefects(DbfCursor* cursor, Error& error) {
  if (cursor->DefectsCounted) {
    return true;
  }
  const Table& source = *cursor->Source;
  int fields = cursor->Owner->FieldCount;
  cursor->RecordDefects = cursor->FlagDefectRecord == cursor->Current.Number ? 1 : 0;
  cursor->DefectTarget = &cursor->RecordDefects;
  Status status = readValues(source, *cursor->Values, cursor->Current, cursor->Cells, error);
  std::memset(cursor->Decoded, 1, static_cast<std::size_t>(fields));
  cursor->RecordDecoded = true;
  for (int f = 0; f < fields && status == Status::Ok; ++f) {
    if (cursor->Cells[f].Type != ValueType::Memo) {
      continue;
    }
    MemoCursor memo = beginMemo(cursor->Cells[f], cursor->Current, f);
    std::string_view piece;
    while ((status = readMemoPiece(source, *cursor->Values, memo, piece, error)) == Status::Ok) {
    }
    status = status == Status::End ? Status::Ok : status;
  }
  cursor->DefectTarget = &cursor->Seen;
  cursor->DefectsCounted = status == Status::Ok;
  return cursor->DefectsCounted;
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
  auto* cursor = reinterpret_cast<DbfCursor*>(base);
  const DbfTable& table = *cursor->Owner;
  Error& error = cursor->Failure;
  if (index == table.HiddenAt) {
    sqlite3_result_int(context, cursor->Current.Deleted ? 1 : 0);
    return SQLITE_OK;
  }
  if (index == table.HiddenAt + 1) {
    if (!countRecordDefects(cursor, error)) {
      return readFailed(cursor, context, error);
    }
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(cursor->RecordDefects));
    return SQLITE_OK;
  }
  if (index < 0 || index >= table.FieldCount) {
    sqlite3_result_null(context);  // _empty
    return SQLITE_OK;
  }
  if (!decode(cursor, index, error) ||
      !giveValue(context, table.Columns.Columns[index], cursor->Cells[index], *cursor->Source,
                 *cursor->Values, cursor->Current, index, cursor->Buffer, error)) {
    return readFailed(cursor, context, error);
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* result) {
  *result = static_cast<sqlite3_int64>(reinterpret_cast<DbfCursor*>(base)->Current.Number);
  return SQLITE_OK;
}

// The module never writes a table: every INSERT, UPDATE and DELETE is refused.
int update(sqlite3_vtab* base, int, sqlite3_value**, sqlite3_int64*) {
  auto* table = reinterpret_cast<DbfTable*>(base);
  sqlite3_free(base->zErrMsg);
  base->zErrMsg =
      sqlite3_mprintf("%s: %s: the table is read-only: this module never writes a table",
                      kModuleName, table->Arguments.Path);
  return SQLITE_READONLY;
}

int rename(sqlite3_vtab*, const char*) { return SQLITE_OK; }

const sqlite3_module kModule = {
    /* iVersion */ 0,
    /* xCreate */ connect,
    /* xConnect */ connect,
    /* xBestIndex */ bestIndex,
    /* xDisconnect */ disconnect,
    /* xDestroy */ disconnect,
    /* xOpen */ open,
    /* xClose */ close,
    /* xFilter */ filter,
    /* xNext */ next,
    /* xEof */ atEnd,
    /* xColumn */ column,
    /* xRowid */ rowid,
    /* xUpdate */ update,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ rename,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

int registerModule(sqlite3* db) {
  return sqlite3_create_module_v2(db, kModuleName, &kModule, nullptr, nullptr);
}

}  // namespace dbfread::sqlite
