// Decimal digits written at a fixed count, for the texts of dates, times and
// exponents that the library and the programs write.
#ifndef DBFREAD_NUMBERS_DECIMAL_DIGITS_H
#define DBFREAD_NUMBERS_DECIMAL_DIGITS_H

#include <cstring>

namespace dbfread {

// The last `digits` decimal digits of `value`, leading zeros included, at
// `out`; returns the end of what it wrote.
inline char* writeDigits(char* out, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + digits;
}

// Two decimal digits, 00 to 99.
inline char* writePair(char* out, unsigned value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(out, kPairs + 2 * value, 2);
  return out + 2;
}

}  // namespace dbfread

#endif
