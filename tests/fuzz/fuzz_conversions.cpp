// Fuzz target: the text conversions, the real writers and the decimal
// reader. The input's first byte chooses the decimals, the rest is a field
// text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/number_format.h"
#include "dbfread/db/text_conversions.h"
#include "dbfread/dbfread.h"
#include "numbers/decimal_to_double.h"
#include "numbers/double_bits.h"
#include "numbers/shortest_real.h"
#include "tests/fuzz/memory_table.h"

using namespace dbfread;

namespace {

// Wraps each input in a one-record table with a single character field, reads that field through
// the library's getters, and aborts unless they agree with parseInteger and parseReal called
// directly on the same bytes. The table must be filled before dbopen, and both getters run before
// dbclose. The values read, and raw bit patterns from the input, then go through the real writer.
constexpr double kLargestReal = 1.7014118346031449e38;
constexpr double kSmallestReal = 2.938735877055719e-39;

// A table of one field holding `text`.
void writeOneFieldTable(const std::uint8_t* text, std::size_t length) {
  // Header, one field descriptor, the 0x0D terminator, the deletion flag and up to 255 text bytes;
  // the caller caps the length, as nothing here checks it.
  unsigned char bytes[32 + 32 + 1 + 1 + 255] = {};
  bytes[4] = 1;            // one record
  bytes[8] = 32 + 32 + 1;  // header length
  // The record length counts the deletion flag: 255 text bytes make 256, stored as 0 here and 1 in
  // the next byte.
  bytes[10] = static_cast<unsigned char>(length + 1);
  bytes[11] = static_cast<unsigned char>((length + 1) >> 8);
  bytes[32] = 'F';
  bytes[32 + 11] = 'C';
  bytes[32 + 16] = static_cast<unsigned char>(length);
  bytes[64] = 0x0D;
  bytes[65] = ' ';
  std::memcpy(bytes + 66, text, length);
  fillMemoryTable(bytes, 66 + length);
}

void checkWriter(double value, int decimals) {
  char out[kMaxRealChars];
  int length = formatReal(value, decimals, out);
  if (length <= 0 || length > kMaxRealChars) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  int decimals = data[0] % 13 - 1;
  const std::uint8_t* text = data + 1;
  std::size_t length = size - 1 > 255 ? 255 : size - 1;

  writeOneFieldTable(text, length);
  if (dbopen(memoryTableName()) != 0) {
    std::abort();
  }
  std::int16_t integer = dbgetint(1);
  double real = dbgetreal(1);
  dbclose();

  std::int32_t wide = 0;
  bool isInteger = parseInteger(text, static_cast<int>(length), wide);
  if (integer != (isInteger && wide >= INT16_MIN && wide <= INT16_MAX ? wide : 0)) {
    std::abort();
  }
  double parsed = 0;
  bool isReal = parseReal(text, static_cast<int>(length), parsed);
  if (real != (isReal ? parsed : 0) || std::isnan(real) || std::signbit(real) != (real < 0) ||
      std::fabs(real) > kLargestReal || (real != 0 && std::fabs(real) < kSmallestReal)) {
    std::abort();
  }
  // Plain decimal texts agree with the C library's correctly rounded reading.
  std::string plain(reinterpret_cast<const char*>(text), length);
  if (isReal && real != 0 && plain.find('$') == std::string::npos &&
      plain.find('\0') == std::string::npos) {
    if (std::strtod(plain.c_str(), nullptr) != real) {
      std::abort();
    }
  }

  // A decimal text that the reader takes reads as the C library reads it.
  double decimal = 0;
  if (readDecimalText(plain, decimal)) {
    char* end = nullptr;
    double expected = std::strtod(plain.c_str(), &end);
    if (*end != '\0' || bitsOfDouble(expected) != bitsOfDouble(decimal)) {
      std::abort();
    }
  }

  checkWriter(real, decimals);
  checkWriter(integer, decimals);
  if (size >= 9) {
    double raw;
    std::memcpy(&raw, data + 1, sizeof raw);
    checkWriter(raw, decimals);
    // The shortest text of any finite double reads back to its bits.
    char shortest[kShortestRealSize];
    std::string written(shortest, writeShortestReal(shortest, raw));
    double read = 0;
    if (raw - raw == 0 &&
        (!readDecimalText(written, read) || bitsOfDouble(read) != bitsOfDouble(raw))) {
      std::abort();
    }
  }
  char digits[kMaxIntegerChars];
  formatInteger(wide, digits);
  return 0;
}
