// The value reader: the data of a table of any of the common variants, its
// memo file and its code page, read only, with every irregularity reported as
// a defect while reading goes on.
//
// Beside the db* operations, which keep one dBASE III+ table in module-level
// state, this face of the library keeps nothing of its own: a `Table` and a
// `Decoder` are caller-owned structs, any number of tables may be open at
// once, and nothing here allocates, throws or ends the process. A failure of
// the system comes back as a `Status` with an `Error` holding the system's
// error number and a message.
//
// A whole program: every value of every record not marked deleted, one
// line a record (also in dbfread(3)).
//
//   // values TABLE: every value of every record not marked deleted, one line a
//   // record; defects on standard error, and reading goes on after them.
//   #include <dbfread/values.h>
//
//   #include <cinttypes>
//   #include <cstdio>
//
//   namespace {
//
//   // Large (see kTableSize): static or on the heap, not on a thread's stack.
//   dbfread::Table table;
//   dbfread::Decoder decoder;
//   dbfread::Value values[dbfread::kMaxValueFields];
//
//   void report(void* path, const dbfread::Defect& defect) {
//     std::fprintf(stderr, "%s: record %" PRIu64 ", field %d: %s\n",
//                  static_cast<const char*>(path), defect.Record,
//                  static_cast<int>(defect.Field), dbfread::defectKindName(defect.Kind));
//   }
//
//   // A memo's contents come in pieces, read until End.
//   bool printMemo(const dbfread::Value& value, const dbfread::Record& record, int field,
//                  dbfread::Error& error) {
//     dbfread::MemoCursor cursor = dbfread::beginMemo(value, record, field);
//     std::string_view piece;
//     dbfread::Status status;
//     while ((status = dbfread::readMemoPiece(table, decoder, cursor, piece, error)) ==
//            dbfread::Status::Ok) {
//       std::printf("%.*s", static_cast<int>(piece.size()), piece.data());
//     }
//     return status == dbfread::Status::End;
//   }
//
//   bool print(const dbfread::Value& value, const dbfread::Record& record, int field,
//              dbfread::Error& error) {
//     const dbfread::Date& date = value.Calendar;
//     switch (value.Type) {
//       case dbfread::ValueType::Null:
//         std::printf("null");
//         break;
//       case dbfread::ValueType::Text:     // UTF-8
//       case dbfread::ValueType::Number:   // exact decimal text
//       case dbfread::ValueType::Bytes:
//         std::printf("%.*s", static_cast<int>(value.Text.size()), value.Text.data());
//         break;
//       case dbfread::ValueType::Integer:
//         std::printf("%" PRId64, value.Integer);
//         break;
//       case dbfread::ValueType::Real:
//         std::printf("%.17g", value.Real);
//         break;
//       case dbfread::ValueType::Logical:
//         std::printf("%s", value.Logical ? "true" : "false");
//         break;
//       case dbfread::ValueType::Date:
//       case dbfread::ValueType::Timestamp:
//         std::printf("%04d-%02d-%02d", static_cast<int>(date.Year), date.Month, date.Day);
//         if (value.Type == dbfread::ValueType::Timestamp) {
//           std::printf("T%02u:%02u:%02u", static_cast<unsigned>(value.Millisecond / 3600000),
//                       static_cast<unsigned>(value.Millisecond / 60000 % 60),
//                       static_cast<unsigned>(value.Millisecond / 1000 % 60));
//         }
//         break;
//       case dbfread::ValueType::Memo:
//         return printMemo(value, record, field, error);
//     }
//     return true;
//   }
//
//   }  // namespace
//
//   int main(int argc, char** argv) {
//     if (argc != 2) {
//       std::fprintf(stderr, "usage: values TABLE\n");
//       return 64;
//     }
//     dbfread::OpenOptions options{};
//     options.OnDefect = report;  // defects of the structure and the records
//     options.DefectContext = argv[1];
//     dbfread::Error error{};
//     if (dbfread::openTable(table, argv[1], options, error) != dbfread::Status::Ok) {
//       std::fprintf(stderr, "values: %s: %s\n", argv[1], error.Message);
//       return 1;
//     }
//     dbfread::resetDecoder(decoder, report, argv[1]);  // defects of the values
//     const int fields = dbfread::fieldCount(table);
//     dbfread::Record record;
//     dbfread::Status status;
//     while ((status = dbfread::nextRecord(table, record, error)) == dbfread::Status::Ok) {
//       if (record.Deleted) {
//         continue;
//       }
//       // The whole record at once; readValue reads one field.
//       status = dbfread::readValues(table, decoder, record, values, error);
//       for (int f = 0; f < fields && status == dbfread::Status::Ok; ++f) {
//         const char* name = dbfread::describeField(table, f).NameUtf8;
//         std::printf("%s%s=", f == 0 ? "" : " ", name);
//         if (!print(values[f], record, f, error)) {
//           status = dbfread::Status::SystemError;
//         }
//       }
//       std::printf("\n");
//       if (status != dbfread::Status::Ok) {
//         break;
//       }
//     }
//     dbfread::closeTable(table);
//     if (status != dbfread::Status::End) {
//       std::fprintf(stderr, "values: %s: %s\n", argv[1], error.Message);
//       return 1;
//     }
//     return 0;
//   }
//
// Threads: a Table is read (openTable, nextRecord, nextRecords, closeTable)
// by one thread at a time. readValue and readMemoPiece take the Table as
// const and may run in several threads at once on records already read, each
// thread with a Decoder of its own.
#ifndef DBFREAD_VALUES_H
#define DBFREAD_VALUES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dbfread {

