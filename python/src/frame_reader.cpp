// The reader behind the module's Python code: the table opened, its
// columns chosen, the blocks of records decoded without the GIL and turned
// into numpy arrays and Python objects with it.
#include "python/src/frame_reader.h"

#include <pybind11/numpy.h>

#include <cinttypes>
#include <cstdio>
#include <new>

#include "dbfread/columns.h"
#include "python/src/errors.h"
#include "python/src/gil.h"
#include "python/src/table_dict.h"

namespace dbfframe {

namespace {

// Reads a dBASE table forward for Python, from a path or a file object, and hands its records over
// as numpy arrays, lists of objects or plain rows. The constructor gathers the options; open()
// must succeed before anything is read. read() and scanRows() work in blocks, decoded without the
// GIL, while Python objects are made and exceptions raised with it. position_ and end_ say where
// the table stands, and a chunk's start and defect counts are marked so that one not committed can
// be dropped and read again. Failures go through raiseFailed, which puts an exception raised by
// Python before the reader's own error.
constexpr std::size_t kBlockBytes = 1u << 20;  // records decoded between two holds of the GIL
constexpr std::size_t kFewestBlockRecords = 256;
constexpr std::size_t kDefectRowLimit = 10000;  // rows kept for a frame; check() keeps all

// The name tells the Python side how to treat a column's payload. Date objects have two names, by
// Timestamp, although payload handles both alike.
const char* targetName(const ColumnBuffer& column) {
  switch (column.Kind) {
    case Target::Deleted:
      return "deleted";
    case Target::Bytes:
      return "bytes";
    case Target::Int64:
      return "int64";
    case Target::Int32:
      return "int32";
    case Target::Float:
      return "float";
    case Target::Digits:
      return "digits";
    case Target::Boolean:
      return "boolean";
    case Target::DateTime64:
      return "datetime64";
    case Target::DateObject:
      return column.Timestamp ? "datetime" : "date";
    case Target::Text:
      break;
  }
  return "text";
}

// The targets whose values become Python objects, block by block, under the GIL. They are the four
// that payload leaves to its default case, so a new target has to be placed in both.
bool isObjectTarget(Target kind) {
  return kind == Target::Text || kind == Target::Bytes || kind == Target::Digits ||
         kind == Target::DateObject;
}

// Marks a reader in use for the length of a call: two threads at once on one
// reader would share its buffers while the GIL is released. Its destructor
// only clears a flag, so that it may stand across the GIL's return.
class InUse {
 public:
  explicit InUse(std::atomic<bool>& busy) : busy_(busy) {
    // The exchange sets the flag and tells its old value in one step. When it throws, the
    // destructor does not run, so the flag stays set for the call that owns it.
    if (busy_.exchange(true)) {
      throw py::value_error("a dbfframe reader is read by one thread at a time");
    }
  }
  ~InUse() { busy_ = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  std::atomic<bool>& busy_;
};

// A tuple of the target's name, the values, and a mask or None. The buffers are moved into the
// arrays, so a column can be handed out once for each chunk.
py::tuple payload(ColumnBuffer& column, ObjectColumn& objects) {
  py::object none = py::none();
  const char* name = targetName(column);
  switch (column.Kind) {
    case Target::Int64:
      return py::make_tuple(name, arrayOf(std::move(column.Int64s), py::dtype("int64")),
                            arrayOf(std::move(column.Mask), py::dtype("bool")));
    case Target::Int32:
      return py::make_tuple(name, arrayOf(std::move(column.Int32s), py::dtype("int32")),
                            arrayOf(std::move(column.Mask), py::dtype("bool")));
    case Target::Boolean:
      return py::make_tuple(name, arrayOf(std::move(column.Flags), py::dtype("bool")),
                            arrayOf(std::move(column.Mask), py::dtype("bool")));
    case Target::Deleted:
      return py::make_tuple(name, arrayOf(std::move(column.Flags), py::dtype("bool")), none);
    case Target::Float:
      return py::make_tuple(name, arrayOf(std::move(column.Reals), py::dtype("float64")), none);
    case Target::DateTime64:
      // The same 64-bit integers as an Int64 column, labelled as nanoseconds; numpy reads the
      // lowest one as NaT.
      return py::make_tuple(name, arrayOf(std::move(column.Int64s), py::dtype("M8[ns]")), none);
    default:
      return py::make_tuple(name, objects.release(), none);
  }
}

// The bytes of a bytes object, which Python has checked to be one.
std::string bytesOf(py::handle bytes) {
  char* data = nullptr;
  Py_ssize_t length = 0;
  // As the length is asked for too, a zero byte inside the object is kept rather than refused.
  if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &length) != 0) {
    throw py::error_already_set();
  }
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

FrameReader::FrameReader(py::handle path, py::handle systemPath, py::handle file, py::handle memo,
                         py::handle memoName, py::handle encoding, bool keepPadding,
                         bool includeDeleted, const std::string& digits, bool datesAsObjects,
                         bool stopAtDefect, bool keepEveryDefect, bool everyWholeRecord,
                         bool skipMemos, bool positioned)
    : path_(py::reinterpret_borrow<py::object>(path)),
      memoName_(py::reinterpret_borrow<py::object>(memoName)),
      includeDeleted_(includeDeleted) {
  systemPath_ = bytesOf(systemPath);
  options_.Path = systemPath_;
  if (!file.is_none() && positioned) {
    seekable_ = std::make_unique<SeekableSource>();
    // Three answers: below 0 a Python exception is set, 0 means the file cannot be read by
    // position, and above 0 it is bound. After a 0 the object is dropped and the file is read in
    // sequence below.
    int bound = seekable_->bind(file.ptr());
    if (bound < 0) {
      throw py::error_already_set();
    }
    if (bound == 0) {
      seekable_.reset();
    } else {
      source_ = seekable_->source();
      // options_ holds the address of source_, which is why the source is a member and not a
      // local.
      options_.Source = &source_;
    }
  }
  // Reached both when positioned reading was not asked for and when the file turned it down.
  if (!file.is_none() && !seekable_) {
    file_ = std::make_unique<FileSource>();
    if (!file_->bind(file.ptr())) {
      throw py::error_already_set();
    }
    source_ = file_->source();
    options_.Source = &source_;
  }
  if (!memo.is_none()) {
    options_.MemoPath = bytesOf(memo);
    // A flag of its own tells a name that was given, even an empty one, from none at all;
    // HasEncoding does the same.
    options_.HasMemoPath = true;
  }
  if (!encoding.is_none()) {
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(encoding.ptr(), &length);
    if (text == nullptr) {
      throw py::error_already_set();
    }
    // Copied, since the text belongs to the Python string.
    options_.Encoding.assign(text, static_cast<std::size_t>(length));
    options_.HasEncoding = true;
  }
  options_.KeepPadding = keepPadding;
  options_.IncludeDeleted = includeDeleted;
  // Any word other than "decimal" and "str" means floats.
  options_.Digits = digits == "decimal" ? DigitsAs::Decimal
                    : digits == "str"   ? DigitsAs::Str
                                        : DigitsAs::Float;
  digits_ = options_.Digits;
  options_.DatesAsObjects = datesAsObjects;
  options_.StopAtDefect = stopAtDefect;
  options_.EveryWholeRecord = everyWholeRecord;
  options_.SkipMemos = skipMemos;
  // -1 as an unsigned size is the largest there is, so no row is left out.
  options_.DefectRowLimit = keepEveryDefect ? static_cast<std::size_t>(-1) : kDefectRowLimit;
  // The reader can ask for a pending signal while the GIL is released; the exception is kept in
  // watch_, where raiseFailed finds it.
  options_.Interrupted = signalRaised;
  options_.InterruptContext = &watch_;
}

void FrameReader::open() {
  InUse inUse(busy_);
  watchFromThisThread(watch_);
  dbfread::Error error{};
  reader_.setOptions(options_);
  ReadOutcome outcome = withoutGil([&] { return reader_.open(error); });
  if (outcome != ReadOutcome::Ok) {
    raiseFailed(outcome, error);
  }
  reader_.chooseFields(nullptr);
  // Named as dbfexport names them, the deletion mark first when asked for.
  std::vector<std::string> every = columnNames(reader_.table(), includeDeleted_);
  // Skipping the deletion mark keeps fieldNames_ indexed by field number: from "_deleted, ID,
  // NAME" it keeps "ID, NAME", and field 0 is ID.
  std::size_t first = includeDeleted_ ? 1 : 0;
  fieldNames_.assign(every.begin() + static_cast<std::ptrdiff_t>(first), every.end());
  deletedName_ = includeDeleted_ ? every[0] : std::string();
  // Needs fieldNames_ and deletedName_, so it comes after both.
  nameColumns();
  const dbfread::TableDescription& d = dbfread::describeTable(reader_.table());
  // At least 1, since it divides below. Records of 100 bytes give blocks of 10485; records of 8192
  // bytes would give 128 and get the fewest, 256.
  std::size_t length = d.RecordLength > 0 ? d.RecordLength : 1;
  blockRecords_ =
      kBlockBytes / length > kFewestBlockRecords ? kBlockBytes / length : kFewestBlockRecords;
}

void FrameReader::choose(const std::vector<int>& fields) {
  InUse inUse(busy_);
  int count = dbfread::fieldCount(reader_.table());
  // All numbers are checked before the reader is touched, so a bad one leaves the earlier choice
  // in place.
  for (int f : fields) {
    if (f < 0 || f >= count) {
      throw py::index_error("no such field");
    }
  }
  reader_.chooseFields(&fields);
  nameColumns();
}

py::list FrameReader::columns() const {
  py::list result;
  const std::vector<ColumnBuffer>& columns = reader_.columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ColumnBuffer& column = columns[c];
    std::string type;
    int width = 0;
    int decimals = 0;
    // The deletion mark has no field, and shows an empty type with width and decimals 0.
    if (column.Field >= 0) {
      const dbfread::FieldDescription& field =
          dbfread::describeField(reader_.table(), column.Field);
      type.assign(1, field.Type);
      width = field.Width;
      decimals = field.Decimals;
    }
    // Latin-1 has a character for each byte, so an odd type byte in a damaged header is shown and
    // does not raise.
    result.append(py::make_tuple(names_[c], targetName(column),
                                 py::bytes(type).attr("decode")("latin-1"), width, decimals));
  }
  return result;
}

// Every field of the table, chosen or not, and without the deletion mark.
py::list FrameReader::fieldNames() const {
  py::list result;
  for (const std::string& name : fieldNames_) {
    result.append(name);
  }
  return result;
}

void FrameReader::skip(std::uint64_t count) {
  InUse inUse(busy_);
  watchFromThisThread(watch_);
  std::uint64_t target = position_ + count;
  // The sum may wrap around, and the largest value would wrap to 0 in the target + 1 below. From
  // position 10, a count of 2^64 - 1 wraps to 9, which is less than 10, and so becomes 2^64 - 2.
  if (target < position_ || target == static_cast<std::uint64_t>(-1)) {
    target = static_cast<std::uint64_t>(-2);  // past every table
  }
  ReadOutcome outcome = withoutGil([&] { return reader_.seek(target + 1); });
  if (outcome != ReadOutcome::Ok) {
    raiseRead(outcome);
  }
  // Moved only once the seek has succeeded.
  position_ = target;
}

void FrameReader::discardChunk() {
  reader_.discardRows();
  for (ObjectColumn& objects : objects_) {
    objects.clear();
  }
  DefectSink& sink = reader_.defects();
  sink.OutOfMemory = false;
  // The defects met in the dropped chunk go too, or reading it again would report them twice. The
  // test lets resize only shorten the list, never pad it with empty rows.
  if (sink.Rows.size() > chunkDefectRows_) {
    sink.Rows.resize(chunkDefectRows_);
  }
  if (sink.Count > chunkDefects_) {
    sink.Count = chunkDefects_;
  }
}

void FrameReader::startChunk() {
  // Once records are lost to a source that cannot go back, each later chunk is refused with the
  // same words, rather than going on with a silent gap.
  if (!refusal_.empty()) {
    throw py::value_error(refusal_);
  }
  watchFromThisThread(watch_);
  if (chunkOpen_) {
    // The last chunk was not taken: its rows go, and the file is read again
    // from where it began.
    discardChunk();
    chunkOpen_ = false;
    // If no record was consumed there is nothing to go back over, and even a source that cannot
    // seek carries on.
    if (position_ != chunkStart_) {
      // Begins as a failure, so a source that cannot seek goes straight to the refusal.
      ReadOutcome outcome = ReadOutcome::SystemError;
      if (reader_.seekable()) {
        outcome = withoutGil([&] { return reader_.seek(chunkStart_ + 1); });
      }
      if (outcome != ReadOutcome::Ok) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "a read failed after record %" PRIu64 ", and the records from %" PRIu64
                      " on cannot be read again from this source: open the table again",
                      chunkStart_, chunkStart_ + 1);
        refusal_ = py::str("{}: {}").format(path_, text).cast<std::string>();
        throw py::value_error(refusal_);
      }
      position_ = chunkStart_;
      // The dropped chunk may have reached the end of the table.
      end_ = false;
    }
  }
  DefectSink& sink = reader_.defects();
  sink.OutOfMemory = false;
  // The marks that discardChunk and the next startChunk return to.
  chunkStart_ = position_;
  chunkDefectRows_ = sink.Rows.size();
  chunkDefects_ = sink.Count;
  chunkOpen_ = true;
}

