// The text format's state: a block of rendered rows held until their widths
// are known.
#ifndef DBFEXPORT_FORMATS_TEXT_GRID_H
#define DBFEXPORT_FORMATS_TEXT_GRID_H

#include <cstddef>
#include <cstdint>

#include "dbfexport/output/buffer.h"
#include "dbfexport/text_width/text_width.h"

namespace dbfread::exporter {

inline constexpr std::size_t kGridBlockRecords = 10000;    // rows measured together
inline constexpr std::size_t kGridBlockCells = 1u << 20;   // fewer rows of a wide table
inline constexpr std::size_t kGridBlockBytes = 32u << 20;  // fewer rows of long values
// A cell shows at most this many bytes of its text, then "…": a grid is
// read on a screen, and its rows are held until their widths are known.
inline constexpr std::size_t kGridCellBytes = 64u << 10;

struct GridCell {
  std::size_t Offset;  // in the grid's text
  std::uint32_t Length;
  std::uint32_t Width;  // in terminal columns
};

class TextGrid {
 public:
  TextGrid() = default;
  ~TextGrid();
  TextGrid(const TextGrid&) = delete;
  TextGrid& operator=(const TextGrid&) = delete;

  OutputBuffer Text;          // the rendered cells, one after another
  GridCell* Cells = nullptr;  // row by row
  std::size_t CellCount = 0;
  std::size_t CellCapacity = 0;
  OutputBuffer HeadText;            // the column names, escaped, one after another
  GridCell* Heads = nullptr;        // per column, in HeadText
  std::uint32_t* Widths = nullptr;  // per column, only ever growing
  std::size_t Rows = 0;             // in the block held
  std::uint64_t TotalRows = 0;
  bool HeaderWritten = false;
  std::size_t PiecesStart = 0;  // a cell written in pieces: where it starts in Text
  bool PiecesCut = false;       // ... and whether it reached kGridCellBytes
};

}  // namespace dbfread::exporter

#endif
