// The memo blocks that a table's records name, for a memo whose extent its
// own block does not give.
#ifndef DBFREAD_VALUES_NAMED_BLOCKS_H
#define DBFREAD_VALUES_NAMED_BLOCKS_H

#include "dbfread/values/state.h"

namespace dbfread::reader {

// The NamedBlocks of `state`'s records for locateMemo, its index kept in
// `decoding`. A table read as a stream has only the records read so far:
// it names no block.
struct NamedBlockLookup {
  const TableState* State;
  DecoderState* Decoding;
};
NamedBlocks namedBlocksOf(NamedBlockLookup& lookup);

}  // namespace dbfread::reader

#endif