void FrameReader::skipRows(std::uint64_t count) {
  InUse inUse(busy_);
  watchFromThisThread(watch_);
  std::uint64_t consumed = 0;
  ReadOutcome outcome = withoutGil([&] { return reader_.skipRows(count, consumed, end_); });
  // count is in rows and consumed in records, which differ where a record gives no row. Added
  // before the outcome is tested, so that position_ also holds after a failure.
  position_ += consumed;
  if (outcome != ReadOutcome::Ok) {
    raiseRead(outcome);
  }
}

// Reads one chunk of at most `limit` rows from at most `recordLimit` records. It does not commit,
// as scanRows does: while chunkOpen_ stays set, the next startChunk goes back to where this one
// began.
py::tuple FrameReader::read(std::optional<std::uint64_t> limit, bool numbers,
                            std::optional<std::uint64_t> recordLimit) {
  InUse inUse(busy_);
  startChunk();
  reader_.keepNumbers(numbers);
  std::uint64_t rows = 0;
  std::uint64_t remaining = limit ? *limit : static_cast<std::uint64_t>(-1);
  std::uint64_t records = recordLimit ? *recordLimit : static_cast<std::uint64_t>(-1);
  // Rows cannot outnumber records, so the smaller limit also bounds what is reserved below.
  remaining = remaining < records ? remaining : records;
  // A compressed table's count is known only at its end; the header's, within
  // what its stream can hold, spares the columns growing block by block.
  std::int64_t most = dbfread::mostRecords(reader_.table());
  if (most >= 0 && !end_) {
    // The subtraction is unsigned: a skip past the end would otherwise give a huge count instead
    // of 0.
    std::uint64_t left = static_cast<std::uint64_t>(most) > position_
                             ? static_cast<std::uint64_t>(most) - position_
                             : 0;
    std::size_t expected = static_cast<std::size_t>(left < remaining ? left : remaining);
    reader_.reserve(expected);
    for (std::size_t c = 0; c < objects_.size(); ++c) {
      if (isObjectTarget(reader_.columns()[c].Kind)) {
        objects_[c].reserve(expected);
      }
    }
  }
  std::vector<ColumnBuffer>& columns = reader_.columns();
  // Rows and records run down separately. With a limit of 10 rows, a first block of 10 records of
  // which 3 give no row leaves 7 taken, and the next block asks for 3.
  while (remaining > 0 && records > 0 && !end_ && !reader_.stopped()) {
    // Ctrl-C between blocks, with the GIL that the objects need anyway.
    if (PyErr_CheckSignals() != 0) {
      throw py::error_already_set();
    }
    std::uint64_t most = remaining < records ? remaining : records;
    std::size_t want = most < blockRecords_ ? static_cast<std::size_t>(most) : blockRecords_;
    std::size_t consumed = 0;
    std::size_t added = 0;
    ReadOutcome outcome =
        withoutGil([&] { return reader_.readBlock(want, consumed, added, end_); });
    // Each record gives at most one row, so `want` records never give too many.
    position_ += consumed;
    records -= consumed;
    remaining -= added;
    rows += added;
    // Tested after position_ has moved, so that the next startChunk sees that records were
    // consumed and seeks back.
    if (outcome != ReadOutcome::Ok) {
      raiseRead(outcome);
    }
    // A defect that could not be stored does not fail the block itself, so it is looked for
    // separately.
    if (reader_.defects().OutOfMemory) {
      raiseRead(ReadOutcome::OutOfMemory);
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (isObjectTarget(columns[c].Kind)) {
        // The values of this block become objects now, while the GIL is held, before the next
        // block is decoded.
        objects_[c].take(columns[c], digits_);
      }
    }
  }
  py::list payloads;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    payloads.append(payload(columns[c], objects_[c]));
  }
  py::object recordNumbers = py::none();
  if (numbers) {
    // Taken out of the reader without a copy, like the columns.
    recordNumbers = arrayOf(std::move(reader_.recordNumbers()), py::dtype("int64"));
  }
  return py::make_tuple(rows, recordNumbers, payloads);
}

