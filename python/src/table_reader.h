// One table read into column buffers for pandas: the column of each field
// chosen from the header alone, the records decoded in blocks without
// Python, and the defects kept as rows.
#ifndef DBFFRAME_TABLE_READER_H
#define DBFFRAME_TABLE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbfread/values.h"
#include "python/src/text_shape.h"

namespace dbfframe {

// What a column is built as; the Python side turns each into its dtype.
enum class Target : std::uint8_t {
  Deleted,     // bool: the record's deletion mark
  Text,        // object: str
  Bytes,       // object: bytes
  Int64,       // int64 values and a mask: N and F without decimals, width up to 20
  Int32,       // int32 values and a mask: I and +
  Float,       // float64, NaN for null: other N and F, Y, B and O
  Digits,      // object: the exact decimal digits, as str or Decimal
  Boolean,     // uint8 values and a mask: L
  DateTime64,  // int64 nanoseconds since 1970, NaT for null: D, T and @
  DateObject,  // object: date for D, datetime for T and @
};

// How numbers of digits and dates are given (read_dbf's decimals= and dates=).
enum class DigitsAs : std::uint8_t { Float, Decimal, Str };

struct ReaderOptions {
  const dbfread::ReadSource* Source = nullptr;  // the table's bytes, in place of Path
  std::string Path;                             // bytes as the system takes them
  std::string MemoPath;
  bool HasMemoPath = false;
  std::string Encoding;
  bool HasEncoding = false;
  bool KeepPadding = false;
  bool IncludeDeleted = false;
  DigitsAs Digits = DigitsAs::Float;
  bool DatesAsObjects = false;
  bool StopAtDefect = false;
  bool EveryWholeRecord = false;                  // RecordsFrom::File
  bool SkipMemos = false;                         // memo values null, their file unread
  std::size_t DefectRowLimit = 0;                 // defect rows kept; further ones only counted
  dbfread::InterruptCheck Interrupted = nullptr;  // asked between blocks and memos, and by
  void* InterruptContext = nullptr;               // the library (OpenOptions::Interrupted)
};

// Staged values of one object column for the current block: bytes one after
// another, each value's end, and whether it is null.
struct StagedObjects {
  std::string Bytes;
  std::vector<std::size_t> Ends;
  std::vector<std::int64_t> Numbers;  // dates: YYYYMMDD and the millisecond of the day
  std::vector<std::uint8_t> Null;
  std::vector<TextShape> Shapes;  // text: each value's code points and the widest
};

struct ColumnBuffer {
  Target Kind;
  int Field;                         // field index, or -1 for the deletion mark
  bool Timestamp;                    // DateObject: datetime, not date
  std::vector<std::int64_t> Int64s;  // Int64 and DateTime64
  std::vector<std::int32_t> Int32s;
  std::vector<double> Reals;
  std::vector<std::uint8_t> Flags;  // Boolean and Deleted values
  std::vector<std::uint8_t> Mask;   // Int64, Int32, Boolean: 1 where null
  StagedObjects Staged;
};

struct DefectRow {
  const char* Kind;
  std::uint64_t Record;
  std::int32_t Field;
  std::uint64_t Offset;
  bool InMemoFile;
  std::string Bytes;
};

struct DefectSink {
  std::vector<DefectRow> Rows;
  std::uint64_t Count = 0;
  std::size_t RowLimit = 0;
  bool OutOfMemory = false;
};

// How a call made without the GIL ended; none of them throws. SystemError:
// error() says why (EINTR when the interrupt check stopped it).
enum class ReadOutcome : std::uint8_t { Ok, SystemError, OutOfMemory };

class TableReader {
 public:
  // Takes the options to open with, with the GIL: copying them allocates.
  void setOptions(const ReaderOptions& options);
  // Opens the table; on SystemError `error` says why, with its Code the
  // library's status.
  ReadOutcome open(dbfread::Error& error);
  ~TableReader();

  const dbfread::Table& table() const { return *table_; }
  const std::vector<ColumnBuffer>& columns() const { return columns_; }
  std::vector<ColumnBuffer>& columns() { return columns_; }
  DefectSink& defects() { return defects_; }
  const dbfread::Error& error() const { return error_; }
  // A file read by positioned reads, which can go back to a record; a
  // stream reads on only.
  bool seekable() const { return seekable_; }

