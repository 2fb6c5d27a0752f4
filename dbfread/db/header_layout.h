// The table file's header and field descriptors, decoded from their bytes.
#ifndef DBFREAD_FILE_FORMAT_H
#define DBFREAD_FILE_FORMAT_H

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
