// A number's exact decimal text as the nearest double, for the faces: the
// one conversion of numbers/, correctly rounded in integers where a double's
// operations cannot be, whatever the locale, the C library or the machine's
// floating-point evaluation.
#include "dbfread/columns.h"
#include "numbers/decimal_to_double.h"

namespace dbfread {

bool realOfNumber(std::string_view text, double& real) { return readDecimalText(text, real); }

}  // namespace dbfread