// Takes records one at a time with the GIL held, outside the chunks. `limit` counts the records
// read, before `deleted` picks among them: 10 records of which 4 are deleted give 4 rows when only
// deleted ones are asked for.
py::list FrameReader::records(std::uint64_t limit, std::optional<bool> deleted, bool values,
                              bool bytes) {
  InUse inUse(busy_);
  watchFromThisThread(watch_);
  py::list result;
  const dbfread::Table& table = reader_.table();
  int fields = dbfread::fieldCount(table);
  std::size_t length = dbfread::describeTable(table).RecordLength;
  std::string memo;
  for (std::uint64_t taken = 0; taken < limit && !end_; ++taken) {
    if (PyErr_CheckSignals() != 0) {
      throw py::error_already_set();
    }
    dbfread::Record record;
    const dbfread::Value* decoded = nullptr;
    dbfread::Status status =
        values ? reader_.nextValues(record, decoded) : reader_.nextRecord(record);
    if (status == dbfread::Status::End) {
      end_ = true;
      break;
    }
    if (status != dbfread::Status::Ok) {
      raiseRead(ReadOutcome::SystemError);
    }
    // Counted before the test of the mark, since a record passed over has been read as well.
    ++position_;
    if (deleted && *deleted != record.Deleted) {
      continue;
    }
    // The list starts with empty slots, each of which must be filled before Python code sees it.
    py::list row(fields);
    for (int f = 0; f < fields; ++f) {
      PyObject* object = Py_None;
      bool beyondFloat = false;
      if (values) {
        // One string serves all memos; cleared, so that no value is given the text of an earlier
        // one.
        memo.clear();
        if (decoded[f].Type == dbfread::ValueType::Memo &&
            !reader_.readMemo(record, f, decoded[f], memo)) {
          raiseRead(ReadOutcome::SystemError);
        }
        object = plainObject(dbfread::describeField(table, f), decoded[f], memo, beyondFloat);
        if (object == nullptr) {
          throw py::error_already_set();
        }
      } else {
        // PyList_SET_ITEM takes over a reference, so None needs one of its own for each slot.
        Py_INCREF(object);
      }
      if (beyondFloat) {
        reader_.numberBeyondFloat(record, f);
      }
      PyList_SET_ITEM(row.ptr(), f, object);
    }
    py::object stored = py::none();
    if (bytes) {
      stored = py::bytes(reinterpret_cast<const char*>(record.Bytes), length);
    }
    result.append(py::make_tuple(record.Number, record.Deleted, row, stored));
  }
  return result;
}

