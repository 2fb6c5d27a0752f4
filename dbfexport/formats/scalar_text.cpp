// The text of the scalar values every format shares.
#include "dbfexport/formats/scalar_text.h"

#include "dbfread/columns.h"
#include "numbers/shortest_real.h"

namespace dbfread::exporter {

// Scalars are written into a fixed reserve of kScalarTextSize bytes, and out.Size moves only after
// success, so a false return leaves the output unchanged and each format can write its own null.
static_assert(kScalarTextSize >= kShortestRealSize, "a real's text fits a scalar's room");

char* writeInteger(char* out, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    // Negated as unsigned, because the lowest int64 has no positive counterpart: its magnitude
    // 2^63 fits only here.
    magnitude = ~magnitude + 1;
  }
  char digits[20];
  int count = 0;
  // Runs at least once, so 0 gives "0"; digits come out last first and are reversed below.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) {
    *out++ = digits[--count];
  }
  return out;
}

bool appendScalar(OutputBuffer& out, const Value& value) {
  char* p = reserve(out, kScalarTextSize);
  char* end;
  switch (value.Type) {
    case ValueType::Integer:
      end = writeInteger(p, value.Integer);
      break;
    case ValueType::Real:
      // NaN differs from itself, and infinity minus infinity is NaN, which is not 0.
      if (value.Real != value.Real || value.Real - value.Real != 0) {
        return false;  // the reader gives NaN and infinities as null already
      }
      end = writeShortestReal(p, value.Real);
      break;
    case ValueType::Date:
      end = writeDate(p, value.Calendar);
      break;
    case ValueType::Timestamp:
      end = writeTimestamp(p, value.Calendar, value.Millisecond);
      break;
    default:
      return false;
  }
  out.Size += static_cast<std::size_t>(end - p);
  return true;
}

}  // namespace dbfread::exporter
