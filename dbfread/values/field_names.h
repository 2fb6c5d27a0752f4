// Field names decoded to UTF-8 by the table's code page, once at open.
#ifndef DBFREAD_VALUES_FIELD_NAMES_H
#define DBFREAD_VALUES_FIELD_NAMES_H

#include "dbfread/values/state.h"

namespace dbfread::reader {

// Sets each field's NameUtf8 from its Name by state.Page, or by the
// undeclared rule when the table has no code page.
void decodeFieldNames(TableState& state);

}  // namespace dbfread::reader

#endif