std::uint64_t FrameReader::countRecords(bool deleted) {
  InUse inUse(busy_);
  watchFromThisThread(watch_);
  std::uint64_t count = 0;
  ReadOutcome outcome = withoutGil([&] { return reader_.countRecords(deleted, count); });
  if (outcome != ReadOutcome::Ok) {
    raiseRead(outcome);
  }
  // Counting has used up the table, so later reads give no rows.
  end_ = true;
  return count;
}

py::tuple FrameReader::takeDefects() {
  DefectSink& sink = reader_.defects();
  py::list rows;
  for (const DefectRow& row : sink.Rows) {
    rows.append(py::make_tuple(row.Kind, row.Record, row.Field, row.Offset, row.InMemoFile,
                               py::bytes(row.Bytes)));
  }
  // The count is handed over beside the rows because DefectRowLimit may keep the list shorter.
  py::tuple result = py::make_tuple(sink.Count, rows);
  sink.Rows.clear();
  sink.Count = 0;
  // The chunk's marks go to 0 with the sink. A mark left at 500 would let a dropped chunk keep up
  // to 500 of its defects.
  chunkDefectRows_ = 0;
  chunkDefects_ = 0;
  return result;
}

void FrameReader::scan() {
  InUse inUse(busy_);
  watchFromThisThread(watch_);
  ReadOutcome outcome = withoutGil([&] { return reader_.readEveryValue(scanned_, counts_); });
  if (outcome != ReadOutcome::Ok) {
    raiseRead(outcome);
  }
  if (reader_.defects().OutOfMemory) {
    raiseRead(ReadOutcome::OutOfMemory);
  }
  // Set only after a complete pass: describe and notice use counts_ from then on, and a scan that
  // failed halfway leaves them as they were.
  scannedEvery_ = true;
  end_ = true;
}