inline constexpr std::size_t kMaxRecordLength = 65535;  // the format's 16-bit record length
inline constexpr int kMaxValueFields = 2046;            // descriptors a 65535-byte header holds
inline constexpr std::size_t kMaxFieldNameBytes = 32;   // dBASE 7 names; 10 in older variants
inline constexpr std::size_t kMaxFieldNameUtf8 = 3 * kMaxFieldNameBytes;  // bytes of a decoded name
inline constexpr std::size_t kErrorMessageSize = 256;  // bytes of Error::Message, NUL included

// Bytes of the caller-owned state; fixed, so that the structs can be declared
// here without the library's internals.
inline constexpr std::size_t kTableSize = 2u << 20;
inline constexpr std::size_t kDecoderSize = 2u << 20;
inline constexpr std::size_t kFolderListingsSize = 1u << 20;

enum class Status : std::uint8_t {
  Ok,
  End,          // no further record, or no further piece of a memo
  SystemError,  // the system refused an operation; Error says which and why
  NotATable,    // the bytes cannot be a table: shorter than its header, or a version byte of
                // no variant with a header length and a record length that both
                // disagree with the descriptors; Error::Message gives the reason
  BadOption,    // an option or argument the reader cannot take: an encoding name it does
                // not know, a stream asked to go back to an earlier record
};

struct Error {
  Status Code;
  int SystemError;                  // errno, or GetLastError() on Windows; 0 if none
  char Message[kErrorMessageSize];  // "No such file or directory", NUL-terminated
  bool InMemoFile;                  // the memo file failed, not the table: describeTable's
                                    // MemoPath names it, after an openTable that failed too
};

enum class FormatVariant : std::uint8_t {
  DBase3,        // 0x03, 0x83 and anything not named below
  DBase4,        // 0x8B, 0xCB, 0x43, 0x63
  FoxPro2,       // 0xF5, 0xFB
  VisualFoxPro,  // 0x30, 0x31, 0x32
  DBase7,        // level 4: 0x04, 0x8C
  DBase2,        // 0x02 with dBASE II's 8-byte header and 16-byte descriptors
};

enum class MemoKind : std::uint8_t {
  None,    // the table has no memo fields, or no memo file was found
  DBase3,  // .dbt of 512-byte blocks, text ended by 0x1A
  DBase4,  // .dbt with its block size at 20-21 and 8-byte block headers
  FoxPro,  // .fpt with big-endian block size, block type and length
};

