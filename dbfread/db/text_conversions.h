// Field texts read as numbers: the integer and real rules.
#ifndef DBFREAD_DB_TEXT_CONVERSIONS_H
#define DBFREAD_DB_TEXT_CONVERSIONS_H

#include <cstdint>

namespace dbfread {

// Reads `length` bytes by the integer rules: leading blanks, an optional
// sign, decimal digits (at most 2147483647) or "$" and hexadecimal digits (at
// most 32 bits, read as two's complement), nothing after them. Returns false
// for a text that breaks a rule.
bool parseInteger(const unsigned char* chars, int length, std::int32_t& value);

// Reads `length` bytes by the real rules: leading blanks, an optional sign,
// digits with an optional point and fraction, an optional exponent of -63 to
// 63 written like an integer, nothing after it. The digits form N and the
// scale s (exponent minus fraction digits, -74 to 38); the value is N x 10^s
// correctly rounded, 0 when below 2^-128. Returns false for a text that
// breaks a rule or a value beyond the largest real, (2 - 2^-39) x 2^126.
bool parseReal(const unsigned char* chars, int length, double& value);

}  // namespace dbfread

#endif
