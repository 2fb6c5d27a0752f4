// Calendar dates as day numbers and as the nanoseconds of numpy's
// datetime64[ns].
#ifndef DBFFRAME_CALENDAR_H
#define DBFFRAME_CALENDAR_H

#include <cstdint>
#include <limits>

#include "dbfread/values.h"

namespace dbfframe {

inline constexpr std::int64_t kNotATime = std::numeric_limits<std::int64_t>::min();  // NaT
inline constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
inline std::int64_t daysFromCivil(const dbfread::Date& date) {
  std::int64_t year = date.Year - (date.Month <= 2 ? 1 : 0);
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t yearOfEra = year - era * 400;
  std::int64_t month = date.Month;
  std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + date.Day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// A date as one number, YYYYMMDD, and back.
inline std::int64_t packDate(const dbfread::Date& date) {
  return std::int64_t{date.Year} * 10000 + date.Month * 100 + date.Day;
}
inline dbfread::Date unpackDate(std::int64_t packed) {
  return {static_cast<std::int32_t>(packed / 10000), static_cast<std::uint8_t>(packed / 100 % 100),
          static_cast<std::uint8_t>(packed % 100)};
}

// The nanoseconds since 1970 of a date and a time of day, if they fit in
// the 64 bits of datetime64[ns] (1677-09-21 to 2262-04-11) beside NaT.
inline bool nanosecondsOf(const dbfread::Date& date, std::uint32_t millisecond,
                          std::int64_t& nanoseconds) {
  constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  std::int64_t milliseconds = daysFromCivil(date) * kMillisecondsPerDay + millisecond;
  if (milliseconds > kHighest / kNanosecondsPerMillisecond ||
      milliseconds < -(kHighest / kNanosecondsPerMillisecond)) {
    return false;
  }
  nanoseconds = milliseconds * kNanosecondsPerMillisecond;
  return true;
}

}  // namespace dbfframe

#endif