enum class CodePageSource : std::uint8_t {
  Caller,          // OpenOptions::Encoding
  LanguageDriver,  // header byte 29, or dBASE 7's driver name
  CpgFile,         // a .cpg file beside the table
  Undeclared,      // each text value: UTF-8 when valid as such, else cp437
};

// Field flags as Visual FoxPro stores them in descriptor byte 18.
// kFieldBinary on a C or V field means that its bytes were stored without
// translation to the table's code page: every byte of it is data, a NUL
// included. Its text is UTF-8 where the bytes are valid UTF-8 (untranslated
// text of a UTF-8 program), else decoded by the table's code page; with
// OpenOptions::BinaryFieldsAsBytes the bytes themselves.
inline constexpr std::uint8_t kFieldSystem = 0x01;
inline constexpr std::uint8_t kFieldNullable = 0x02;
inline constexpr std::uint8_t kFieldBinary = 0x04;
inline constexpr std::uint8_t kFieldAutoIncrement = 0x08;

// What a field's values are, whatever its variant stores them as, for the
// faces that type their columns (an SQL type, a dtype, a grid's alignment).
enum class ColumnKind : std::uint8_t {
  Deleted,    // no field: the deletion flag as a column of its own
  Text,       // C and V: text of a width
  LongText,   // text memos, and types the reader does not know: no width
  Number,     // N, F, Y: exact decimal text
  Integer,    // I, +
  Real,       // B in Visual FoxPro, O: binary doubles
  Logical,    // L
  Date,       // D
  Timestamp,  // T, @
  Bytes,      // binary memos (B outside Visual FoxPro, G, P, W), Q, and C and V as bytes
};

struct FieldDescription {
  // The stored name up to its first NUL, NUL-terminated, raw bytes.
  char Name[kMaxFieldNameBytes + 1];
  // The same name in UTF-8, NUL-terminated, decoded as the values are: by the
  // table's code page, or by the undeclared rule (UTF-8 when valid as such,
  // else cp437) when it has none; a byte the page cannot map is U+FFFD.
  char NameUtf8[kMaxFieldNameUtf8 + 1];
  char Type;            // the type byte as stored: 'C', 'N', 'M', '+', ...
  std::uint16_t Width;  // bytes in the record (C wider than 255 included)
  std::uint8_t Decimals;
  std::uint32_t Offset;  // first byte in the record; the deletion flag is byte 0
  std::uint8_t Flags;    // kField* bits
  bool IsMemo;           // the record holds a memo pointer
  bool IsBinary;         // values come as bytes, not text (binary memos, Q, and C and V
                         // flagged kFieldBinary with OpenOptions::BinaryFieldsAsBytes)
  ColumnKind Kind;       // never Deleted
};

struct Date {
  std::int32_t Year;  // 1 to 9999
  std::uint8_t Month;
  std::uint8_t Day;
};

struct TableDescription {
  FormatVariant Variant;
  std::uint8_t VersionByte;
  Date LastUpdate;                  // as stored (year + 1900), unchecked; 0 0 0 if blank
  std::uint32_t HeaderRecordCount;  // the count the header states
  std::int64_t FileRecordCount;     // whole records the file holds; -1 until known (a pipe)
  std::uint16_t HeaderLength;
  std::uint16_t RecordLength;  // the record stride: the header's, or 1 plus the widths when they
                               // disagree and the file's size confirms the sum
  std::uint16_t StoredRecordLength;  // the record length as the header states it
  std::uint8_t TableFlags;           // Visual FoxPro's byte 28
  std::uint8_t LanguageDriver;       // byte 29
  char LanguageDriverName[33];       // dBASE 7's, NUL-terminated; empty elsewhere
  MemoKind Memo;
  bool MemoFileMissing;  // the table has memo fields and no memo file was found
  std::uint32_t MemoBlockSize;
  char MemoPath[4096];  // the memo file opened, NUL-terminated; empty if none
  char CodePage[24];    // the code page's name ("cp1252", "utf-8"); "" if undeclared
  CodePageSource CodePageFrom;
  // The name a .cpg file beside the table gives, as it stands there, known to
  // the reader or not ("EUC-JP"), NUL-terminated; "" without one.
  char CpgName[64];
  // A compressed table (a .dbc of Brazil's health data, say): the header as
  // in any table, the CRC-32 of the whole uncompressed table, then the
  // records and the end mark compressed with PKWARE's DCL implode. The
  // content tells one from a plain table, never the name.
  bool Compressed;
  bool CodedLiterals;             // literals Huffman-coded, not stored as bytes
  std::uint16_t DictionaryBytes;  // 1024, 2048 or 4096
  std::int64_t CompressedBytes;   // the file's size; for a stream -1 until its end, then the
                                  // bytes read
  std::uint64_t DecodedBytes;     // the uncompressed table's bytes decoded so far, header
                                  // included: all of them at End
};