py::dict FrameReader::describe() const {
  return describeTableDict(reader_.table(), scannedEvery_ ? &counts_ : nullptr, scanned_);
}

// Goes through the remaining rows as read() does but keeps none, so that only the defects and the
// decoder's counts remain.
void FrameReader::scanRows() {
  InUse inUse(busy_);
  startChunk();
  reader_.keepNumbers(false);
  // The whole loop runs without the GIL, so nothing in it may touch a Python object; a failure is
  // carried out in `read` and raised afterwards.
  ReadOutcome outcome = withoutGil([&] {
    ReadOutcome read = ReadOutcome::Ok;
    while (read == ReadOutcome::Ok && !end_ && !reader_.stopped()) {
      std::size_t consumed = 0;
      std::size_t added = 0;
      read = reader_.readBlock(blockRecords_, consumed, added, end_);
      position_ += consumed;
      // Emptied after each block, so memory stays at one block however long the table is.
      reader_.discardRows();
      if (reader_.defects().OutOfMemory) {
        read = ReadOutcome::OutOfMemory;
      }
    }
    return read;
  });
  if (outcome != ReadOutcome::Ok) {
    raiseRead(outcome);
  }
  // There is nothing for a caller to take, so the chunk is closed here.
  commit();
}

py::object FrameReader::notice() const {
  // After a full scan its counts cover every value; before that, the notice rests on what has been
  // decoded so far.
  dbfread::DecoderCounts counts = scannedEvery_ ? counts_ : reader_.decoderCounts();
  std::string text = codePageNotice(dbfread::describeTable(reader_.table()), counts);
  return text.empty() ? py::object(py::none()) : py::object(py::str(text));
}

