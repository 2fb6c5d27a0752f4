// Fuzz target: any byte string, taken as a table file, run through the whole
// library. The sanitizers report a read or write outside the field table or
// the record buffer; a fatal stop ends the process and counts as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dbfread/db/module_state.h"
#include "dbfread/dbfread.h"
#include "tests/fuzz/memory_table.h"

using namespace dbfread;

namespace {

void readEveryField() {
  for (int n = -1; n <= 52; ++n) {
    auto field = static_cast<DbFieldNumber>(n);
    (void)dbgetstr(field);
    (void)dbgetint(field);
    (void)dbgetreal(field);
    (void)dbgetbool(field);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fillMemoryTable(data, size);
  dbopen(memoryTableName());
  dbstructure();
  readEveryField();
  const TableState& table = Table;
  std::int64_t count = table.Header.RecordCount;
  for (std::int64_t wide :
       {std::int64_t{INT32_MIN}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
        std::int64_t{2}, count - 1, count, count + 1, std::int64_t{INT32_MAX}}) {
    auto record = static_cast<DbRecordNumber>(
        wide < INT32_MIN ? INT32_MIN : (wide > INT32_MAX ? INT32_MAX : wide));
    dbgoto(record);
    readEveryField();
  }
  dbtop();
  dbdump();
  readEveryField();
  for (int i = 0; i < table.FieldCount; ++i) {
    const FieldName& name = table.FieldTable[i].Name;
    DbText text{};
    text.Length = name.Length;
    for (int j = 0; j < name.Length; ++j) {
      text.Chars[j] = name.Chars[j];
    }
    if (dbfieldno(text) < 1) {
      std::abort();  // a field's own name always finds a field
    }
  }
  (void)dbfieldno(makeText(""));
  (void)dbfieldno(makeText("NO SUCH FIELD"));
  dbclose();
  return 0;
}
