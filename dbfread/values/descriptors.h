// The value reader's field descriptors: names, types, widths, the layout of
// each field in the record and its null bits.
#ifndef DBFREAD_VALUES_DESCRIPTORS_H
#define DBFREAD_VALUES_DESCRIPTORS_H

#include "dbfread/values/state.h"

namespace dbfread::reader {

// The fields, their layout and null bits,
// from the header's `length` bytes at `header`, reporting their defects.
void readLayout(TableState& state, const unsigned char* header, std::size_t length);

}  // namespace dbfread::reader

#endif