void FrameReader::close() {
  // Keeps a table from being closed while another thread is reading it.
  InUse inUse(busy_);
  reader_.close();
}

void FrameReader::nameColumns() {
  names_.clear();
  for (const ColumnBuffer& column : reader_.columns()) {
    names_.push_back(column.Field >= 0 ? fieldNames_[static_cast<std::size_t>(column.Field)]
                                       : deletedName_);
  }
  // names_ and objects_ have one entry for each reader column, in the same order. Cleared first,
  // because resize alone would keep the objects of the earlier choice.
  objects_.clear();
  objects_.resize(reader_.columns().size());
}

py::object FrameReader::memoName() const {
  if (!memoName_.is_none()) {
    return memoName_;
  }
  const char* found = dbfread::describeTable(reader_.table()).MemoPath;
  // Python's own decoding of file names, which carries undecodable bytes through instead of
  // failing.
  PyObject* name = PyUnicode_DecodeFSDefault(found);
  if (name == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(name);
}

void FrameReader::raiseFailed(ReadOutcome outcome, const dbfread::Error& error) {
  // What Python raised inside the reading comes first: the file object's
  // exception, a KeyboardInterrupt. The other, if any, is dropped.
  bool raised = file_ && file_->pending().restore();
  raised = raised || (seekable_ && seekable_->pending().restore());
  // The || stops at the first exception restored, so a later one never replaces it.
  raised = raised || watch_.Raised.restore();
  if (file_) {
    // Forgotten even when not raised: FileSource::read fails at once while an exception is held,
    // so one left behind would fail each later read.
    file_->pending().forget();
  }
  if (seekable_) {
    seekable_->pending().forget();
  }
  watch_.Raised.forget();
  if (raised) {
    throw py::error_already_set();
  }
  // Before raiseFailure, which would make an OSError of it.
  if (outcome == ReadOutcome::OutOfMemory) {
    PyErr_NoMemory();
    throw py::error_already_set();
  }
  raiseFailure(error, path_, error.InMemoFile ? memoName() : py::object(py::none()));
}

void FrameReader::raiseRead(ReadOutcome outcome) {
  dbfread::Error error = reader_.error();
  // A failure after the open is raised as an OSError, whatever code the reader left in its error.
  error.Code = dbfread::Status::SystemError;
  raiseFailed(outcome, error);
}

}  // namespace dbfframe