enum class DefectKind : std::uint8_t {
  // The table's structure.
  RecordCountTooLarge,   // the header counts more records than the file holds
  RecordCountTooSmall,   // bytes of further records follow the counted ones
  TruncatedRecord,       // the last record is cut short
  HeaderLengthMismatch,  // the header length disagrees with the descriptors
  RecordLengthMismatch,  // the record length disagrees with the sum of the widths
  MissingTerminator,     // no 0x0D ends the descriptors
  DuplicateFieldName,
  EmptyFieldName,
  FieldOutsideRecord,      // a field does not lie inside the record
  LanguageDriverMismatch,  // the language driver disagrees with the .cpg file
  UnknownLanguageDriver,
  MemoFileMissing,
  // Records.
  BadDeletionFlag,  // neither blank nor '*'
  StrayEndOfFile,   // a 0x1A inside the records
  // Values.
  BadNumber,
  NumberBeyondField,  // an exponent beyond 16383 either way, past exact decimal columns
  BadDate,
  BadTimestamp,
  BadLogical,
  BadFloat,      // a binary double that is NaN or infinite
  BadNullFlags,  // a nullable or varchar field and no _NullFlags to hold its bits
  BadVarLength,  // a V/Q length byte beyond the field
  Unmappable,    // a byte the code page cannot map (became U+FFFD)
  TextAfterNul,  // a C field's text after a NUL (dropped)
  // Memos.
  MemoPointerBeyondFile,
  BadMemoPointer,         // not digits, or a block before the first data block
  BadMemoBlock,           // a block header that is not one (dBASE IV signature, FPT length)
  MemoBeyondFile,         // a memo length past the end of the file: the contents end at
                          // the next block that opens a memo or that another record's
                          // pointer names, or at the end of the file
  MissingMemoTerminator,  // a dBASE III memo without its 0x1A
  // The table's structure, again.
  TruncatedHeader,  // the file ends inside the field descriptors
  // A compressed table's stream; Offset is in the compressed file, Record the
  // record whose bytes the stream was giving.
  TruncatedStream,     // the file ends before the stream's end code
  TrailingStreamData,  // the stream goes on past the records and end mark the header
                       // declares, or bytes follow its end code: they are not read
  BadStreamDistance,   // a distance back before the first record: the stream stops there
  BadChecksum,         // the stored CRC-32 is not that of the table (Record 0)
};

// The short name of a defect kind: "bad_date", "record_count_too_large", ...
const char* defectKindName(DefectKind kind);

// The names of a variant, a memo file's kind and a code page's source: a
// short key for data ("visual_foxpro", "foxpro", "cpg_file") and, for the
// first two, the name a person reads ("Visual FoxPro", "FoxPro"; "none" for
// MemoKind::None).
const char* variantKey(FormatVariant variant);
const char* variantName(FormatVariant variant);
const char* memoKindKey(MemoKind kind);
const char* memoKindName(MemoKind kind);
const char* codePageSourceKey(CodePageSource source);

inline constexpr std::int32_t kNoField = -1;
// Visual FoxPro's hidden field of null and length bits (type '0', named
// _NullFlags), which is none of the value fields that fieldCount counts.
inline constexpr std::int32_t kNullFlagsField = -2;

