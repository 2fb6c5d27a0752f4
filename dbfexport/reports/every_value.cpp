// Every value of a table read once, for --info's code-page counts and
// --check's defects.
#include "dbfexport/reports/table_report.h"

namespace dbfread::exporter {

// Reads the records one after another to the end and drops the values, since the decoder's work on
// them is all that is wanted; the first failure stops it, with `records` counting the record it
// happened in.
Status readEveryValue(Table& table, Decoder& decoder, std::uint64_t& records, Error& error) {
  int fields = fieldCount(table);
  records = 0;
  for (;;) {
    Record record;
    Status status = nextRecord(table, record, error);
    if (status == Status::End) {
      return Status::Ok;
    }
    if (status != Status::Ok) {
      return status;
    }
    ++records;
    for (int f = 0; f < fields; ++f) {
      Value value;
      status = readValue(table, decoder, record, f, value, error);
      if (status != Status::Ok) {
        return status;
      }
      if (value.Type != ValueType::Memo) {
        continue;
      }
      MemoCursor cursor = beginMemo(value, record, f);
      std::string_view piece;
      // The body is empty because reading each piece is the work; End is the normal way out, and
      // anything else is a failure.
      while ((status = readMemoPiece(table, decoder, cursor, piece, error)) == Status::Ok) {
      }
      if (status != Status::End) {
        return status;
      }
    }
  }
}

}  // namespace dbfread::exporter
