// The Gregorian calendar's leap-year rule, shared by the date decoders.
#ifndef DBFREAD_UTIL_CALENDAR_H
#define DBFREAD_UTIL_CALENDAR_H

#include <cstdint>

namespace dbfread {

inline bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace dbfread

#endif