// One irregularity. Record numbers count from 1; 0 names the header.
struct Defect {
  DefectKind Kind;
  std::uint64_t Record;
  std::int32_t Field;          // 0-based field index, kNoField or kNullFlagsField
  std::uint64_t Offset;        // byte offset of the bytes involved
  bool InMemoFile;             // Offset is in the memo file, not the table
  const unsigned char* Bytes;  // the bytes involved (at most 64), valid during the call
  std::size_t ByteCount;
};

using DefectHandler = void (*)(void* context, const Defect& defect);

// A DefectHandler that counts: adds one to the std::uint64_t at `context`.
void countDefect(void* context, const Defect& defect);

// The caller-owned listings of folders, kept from one openTable to the next.
// A file beside a table (a memo file, a .cpg) is first opened by its exact
// name; when that is not there, the other cases of its name are looked for
// among the folder's entries. Without kept listings that means one listing
// of the folder for each table, and a run over the N tables of a folder
// costs N times its size. With them the folder is listed once: the names of
// its memo and .cpg files are kept, keyed by the folder's identity and the
// time of its last change, and every later table of the folder is answered
// from them while the folder stays unchanged. The answers are those a fresh
// listing gives. A folder changed since its listing, or changed so recently
// that a change to come might keep its time, is listed again.
//
// Ready when zero-initialised (static, or `new FolderListings()`); never
// needs closing. It holds the names of some 30,000 memo and .cpg files (of
// 20 bytes each; fewer when longer), of one folder or several; a name that
// shares its place with one that did not fit is answered by a listing of
// its own. Threads may share one: their openTable calls take turns in it.
struct FolderListings {
  alignas(16) unsigned char Opaque[kFolderListingsSize];
};

// Which records a table has: those its header counts (as far as the file
// holds them), or every whole record the file holds, also those past a count
// that is too small. The record count's defects come either way.
enum class RecordsFrom : std::uint8_t { Header, File };
// See OpenOptions::Interrupted.
using InterruptCheck = bool (*)(void* context);

struct OpenOptions {
  const char* MemoPath = nullptr;  // the memo file; nullptr finds it beside the table
  // A code page name as in .cpg files and iconv; nullptr: the table's.
  const char* Encoding = nullptr;
  bool KeepPadding = false;  // C values keep their trailing blanks
  // C and V fields flagged kFieldBinary come as Bytes, every byte of the
  // field, rather than as text (see FieldDescription::Flags).
  bool BinaryFieldsAsBytes = false;
  RecordsFrom Records = RecordsFrom::Header;
  DefectHandler OnDefect = nullptr;  // structure and record defects; may be nullptr
  void* DefectContext = nullptr;
  // Where the folders listed in the search for the files beside a table are
  // kept for the next tables of the same folder (see FolderListings);
  // nullptr: each search lists the folder anew.
  FolderListings* Listings = nullptr;
  // Asked, from the thread that reads, whether the caller wants a long call
  // to stop (a program's Ctrl-C): when a signal interrupts a blocking open,
  // read or wait of the table or the memo file, which is made again only
  // when it answers false, and between pieces of about 1 MiB and between
  // memos of the calls that read on by themselves (readEveryValue,
  // seekRecord and the end of a stream). True ends the call with a
  // SystemError of the error number EINTR (ERROR_OPERATION_ABORTED on
  // Windows). nullptr: never; interrupted calls are made again.
  InterruptCheck Interrupted = nullptr;
  void* InterruptContext = nullptr;
};

// The caller-owned state of one open table.
struct Table {
  alignas(16) unsigned char Opaque[kTableSize];
};

// The caller-owned state of value decoding: the text of the values of the
// current record, the counters of a thread, the extents of the last memos
// it had to measure by reading (a length past the end of the memo file, a
// dBASE IV block without its header), so that a block many records name is
// read once, and a read-ahead window of 1 MiB over the memo file: the reads
// that follow on from one another grow to a window each, so that memos
// stored in record order cost one read per window, and a memo out of order
// costs one read of a few blocks.
struct Decoder {
  alignas(16) unsigned char Opaque[kDecoderSize];
};

