// The reader behind read_dbf, read_info, check and DBF: a table's columns
// read block by block, the GIL released while the records are decoded, and
// its records one by one as Python values.
#ifndef DBFFRAME_FRAME_READER_H
#define DBFFRAME_FRAME_READER_H

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/src/file_source.h"
#include "python/src/python_objects.h"
#include "python/src/seekable_source.h"
#include "python/src/signal_watch.h"
#include "python/src/table_reader.h"

namespace dbfframe {

namespace py = pybind11;

// Every method that releases the GIL takes only plain arguments and keeps
// no Python object across the release (see gil.h).
class FrameReader {
 public:
  // Keeps what open() needs: the table at `systemPath` (bytes as the system
  // takes them), or read from `file`, a binary file object, when that is
  // not None; `path` names it in exceptions. memo (bytes) is the memo file
  // to open and memoName (str) names it, both None for the one found beside
  // the table; encoding (str) may be None; digits is "float", "decimal" or
  // "str". everyWholeRecord reads the records past a count too small,
  // skipMemos makes memo values null without reading them, and positioned
  // reads a file object that seeks by positioned reads, from where it stands.
  FrameReader(py::handle path, py::handle systemPath, py::handle file, py::handle memo,
              py::handle memoName, py::handle encoding, bool keepPadding, bool includeDeleted,
              const std::string& digits, bool datesAsObjects, bool stopAtDefect,
              bool keepEveryDefect, bool everyWholeRecord, bool skipMemos, bool positioned);

  // Opens the table. Raises OSError (the memo file's names it), NotATableError,
  // LookupError, MemoryError, or what the file object or a signal handler raised.
  void open();

  // The fields to read, by index and in column order, before the first read.
  void choose(const std::vector<int>& fields);

  // (name, target, type, width, decimals) of each column, in order.
  py::list columns() const;

  // The names of every field as the columns have them (the deletion mark
  // left out): for choosing fields by name.
  py::list fieldNames() const;

  // Passes over `count` records of the file, deleted ones included: a file
  // goes straight to the record after them.
  void skip(std::uint64_t count);

  // Passes over the next `count` rows: records marked deleted count only
  // when they are read.
  void skipRows(std::uint64_t count);

  // Up to `limit` further rows (None: every one), from at most
  // `recordLimit` records of the file (None: any number), as (rows, record
  // numbers or None, [(target, values, mask)...]); mask is None where the
  // target has none. The record numbers are kept when `numbers` asks for them.
  //
  // A chunk is taken only by commit(). The next read after a chunk that was
  // not (the read failed, or what was made of it) begins again where that
  // chunk began: a file goes back there; a stream that has passed it
  // refuses that read and every later one with a ValueError.
  py::tuple read(std::optional<std::uint64_t> limit, bool numbers,
                 std::optional<std::uint64_t> recordLimit);
  void commit() { chunkOpen_ = false; }

  // Up to `limit` further records of the file, those marked deleted or not
  // as `deleted` asks (None: both), as [(record number, deleted, [value,
  // ...], record bytes or None)...] of Python's plain types: the values
  // unless `values` is false (a list of None), the record's stored bytes
  // when `bytes` asks for them.
  py::list records(std::uint64_t limit, std::optional<bool> deleted, bool values, bool bytes);

  // The records of the file left to read, those marked deleted or not as
  // `deleted` asks; nothing is left to read after it.
  std::uint64_t countRecords(bool deleted);

  // The end was reached and taken; records of the file taken so far.
  bool atEnd() const { return end_ && !chunkOpen_; }
  std::uint64_t position() const { return chunkOpen_ ? chunkStart_ : position_; }

  // The defects seen since the last call: (count, [(kind, record, field
  // index, -1 for none or -2 for _NullFlags, offset, in memo file,
  // bytes)...]) with at most the rows kept.
  py::tuple takeDefects();

  // Reads every value of every record, deleted ones too, for the defects and
  // the counts of an undeclared code page; nothing is left to read after it.
  void scan();

  // Decodes every record left into the columns' dtypes, as read() would,
  // keeping nothing but the defects: check()'s reading. Nothing is left to
  // read after it.
  void scanRows();

  // read_info's dict, the table's own path left out.
  py::dict describe() const;

  // What the text decoded so far shows of a likely wrong code page, as a
  // sentence, or None.
  py::object notice() const;

  void close();

  const dbfread::Table& table() const { return reader_.table(); }

 private:
  void nameColumns();
  // Before a read: refuses it after a failure a stream cannot undo, and
  // goes back to the start of a chunk that was not taken.
  void startChunk();
  void discardChunk();
  [[noreturn]] void raiseFailed(ReadOutcome outcome, const dbfread::Error& error);
  [[noreturn]] void raiseRead(ReadOutcome outcome);
  py::object memoName() const;

  py::object path_;
  py::object memoName_;
  std::string systemPath_;
  std::string memoPath_;
  ReaderOptions options_;
  dbfread::ReadSource source_{};
  std::unique_ptr<FileSource> file_;          // a file object's reads, which outlive the table's
  std::unique_ptr<SeekableSource> seekable_;  // or its positioned reads
  SignalWatch watch_;
  TableReader reader_;
  bool includeDeleted_ = false;
  DigitsAs digits_ = DigitsAs::Float;
  std::vector<std::string> names_;       // of each column
  std::vector<std::string> fieldNames_;  // of each field
  std::string deletedName_;
  std::vector<ObjectColumn> objects_;
  std::size_t blockRecords_ = 0;
  std::uint64_t position_ = 0;
  bool end_ = false;
  // The chunk that read() began and commit() has not taken yet.
  bool chunkOpen_ = false;
  std::uint64_t chunkStart_ = 0;
  std::size_t chunkDefectRows_ = 0;  // the defects kept when it began
  std::uint64_t chunkDefects_ = 0;
  std::string refusal_;  // why every read is refused, once it is
  bool scannedEvery_ = false;
  std::uint64_t scanned_ = 0;
  dbfread::DecoderCounts counts_{};
  std::atomic<bool> busy_{false};
};

}  // namespace dbfframe

#endif
