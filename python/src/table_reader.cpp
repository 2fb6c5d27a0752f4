// The records of a table decoded into column buffers, field by field, with
// the values that a column's dtype cannot hold turned into nulls and defects.
#include "python/src/table_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "python/src/calendar.h"

namespace dbfframe {

namespace {

using dbfread::ValueType;

constexpr int kWidestInt64Field = 20;              // "-9223372036854775808"; wider ones are float64
constexpr std::size_t kDefectBytes = 64;           // as many as the library hands over
constexpr std::size_t kCountBlock = 1u << 16;      // records counted at once
constexpr std::size_t kInterruptBytes = 1u << 20;  // memo bytes read between two interrupt checks

// The kinds of the defects that the frame's dtypes add to the library's.
constexpr char kFractionInInteger[] = "fraction_in_integer";
constexpr char kBeyondInteger[] = "integer_beyond_dtype";
constexpr char kBeyondFloat[] = "number_beyond_float64";
constexpr char kBeyondDateTime64[] = "date_beyond_datetime64";

// The double nearest to exact decimal text of at most 15 significant digits
// and 22 fraction digits: the digits and the power of ten are both exact as
// doubles, so one division rounds correctly. False for any other text, which
// from_chars takes.
bool shortDecimal(std::string_view text, double& result) {
  constexpr int kMostDigits = 15;          // below 2^53 whatever they are
  constexpr int kMostFractionDigits = 22;  // 10^22 is the largest exact power of ten
  static constexpr double kPowers[kMostFractionDigits + 1] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // For "-12.50" the loop gathers digits = 1250 and fraction = 2, the division gives 1250 / 100 =
  // 12.5, and the sign is put back last.
  std::size_t at = 0;
  bool negative = !text.empty() && text[0] == '-';
  at += negative ? 1 : 0;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = -1;  // fraction digits so far, once the point is passed
  for (; at < text.size(); ++at) {
    char c = text[at];
    // A second point finds fraction at 0 or more, falls through to the digit test and makes the
    // function return false.
    if (c == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    // Leading zeros count as digits too, so a zero-padded number of 16 digits goes the slower way
    // even when its value is small. A plus sign, a blank or an exponent also ends here.
    if (c < '0' || c > '9' || ++count > kMostDigits) {
      return false;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    fraction += fraction >= 0 ? 1 : 0;
  }
  // Catches text without a digit, such as "", "-" or ".". `result` is left untouched whenever
  // false is returned.
  if (count == 0 || fraction > kMostFractionDigits) {
    return false;
  }
  // Without a point, fraction is still -1, and the divisor is 10^0.
  double value = static_cast<double>(digits) / kPowers[fraction > 0 ? fraction : 0];
  result = negative ? -value : value;
  return true;
}

// The integer that exact decimal text stands for, if it is one and fits;
// `fraction` is set when it has a fraction other than zeros.
bool integerOfDigits(std::string_view text, std::int64_t& result, bool& fraction) {
  fraction = false;
  std::size_t point = text.find('.');
  // Without a point, substr takes the whole text, because its length argument is then npos.
  // "12.00" leaves "12" and is accepted, while "12.5" sets `fraction` and is refused.
  std::string_view whole = text.substr(0, point);
  if (point != std::string_view::npos) {
    for (char c : text.substr(point + 1)) {
      if (c != '0') {
        fraction = true;
        return false;
      }
    }
  }
  // from_chars takes a leading minus but no plus or blanks, and reports a number beyond 64 bits as
  // a failure. The check on `end` refuses text with anything left after the digits.
  auto [end, failure] = std::from_chars(whole.data(), whole.data() + whole.size(), result);
  return failure == std::errc() && end == whole.data() + whole.size();
}

// False when exact decimal text stands for an integer that a double cannot
// hold: one of more than 53 bits whose nearest double is another integer.
// Text with a fraction or an exponent stands for no integer here.
bool integerFitsDouble(std::string_view text, double nearest) {
  constexpr std::size_t kExactDigits = 15;  // any 15 digits are below 2^53
  if (text.size() <= kExactDigits) {
    return true;  // the common case, told by the length alone
  }
  std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  std::size_t point = text.find('.');
  std::string_view whole =
      text.substr(start, point == std::string_view::npos ? point : point - start);
  if (point != std::string_view::npos) {
    for (char c : text.substr(point + 1)) {
      if (c != '0') {
        return true;
      }
    }
  }
  while (whole.size() > 1 && whole[0] == '0') {
    whole.remove_prefix(1);
  }
  if (whole.size() <= kExactDigits) {
    return true;
  }
  for (char c : whole) {
    if (c < '0' || c > '9') {
      return true;
    }
  }
  // A double of 16 digits or more is an integer, which %.0f prints exactly.
  char digits[400];
  int length = std::snprintf(digits, sizeof digits, "%.0f", nearest < 0 ? -nearest : nearest);
  return length > 0 && whole == std::string_view(digits, static_cast<std::size_t>(length));
}

}  // namespace

// Counts before it looks at the limit, so Count covers the defects whose rows are dropped, and
// stopped() works even with a limit of 0. A failed allocation becomes a flag in the sink, since an
// exception must not pass through the library's frames.
static void addDefect(DefectSink& sink, const char* kind, const dbfread::Defect& defect) {
  ++sink.Count;
  if (sink.Rows.size() >= sink.RowLimit) {
    return;
  }
  try {
    std::size_t count = defect.ByteCount < kDefectBytes ? defect.ByteCount : kDefectBytes;
    // The bytes are copied, but Kind is kept as a bare pointer, so the name passed in must outlive
    // the rows, as the constants above do.
    sink.Rows.push_back({kind, defect.Record, defect.Field, defect.Offset, defect.InMemoFile,
                         std::string(reinterpret_cast<const char*>(defect.Bytes), count)});
  } catch (const std::bad_alloc&) {
    sink.OutOfMemory = true;
  }
}

void keepDefect(void* context, const dbfread::Defect& defect) {
  // Called from the library, which is built without exceptions: nothing may
  // leave this function but a return.
  addDefect(*static_cast<DefectSink*>(context), dbfread::defectKindName(defect.Kind), defect);
}

Target targetOfField(const dbfread::FieldDescription& field, DigitsAs digits, bool datesAsObjects) {
  using dbfread::ColumnKind;
  switch (field.Kind) {
    case ColumnKind::Number:
      if (digits != DigitsAs::Float) {
        return Target::Digits;
      }
      return (field.Type == 'N' || field.Type == 'F') && field.Decimals == 0 &&
                     field.Width <= kWidestInt64Field
                 ? Target::Int64
                 : Target::Float;
    case ColumnKind::Integer:
      return Target::Int32;
    case ColumnKind::Real:
      return Target::Float;
    case ColumnKind::Logical:
      return Target::Boolean;
    case ColumnKind::Date:
    case ColumnKind::Timestamp:
      return datesAsObjects ? Target::DateObject : Target::DateTime64;
    case ColumnKind::Bytes:
      return Target::Bytes;
    case ColumnKind::Deleted:
      return Target::Deleted;
    case ColumnKind::Text:
    case ColumnKind::LongText:
      break;
  }
  return Target::Text;
}

namespace {

// The folders listed in the search for the files beside a table, kept for
// every later table of this process: a loop over the tables of a folder
// lists it once. The reader's threads take their turns in it.
dbfread::FolderListings processListings;

}  // namespace

void TableReader::setOptions(const ReaderOptions& options) {
  options_ = options;
  defects_.RowLimit = options.DefectRowLimit;
}

ReadOutcome TableReader::open(dbfread::Error& error) {
  const ReaderOptions& options = options_;
  table_.reset(new (std::nothrow) dbfread::Table);
  decoder_.reset(new (std::nothrow) dbfread::Decoder);  // made ready by resetDecoder
  if (!table_ || !decoder_) {
    return ReadOutcome::OutOfMemory;
  }
  dbfread::OpenOptions open{};
  open.MemoPath = options.HasMemoPath ? options.MemoPath.c_str() : nullptr;
  open.Encoding = options.HasEncoding ? options.Encoding.c_str() : nullptr;
  open.KeepPadding = options.KeepPadding;
  open.Records =
      options.EveryWholeRecord ? dbfread::RecordsFrom::File : dbfread::RecordsFrom::Header;
  open.OnDefect = keepDefect;
  open.DefectContext = &defects_;
  open.Listings = &processListings;
  open.Interrupted = options.Interrupted;
  open.InterruptContext = options.InterruptContext;
  dbfread::Status status = options.Source != nullptr
                               ? dbfread::openTableFrom(*table_, *options.Source, open, error)
                               : dbfread::openTable(*table_, options.Path.c_str(), open, error);
  error.Code = status;
  if (status != dbfread::Status::Ok) {
    return ReadOutcome::SystemError;
  }
  open_ = true;
  // A file's records are counted at open; a stream's only at its end.
  seekable_ = dbfread::describeTable(*table_).FileRecordCount >= 0;
  dbfread::resetDecoder(*decoder_, keepDefect, &defects_);
  try {
    values_.resize(static_cast<std::size_t>(dbfread::fieldCount(*table_)));
  } catch (const std::bad_alloc&) {
    close();
    return ReadOutcome::OutOfMemory;
  }
  return ReadOutcome::Ok;
}

bool TableReader::interrupted() {
  if (options_.Interrupted == nullptr || !options_.Interrupted(options_.InterruptContext)) {
    return false;
  }
  error_ = dbfread::Error{};
  error_.Code = dbfread::Status::SystemError;
  error_.SystemError = EINTR;
  return true;
}

// Rebuilds the columns from options_ and the open table, so open() must have succeeded. Earlier
// buffers are thrown away with their contents.
void TableReader::chooseFields(const std::vector<int>* chosen) {
  int fields = dbfread::fieldCount(*table_);
  std::vector<int> every;
  for (int f = 0; f < fields; ++f) {
    every.push_back(f);
  }
  const std::vector<int>& order = chosen != nullptr ? *chosen : every;
  // Every field in its order reads the whole record at once.
  everyField_ = order == every;
  columns_.clear();
  if (options_.IncludeDeleted) {
    // The -1 is never used as an index, because readRecord handles this kind before it looks up a
    // value.
    columns_.push_back(ColumnBuffer{Target::Deleted, -1, false, {}, {}, {}, {}, {}, {}});
  }
  for (int f : order) {
    const dbfread::FieldDescription& field = dbfread::describeField(*table_, f);
    Target kind = targetOfField(field, options_.Digits, options_.DatesAsObjects);
    columns_.push_back(ColumnBuffer{kind, f, field.Type != 'D', {}, {}, {}, {}, {}, {}});
  }
}

TableReader::~TableReader() { close(); }

void TableReader::close() {
  // The flag makes a second call harmless, such as the destructor's after an explicit close().
  if (open_) {
    dbfread::closeTable(*table_);
    open_ = false;
  }
}

void TableReader::discardRows() {
  numbers_.clear();
  for (ColumnBuffer& column : columns_) {
    column.Int64s.clear();
    column.Int32s.clear();
    column.Reals.clear();
    column.Flags.clear();
    column.Mask.clear();
    column.Staged.Bytes.clear();
    column.Staged.Ends.clear();
    column.Staged.Numbers.clear();
    column.Staged.Null.clear();
    column.Staged.Shapes.clear();
  }
}

// vector::reserve takes a total, so the current size is added: with 1000 rows held and 500 to
// come, it asks for 1500. Object columns are passed over, since their stage is emptied after each
// block.
void TableReader::reserve(std::size_t rows) {
  if (keepNumbers_) {
    numbers_.reserve(numbers_.size() + rows);
  }
  for (ColumnBuffer& column : columns_) {
    switch (column.Kind) {
      case Target::Int64:
      case Target::DateTime64:
        column.Int64s.reserve(column.Int64s.size() + rows);
        break;
      case Target::Int32:
        column.Int32s.reserve(column.Int32s.size() + rows);
        break;
      case Target::Float:
        column.Reals.reserve(column.Reals.size() + rows);
        break;
      case Target::Boolean:
      case Target::Deleted:
        column.Flags.reserve(column.Flags.size() + rows);
        break;
      default:
        break;
    }
    // Only these kinds carry a mask; Float and DateTime64 mark a null within the value itself, as
    // NaN and NaT.
    if (column.Kind == Target::Int64 || column.Kind == Target::Int32 ||
        column.Kind == Target::Boolean) {
      column.Mask.reserve(column.Mask.size() + rows);
    }
  }
}

ReadOutcome TableReader::countRecords(bool deleted, std::uint64_t& count) {
  count = 0;
  for (;;) {
    if (interrupted()) {
      return ReadOutcome::SystemError;
    }
    dbfread::RecordBlock block;
    dbfread::Status status = dbfread::nextRecords(*table_, kCountBlock, block, error_);
    if (status == dbfread::Status::End) {
      return ReadOutcome::Ok;
    }
    if (status != dbfread::Status::Ok) {
      return ReadOutcome::SystemError;
    }
    for (std::size_t i = 0; i < block.Count; ++i) {
      count += dbfread::blockRecord(*table_, block, i).Deleted == deleted ? 1 : 0;
    }
  }
}

// Every failure comes back as SystemError, with the details left in error_.
ReadOutcome TableReader::seek(std::uint64_t number) {
  dbfread::Status status = dbfread::seekRecord(*table_, number, error_);
  if (status == dbfread::Status::BadOption) {
    // Only a stream asked to go back refuses, and nothing here asks that.
    error_.SystemError = 0;
  }
  return status == dbfread::Status::Ok ? ReadOutcome::Ok : ReadOutcome::SystemError;
}

ReadOutcome TableReader::readEveryValue(std::uint64_t& records, dbfread::DecoderCounts& counts) {
  dbfread::Status status =
      dbfread::readEveryValue(*table_, *decoder_, keepDefect, &defects_, records, counts, error_);
  return status == dbfread::Status::Ok ? ReadOutcome::Ok : ReadOutcome::SystemError;
}

ReadOutcome TableReader::readBlock(std::size_t records, std::size_t& consumed, std::size_t& rows,
                                   bool& end) {
  // Called without the GIL: a failed allocation is a status, never an
  // exception that would pass the GIL's return.
  try {
    return readBlockOrThrow(records, consumed, rows, end);
  } catch (const std::bad_alloc&) {
    return ReadOutcome::OutOfMemory;
  }
}

ReadOutcome TableReader::readBlockOrThrow(std::size_t records, std::size_t& consumed,
                                          std::size_t& rows, bool& end) {
  memoBytes_ = 0;
  rows = 0;
  consumed = 0;
  end = false;
  while (records > 0 && !stopped()) {
    dbfread::RecordBlock block;
    dbfread::Status status = dbfread::nextRecords(*table_, records, block, error_);
    if (status == dbfread::Status::End) {
      end = true;
      return ReadOutcome::Ok;
    }
    if (status != dbfread::Status::Ok) {
      return ReadOutcome::SystemError;
    }
    records -= block.Count;
    for (std::size_t i = 0; i < block.Count && !stopped(); ++i) {
      dbfread::Record record = dbfread::blockRecord(*table_, block, i);
      ++consumed;
      if (record.Deleted && !options_.IncludeDeleted) {
        continue;
      }
      if (ReadOutcome outcome = readRecord(record); outcome != ReadOutcome::Ok) {
        return outcome;
      }
      if (keepNumbers_) {
        numbers_.push_back(static_cast<std::int64_t>(record.Number));
      }
      ++rows;
    }
  }
  return ReadOutcome::Ok;
}

ReadOutcome TableReader::skipRows(std::uint64_t rows, std::uint64_t& consumed, bool& end) {
  consumed = 0;
  end = false;
  std::uint64_t left = rows;
  // Each record gives at most one row: asking for as many records as rows
  // are left never takes one too many.
  while (left > 0) {
    if (interrupted()) {
      return ReadOutcome::SystemError;
    }
    std::size_t want = left < kCountBlock ? static_cast<std::size_t>(left) : kCountBlock;
    dbfread::RecordBlock block;
    dbfread::Status status = dbfread::nextRecords(*table_, want, block, error_);
    if (status == dbfread::Status::End) {
      end = true;
      return ReadOutcome::Ok;
    }
    if (status != dbfread::Status::Ok) {
      return ReadOutcome::SystemError;
    }
    consumed += block.Count;
    for (std::size_t i = 0; i < block.Count; ++i) {
      bool deleted = dbfread::blockRecord(*table_, block, i).Deleted;
      left -= deleted && !options_.IncludeDeleted ? 0 : 1;
    }
  }
  return ReadOutcome::Ok;
}

ReadOutcome TableReader::readRecord(const dbfread::Record& record) {
  if (everyField_) {
    if (dbfread::readValues(*table_, *decoder_, record, values_.data(), error_) !=
        dbfread::Status::Ok) {
      return ReadOutcome::SystemError;
    }
  }
  for (ColumnBuffer& column : columns_) {
    if (column.Kind == Target::Deleted) {
      column.Flags.push_back(record.Deleted ? 1 : 0);
      continue;
    }
    dbfread::Value& value = values_[static_cast<std::size_t>(column.Field)];
    if (!everyField_ && dbfread::readValue(*table_, *decoder_, record, column.Field, value,
                                           error_) != dbfread::Status::Ok) {
      return ReadOutcome::SystemError;
    }
    if (value.Type == ValueType::Memo) {
      if (options_.SkipMemos) {
        store(column, record, dbfread::Value{});
        continue;
      }
      if (!appendMemo(column, record, value)) {
        return ReadOutcome::SystemError;
      }
      continue;
    }
    store(column, record, value);
  }
  return ReadOutcome::Ok;
}

// Builds a defect like the library's own for a value that decoded well but does not fit its dtype.
// The kind travels as a separate name because the library's enumeration has none for these cases.
void TableReader::valueDefect(const char* kind, const dbfread::Record& record, int field) {
  const dbfread::FieldDescription& description = dbfread::describeField(*table_, field);
  dbfread::Defect defect{};
  defect.Record = record.Number;
  defect.Field = field;
  // Position of the field within the file: a record at 1000 with the field at 11 gives 1011.
  defect.Offset = record.Offset + description.Offset;
  defect.Bytes = record.Bytes + description.Offset;
  defect.ByteCount = description.Width;
  addDefect(defects_, kind, defect);
}

void TableReader::numberBeyondFloat(const dbfread::Record& record, int field) {
  valueDefect(kBeyondFloat, record, field);
}

void TableReader::store(ColumnBuffer& column, const dbfread::Record& record,
                        const dbfread::Value& value) {
  bool null = value.Type == ValueType::Null;
  switch (column.Kind) {
    case Target::Int64: {
      std::int64_t number = 0;
      bool fraction = false;
      if (value.Type == ValueType::Integer) {
        number = value.Integer;
      } else if (!null && !integerOfDigits(value.Text, number, fraction)) {
        valueDefect(fraction ? kFractionInInteger : kBeyondInteger, record, column.Field);
        null = true;
      }
      column.Int64s.push_back(null ? 0 : number);
      column.Mask.push_back(null ? 1 : 0);
      break;
    }
    case Target::Int32: {
      std::int64_t number = value.Type == ValueType::Integer ? value.Integer : 0;
      if (!null && (number < std::numeric_limits<std::int32_t>::min() ||
                    number > std::numeric_limits<std::int32_t>::max())) {
        valueDefect(kBeyondInteger, record, column.Field);
        null = true;
      }
      column.Int32s.push_back(null ? 0 : static_cast<std::int32_t>(number));
      column.Mask.push_back(null ? 1 : 0);
      break;
    }
    case Target::Float: {
      double real = std::numeric_limits<double>::quiet_NaN();
      if (value.Type == ValueType::Real) {
        real = value.Real;
      } else if (value.Type == ValueType::Integer) {
        real = static_cast<double>(value.Integer);
        // 2^63, the nearest double of the largest integers, is none of them.
        constexpr double kBeyondInt64 = 9223372036854775808.0;
        if (real >= kBeyondInt64 || static_cast<std::int64_t>(real) != value.Integer) {
          valueDefect(kBeyondInteger, record, column.Field);
          real = std::numeric_limits<double>::quiet_NaN();
        }
      } else if (value.Type == ValueType::Number) {
        // Correctly rounded from the exact digits, whatever the locale; a
        // number beyond a double's range either way (an exponent of 400) is
        // no double.
        // Text that shortDecimal takes has at most 15 digits, which a
        // double holds exactly: only the rest may be an integer it does not.
        const char* end = value.Text.data() + value.Text.size();
        if (!shortDecimal(value.Text, real)) {
          if (std::from_chars(value.Text.data(), end, real).ec != std::errc()) {
            valueDefect(kBeyondFloat, record, column.Field);
            real = std::numeric_limits<double>::quiet_NaN();
          } else if (!integerFitsDouble(value.Text, real)) {
            valueDefect(kBeyondInteger, record, column.Field);
            real = std::numeric_limits<double>::quiet_NaN();
          }
        }
      }
      column.Reals.push_back(real);
      break;
    }
    case Target::Boolean:
      column.Flags.push_back(!null && value.Logical ? 1 : 0);
      column.Mask.push_back(null ? 1 : 0);
      break;
    case Target::DateTime64: {
      std::int64_t nanoseconds = kNotATime;
      if (!null &&
          !nanosecondsOf(value.Calendar, value.Type == ValueType::Timestamp ? value.Millisecond : 0,
                         nanoseconds)) {
        valueDefect(kBeyondDateTime64, record, column.Field);
        nanoseconds = kNotATime;
      }
      column.Int64s.push_back(nanoseconds);
      break;
    }
    case Target::DateObject: {
      StagedObjects& staged = column.Staged;
      staged.Null.push_back(null ? 1 : 0);
      const dbfread::Date& date = value.Calendar;
      staged.Numbers.push_back(null ? 0 : packDate(date));
      staged.Numbers.push_back(value.Type == ValueType::Timestamp ? value.Millisecond : 0);
      break;
    }
    case Target::Text:
    case Target::Bytes:
    case Target::Digits: {
      StagedObjects& staged = column.Staged;
      if (!null) {
        staged.Bytes.append(value.Text.data(), value.Text.size());
      }
      staged.Ends.push_back(staged.Bytes.size());
      staged.Null.push_back(null ? 1 : 0);
      if (column.Kind == Target::Text) {
        staged.Shapes.push_back(null ? TextShape{0, 0} : measureText(value.Text));
      }
      break;
    }
    case Target::Deleted:
      break;
  }
}

// Appends to `contents` without clearing it, which appendMemo relies on; a caller that reuses one
// string for several memos must empty it in between.
bool TableReader::readMemo(const dbfread::Record& record, int field, const dbfread::Value& value,
                           std::string& contents) {
  dbfread::MemoCursor cursor = dbfread::beginMemo(value, record, field);
  std::string_view piece;
  dbfread::Status status;
  while ((status = dbfread::readMemoPiece(*table_, *decoder_, cursor, piece, error_)) ==
         dbfread::Status::Ok) {
    contents.append(piece.data(), piece.size());
  }
  // Only End means that the memo was read to its end. After any other status, `contents` keeps the
  // pieces read before the failure, and error_ tells why.
  return status == dbfread::Status::End;
}

bool TableReader::appendMemo(ColumnBuffer& column, const dbfread::Record& record,
                             const dbfread::Value& value) {
  // Between memos, once about a block's bytes were read, the reading may
  // be stopped.
  if (memoBytes_ >= kInterruptBytes) {
    memoBytes_ = 0;
    if (interrupted()) {
      return false;
    }
  }
  StagedObjects& staged = column.Staged;
  std::size_t start = staged.Bytes.size();
  bool read = readMemo(record, column.Field, value, staged.Bytes);
  // A dBASE III memo's length is known only once read.
  memoBytes_ += value.Memo.Terminated ? staged.Bytes.size() - start : value.Memo.Length;
  staged.Ends.push_back(staged.Bytes.size());
  staged.Null.push_back(0);
  if (column.Kind == Target::Text) {
    staged.Shapes.push_back(measureText(std::string_view(staged.Bytes).substr(start)));
  }
  return read;
}

// Goes past the column buffers and the chosen fields. `values` points into values_, which the next
// read overwrites, so callers must use or copy the values before that. Unless the status is Ok,
// they do not belong to a new record.
dbfread::Status TableReader::nextValues(dbfread::Record& record, const dbfread::Value*& values) {
  dbfread::Status status = dbfread::nextRecord(*table_, record, error_);
  if (status == dbfread::Status::Ok) {
    status = dbfread::readValues(*table_, *decoder_, record, values_.data(), error_);
  }
  values = values_.data();
  return status;
}

}  // namespace dbfframe