// Opens `path` read-only ("-" or nullptr: standard input, read in one pass
// as a stream even when it is a file) and reads its header and descriptors,
// the .cpg file and opens the memo file. Structure defects go to
// options.OnDefect before it returns; those of the record count against the
// file's size come at open for a file and at the end of the records for a
// stream, whose FileRecordCount is known only then. A memo file named by the
// caller that does not open is a SystemError; one not found beside the table
// is the defect MemoFileMissing. The files beside the table (memo file,
// .cpg) are taken only when they are regular files, and one that is there
// and cannot be read is a SystemError whose message names it ("memo file
// NOTES.DBT: Permission denied"); a failure of the memo file sets
// Error::InMemoFile. The table's earlier state is not read: close an open
// table before opening another in its place.
Status openTable(Table& table, const char* path, const OpenOptions& options, Error& error);

// A source of a table's bytes that the caller supplies, for a table that is
// no file of its own: a decompressing stream, a file object of another
// language. Read puts up to `count` bytes at `into` and sets `got`, 0 only at
// the end of the table; it returns 0, or an error number of the caller's
// choice (errno's numbers give their messages), which the reading call
// returns as a SystemError. It is called from the thread that reads the
// table, during openTableFrom, nextRecord, nextRecords and seekRecord only.
using ReadFunction = int (*)(void* context, unsigned char* into, std::size_t count,
                             std::size_t& got);
// A positioned read of such a source: up to `count` bytes from byte `offset`
// of the table, as ReadFunction reads them (`got` 0 only at the end).
using ReadAtFunction = int (*)(void* context, std::uint64_t offset, unsigned char* into,
                               std::size_t count, std::size_t& got);
// With ReadAt set, the source is read as a file of Size bytes is: by
// positioned reads, Read unused (it may be nullptr), seekRecord going either
// way, the record count checked against Size at open.
struct ReadSource {
  ReadFunction Read = nullptr;
  void* Context = nullptr;
  ReadAtFunction ReadAt = nullptr;
  std::uint64_t Size = 0;
};

// Opens a table whose bytes come from `source`, read once from its first
// byte as a stream is, as openTable does: no files are looked for beside it,
// so that only options.MemoPath gives a memo file and only options.Encoding or
// the language driver a code page. Closing the table leaves the source alone.
// BadOption when both source.Read and source.ReadAt are nullptr.
Status openTableFrom(Table& table, const ReadSource& source, const OpenOptions& options,
                     Error& error);

// True when `name` is an encoding that OpenOptions::Encoding takes: a code
// page the reader knows, by any of its names (cp1252, windows-1252, ...).
bool knowsEncoding(const char* name);

// Closes the table and its memo file; a closed table may be opened again.
void closeTable(Table& table);

// Bytes of a table's text that no code page governs (a file name, a type
// byte) in UTF-8 by the undeclared rule: kept when they are valid UTF-8, else
// each byte read as cp437. `out` has room for 3 * size bytes; returns the
// bytes written.
std::size_t undeclaredTextToUtf8(const char* in, std::size_t size, char* out);

const TableDescription& describeTable(const Table& table);
// The records a read of the table can give at most, for room made before
// reading them: FileRecordCount where it is known; for a compressed table
// read from a file, the header's count, or fewer where the stream is too
// short to decode to them; -1 where nothing bounds them (a stream).
std::int64_t mostRecords(const Table& table);
// The extension, without its dot, of the memo file that the reader looks
// for first beside a table at `path` with memo fields: Visual FoxPro's own
// beside its kinds of table ("dct" beside a database container .dbc, "sct"
// beside a form .scx, ...), else "fpt" for FoxPro's variants and "dbt" for
// dBASE's. A compressed table's is that of the table it holds, whatever its
// name.
const char* memoExtension(const TableDescription& table, const char* path);
int fieldCount(const Table& table);  // the value fields; _NullFlags is not among them
const FieldDescription& describeField(const Table& table, int field);

