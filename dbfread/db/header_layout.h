// The table file's header and field descriptors, decoded from their bytes.
#ifndef DBFREAD_DB_HEADER_LAYOUT_H
#define DBFREAD_DB_HEADER_LAYOUT_H

#include "dbfread/db/module_state.h"

namespace dbfread {

// Decodes the 32 header bytes into `header`.
void decodeHeader(const unsigned char* bytes, DbfHeader& header);

// The inverse of decodeHeader: the bytes a header was decoded from.
void encodeHeader(const DbfHeader& header, unsigned char* bytes);

// Decodes a field descriptor into every member of `entry` but Offset.
void decodeDescriptor(const DiskFieldDescriptor& descriptor, FieldEntry& entry);

}  // namespace dbfread

#endif