  // Counts the records left that are marked deleted, or those not marked.
  ReadOutcome countRecords(bool deleted, std::uint64_t& count);

  // The fields to read, in column order (nullptr: every field), before the
  // first read; each index lies within fieldCount.
  void chooseFields(const std::vector<int>* fields);

  // Makes record `number` (from 1) of the file the next to read: a file
  // goes straight to it, a stream reads on to it.
  ReadOutcome seek(std::uint64_t number);

  // Decodes up to `records` further records of the file into the buffers
  // (deleted ones dropped unless asked for): `consumed` says how many
  // records it took, `rows` how many rows it added; `end` is set after the
  // last record. Object columns are staged for the caller to turn into
  // objects before the next block.
  ReadOutcome readBlock(std::size_t records, std::size_t& consumed, std::size_t& rows, bool& end);

  // Passes over the next `rows` rows (records marked deleted count only when
  // they are read), decoding nothing; `consumed` says how many records it
  // took, `end` is set after the last record.
  ReadOutcome skipRows(std::uint64_t rows, std::uint64_t& consumed, bool& end);

  // What the values decoded so far counted of the text.
  dbfread::DecoderCounts decoderCounts() const { return dbfread::decoderCounts(*decoder_); }

  // Reads every value of every record, deleted ones too, memos to their
  // end, for the defects and the counts of an undeclared code page.
  ReadOutcome readEveryValue(std::uint64_t& records, dbfread::DecoderCounts& counts);

  // The next record of the file, deleted or not, and the values of every
  // field in `values` (fieldCount of them): Ok, End or SystemError. For
  // callers that build their own objects from the values.
  dbfread::Status nextValues(dbfread::Record& record, const dbfread::Value*& values);

  // The next record of the file, deleted or not, its values not decoded.
  dbfread::Status nextRecord(dbfread::Record& record) {
    return dbfread::nextRecord(*table_, record, error_);
  }
  // Notes the defect of a number that no double holds, for callers that
  // make their own objects from the values.
  void numberBeyondFloat(const dbfread::Record& record, int field);

  // The whole contents of a memo value of `record`'s field.
  bool readMemo(const dbfread::Record& record, int field, const dbfread::Value& value,
                std::string& contents);

  // Makes room in the numeric buffers for `rows` further rows.
  void reserve(std::size_t rows);

  // Empties every column buffer and the record numbers.
  void discardRows();

  // Record numbers of the rows read so far, kept while keepNumbers says so.
  std::vector<std::int64_t>& recordNumbers() { return numbers_; }
  void keepNumbers(bool keep) { keepNumbers_ = keep; }

  // True once a defect has been seen while stopping at the first.
  bool stopped() const { return options_.StopAtDefect && defects_.Count > 0; }

  void close();

 private:
  ReadOutcome readBlockOrThrow(std::size_t records, std::size_t& consumed, std::size_t& rows,
                               bool& end);
  ReadOutcome readRecord(const dbfread::Record& record);
  // Asks the interrupt check; true, with error() EINTR, when it stops the call.
  bool interrupted();
  void store(ColumnBuffer& column, const dbfread::Record& record, const dbfread::Value& value);
  bool appendMemo(ColumnBuffer& column, const dbfread::Record& record, const dbfread::Value& value);
  void valueDefect(const char* kind, const dbfread::Record& record, int field);

  ReaderOptions options_;
  std::unique_ptr<dbfread::Table> table_;
  std::unique_ptr<dbfread::Decoder> decoder_;
  bool open_ = false;
  bool seekable_ = false;
  bool everyField_ = false;
  std::vector<ColumnBuffer> columns_;
  std::vector<dbfread::Value> values_;
  std::vector<std::int64_t> numbers_;
  bool keepNumbers_ = true;
  DefectSink defects_;
  dbfread::Error error_{};
  std::uint64_t memoBytes_ = 0;  // of memos read since the last interrupt check
};

// The column of a field, from its description alone.
Target targetOfField(const dbfread::FieldDescription& field, DigitsAs digits, bool datesAsObjects);

// The DefectHandler that keeps rows in a DefectSink.
void keepDefect(void* sink, const dbfread::Defect& defect);

}  // namespace dbfframe

#endif