struct Record {
  std::uint64_t Number;        // from 1
  std::uint64_t Offset;        // of its first byte in the table
  const unsigned char* Bytes;  // RecordLength bytes, the deletion flag first
  bool Deleted;
};

// The next record: Ok, End after the last, or SystemError. The bytes stay
// valid until the next call of nextRecord or nextRecords. A file whose
// records end before those counted at open (it was cut meanwhile) ends with
// the count's defects of its new size, RecordCountTooLarge and
// TruncatedRecord, as a stream ends with its own.
Status nextRecord(Table& table, Record& record, Error& error);

// Makes record `number` (from 1; 0 reads as 1) the next that nextRecord and
// nextRecords give: a file is read again from it, with positioned reads, in
// either direction; a stream reads on to it and drops the records before it
// unread (their flags unchecked), and cannot go back (BadOption). A number
// past the last record leaves nothing to read: the next call gives End. Ok,
// BadOption, or SystemError from a stream's read or from
// OpenOptions::Interrupted, asked between its reads. The record count's
// defects come as they do without it.
Status seekRecord(Table& table, std::uint64_t number, Error& error);

// Up to `capacity` further records at once, one after another in memory,
// RecordLength bytes apart; for callers that hand blocks of records to other
// threads. `count` says how many. The bytes stay valid until the next call.
struct RecordBlock {
  std::uint64_t FirstNumber;
  std::uint64_t FirstOffset;
  const unsigned char* Bytes;
  std::size_t Count;
};
Status nextRecords(Table& table, std::size_t capacity, RecordBlock& block, Error& error);

// The same, read into the caller's `into` (room for `capacity` records of
// RecordLength bytes) rather than into the table's buffer, without a copy
// on the way where the table's buffer holds none of them, so that the block
// stays valid as long as the caller keeps it: for a reading thread that
// hands each block to another. Records, their defects and the end come as
// nextRecords gives them.
Status nextRecordsInto(Table& table, unsigned char* into, std::size_t capacity, RecordBlock& block,
                       Error& error);

// The record `index` (from 0) of a block.
Record blockRecord(const Table& table, const RecordBlock& block, std::size_t index);

enum class ValueType : std::uint8_t {
  Null,
  Text,       // Text: UTF-8
  Number,     // Text: normalised decimal text, "-12.50", "0.5", "385141393.728", "1.5e-30"
  Integer,    // Integer
  Real,       // Real: a binary double (B in Visual FoxPro, O)
  Logical,    // Logical
  Date,       // Calendar
  Timestamp,  // Calendar and Millisecond
  Memo,       // Memo: read its contents with readMemoPiece
  Bytes,      // Text holds raw bytes (a Q field)
};

struct MemoHandle {
  std::uint64_t Offset;  // first byte of the contents in the memo file
  std::uint64_t Length;  // bytes of the contents, as far as the file holds them
  bool Terminated;       // dBASE III: ends at its first 0x1A, Length unknown until read
};

struct Value {
  ValueType Type;
  bool Binary;       // a memo or varchar that holds bytes, not text
  bool UnknownType;  // a field type the reader does not know: its bytes as text
  std::string_view Text;
  std::int64_t Integer;
  double Real;
  bool Logical;
  Date Calendar;              // Date and Timestamp
  std::uint32_t Millisecond;  // of the day, 0 to 86399999
  MemoHandle Memo;
};

// The value of field `field` (0 to fieldCount-1) of `record`. Value defects go
// to decoder's handler (resetDecoder); a value with a defect comes as Null
// unless the defect says otherwise (Unmappable, TextAfterNul give the text).
// Text views stay valid until readValue is asked for another record with the
// same decoder, and no longer than the record's bytes: text that needs no
// change (ASCII text, a number as stored in its normal form) is a view of
// the record itself. SystemError only when a memo block header cannot be
// read, or, for a memo whose extent its block does not give, the records
// whose pointers bound it (see MemoBeyondFile).
Status readValue(const Table& table, Decoder& decoder, const Record& record, int field,
                 Value& value, Error& error);

