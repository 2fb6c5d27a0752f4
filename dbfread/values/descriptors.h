// The value reader's field descriptors: names, types, widths, the layout of
// each field in the record and its null bits.
#ifndef DBFREAD_VALUES_DESCRIPTORS_H
#define DBFREAD_VALUES_DESCRIPTORS_H

#include "dbfread/values/state.h"

namespace dbfread::reader {

// What the descriptors say of the header: how many there are, whether a
// 0x0D ends them within the header, and whether the header length and the
// record length agree with them.
struct LayoutSummary {
  std::size_t First;  // the first descriptor's offset
  std::size_t Count;
  std::size_t End;  // where the 0x0D stands, or the descriptors stop without it
  bool Terminated;
  bool HeaderCut;          // the file ends before the header length, inside the descriptors
  std::uint64_t WidthSum;  // 1 for the deletion flag plus the widths
  bool NarrowCharacter;    // C widths of byte 16 alone
  bool HeaderLengthAgrees;
  bool RecordLengthAgrees;
};

// The descriptors of the header at `header`, `present` bytes of which are
// in the buffer (fewer than the header length when the file ends inside).
LayoutSummary summarizeLayout(const TableState& state, const unsigned char* header,
                              std::size_t present);
// The fields, their layout and null bits, reporting their defects.
void readLayout(TableState& state, const unsigned char* header, const LayoutSummary& summary);

}  // namespace dbfread::reader

#endif