// Every value of `record` at once: values[0] to values[fieldCount - 1], each
// as readValue gives it and with the same defects in field order, without
// the checks that each call of readValue makes again. `values` has room for
// fieldCount values. SystemError as readValue: the values of the fields
// after the failing one are then Null.
Status readValues(const Table& table, Decoder& decoder, const Record& record, Value* values,
                  Error& error);

// The next piece of a memo's contents: UTF-8 for a text memo (decoded by the
// table's code page), raw bytes for a binary one. Start with a `MemoCursor`
// from beginMemo; each piece stays valid until the next call. End after the
// last piece.
struct MemoCursor {
  std::uint64_t Offset;
  std::uint64_t Remaining;
  std::uint64_t Record;
  std::int32_t Field;
  std::uint8_t State[16];  // decoding state carried between pieces
};
MemoCursor beginMemo(const Value& memo, const Record& record, int field);
Status readMemoPiece(const Table& table, Decoder& decoder, MemoCursor& cursor,
                     std::string_view& piece, Error& error);

// Where value defects go, and how many undeclared text values took each
// path. A Decoder is ready when zero-initialised (static, or `new Decoder()`)
// or after resetDecoder, which also sets the counters to 0.
void resetDecoder(Decoder& decoder, DefectHandler onDefect, void* context);
struct DecoderCounts {
  std::uint64_t Utf8Values;   // undeclared values (memos included) with a byte of 0x80 or
  std::uint64_t Cp437Values;  // more, taken as UTF-8 and as cp437
  std::uint64_t Defects;      // value and memo defects
  // C and V values of a declared single-byte page with a byte of 0x80 or
  // more, valid as UTF-8 and not: when all are, the page is likely wrong.
  // Once one is not, a decoder counts the later ones as not, untested.
  std::uint64_t DeclaredUtf8Values;
  std::uint64_t DeclaredOtherValues;
};
DecoderCounts decoderCounts(const Decoder& decoder);
// The counts of two decoders (or two readings) together, and those a decoder
// gained from `before` to `after`.
void addDecoderCounts(DecoderCounts& total, const DecoderCounts& more);
DecoderCounts decoderCountsSince(const DecoderCounts& before, const DecoderCounts& after);

// What the decoding of a table's text says of its code page, as data for a
// face to word: the text fell back to cp437 for want of a declared page
// (NameThePage: name one, such as Suggested[0] "cp1252" for Windows or
// Suggested[1] "cp850" for DOS), or every non-ASCII text value of a declared
// single-byte page is valid UTF-8 (ReadAsUtf8: Suggested[0] "utf-8").
// `Values` counts the values that show it; `Declared` is the table's page
// (TableDescription::CodePage, valid as long as the description). A page the
// caller chose is the caller's word: it gets no advice.
enum class CodePageAdviceKind : std::uint8_t { None, NameThePage, ReadAsUtf8 };
struct CodePageAdvice {
  CodePageAdviceKind Kind;
  std::uint64_t Values;
  const char* Declared;      // "" unless ReadAsUtf8
  const char* Suggested[2];  // nullptr where there is none
};
CodePageAdvice codePageAdvice(const TableDescription& table, const DecoderCounts& counts);

// Reads every remaining record, deleted ones too, and every value of each,
// memos to their end, so that the decoder sees all of them: their defects go
// to `onDefect` (may be nullptr), and `counts` are the decoder's. A large
// memo that many records name is read once, the later records told the
// defects and counts it gave. `records` says how many records were read.
// Ok, or the SystemError of a read or of OpenOptions::Interrupted, asked
// between pieces of about 1 MiB and between memos (records and counts then
// so far).
Status readEveryValue(Table& table, Decoder& decoder, DefectHandler onDefect, void* context,
                      std::uint64_t& records, DecoderCounts& counts, Error& error);

}  // namespace dbfread

#endif
