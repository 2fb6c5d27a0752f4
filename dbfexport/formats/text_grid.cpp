// The text format: an aligned grid as psql shows a query, the header names
// centred, numbers right-aligned, then "(N rows)".
#include "dbfexport/formats/text_grid.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dbfexport/formats/record_format.h"
#include "dbfexport/formats/value_text.h"

namespace dbfread::exporter {

namespace {

// Renders values into one growing text and holds them there, since a column's width is known only
// after its cells have been measured. The callbacks share the state in shape.Grid: begin sets it
// up, each record then adds one cell per column in column order, and endRecord or end has
// writeBlock print and empty the block. Widths carry over from block to block, so memory stays
// bounded but a later, wider value can make its block wider than the header already printed.
bool rightAligned(const Column& column) {
  return column.Kind == ColumnKind::Number || column.Kind == ColumnKind::Integer ||
         column.Kind == ColumnKind::Real;
}

void padding(OutputBuffer& out, std::uint32_t count) {
  char* p = reserve(out, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    p[i] = ' ';
  }
  out.Size += count;
}

// The cell runs from `offset` to the end of grid.Text, so this must be called before anything else
// is appended there. Offsets are kept rather than pointers because the text may move as it grows.
// The array starts at 1024 cells and doubles, and realloc of the initial null pointer acts as
// malloc.
void addCell(TextGrid& grid, std::size_t offset) {
  if (grid.CellCount == grid.CellCapacity) {
    std::size_t capacity = grid.CellCapacity == 0 ? 1024 : grid.CellCapacity * 2;
    GridCell* grown = static_cast<GridCell*>(std::realloc(grid.Cells, capacity * sizeof(GridCell)));
    if (grown == nullptr) {
      outOfMemory();
    }
    grid.Cells = grown;
    grid.CellCapacity = capacity;
  }
  std::uint32_t length = static_cast<std::uint32_t>(grid.Text.Size - offset);
  grid.Cells[grid.CellCount++] = {offset, length, displayWidth(grid.Text.Data + offset, length)};
}

// Cuts a cell's text longer than kGridCellBytes at a character's start and
// marks the cut with an ellipsis; true when it did.
bool cutCell(TextGrid& grid, std::size_t offset) {
  OutputBuffer& text = grid.Text;
  if (text.Size - offset <= kGridCellBytes) {
    return false;
  }
  // `end` is the first byte dropped, and the size test above makes sure it exists. A continuation
  // byte (10xxxxxx) there means the cut falls inside a character. If a three-byte character starts
  // 65535 bytes into the cell, the cut steps back from 65536 to 65535 and drops it whole.
  std::size_t end = offset + kGridCellBytes;
  while (end > offset && (static_cast<unsigned char>(text.Data[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.Size = end;
  append(text, std::string_view("\xE2\x80\xA6"));  // U+2026
  return true;
}

// A cell's text: bytes as base64, text escaped so that a record stays one line.
void appendCellText(OutputBuffer& text, std::string_view value, bool bytes) {
  if (bytes) {
    appendBase64(text, value);
  } else {
    appendEscaped(text, value, Escape::Text);
  }
}

void writeHeader(const ExportShape& shape, TextGrid& grid, OutputBuffer& out) {
  for (int c = 0; c < shape.ColumnCount; ++c) {
    const GridCell& head = grid.Heads[c];
    std::uint32_t width = head.Width;
    // These unsigned subtractions need Widths[c] to be at least the name's width, which begin
    // ensures and writeBlock keeps by only raising it. A name 4 wide in a column of 7 gets 1 blank
    // on the left and 7 - 4 - 1 + 1 = 3 on the right: the odd blank, and one before the separator.
    std::uint32_t left = (grid.Widths[c] - width) / 2;
    append(out, c > 0 ? std::string_view("| ") : std::string_view(" "));
    padding(out, left);
    append(out, grid.HeadText.Data + head.Offset, head.Length);
    padding(out, grid.Widths[c] - width - left + 1);
  }
  appendChar(out, '\n');
  for (int c = 0; c < shape.ColumnCount; ++c) {
    if (c > 0) {
      appendChar(out, '+');
    }
    char* p = reserve(out, grid.Widths[c] + 2);
    for (std::uint32_t i = 0; i < grid.Widths[c] + 2; ++i) {
      p[i] = '-';
    }
    out.Size += grid.Widths[c] + 2;
  }
  appendChar(out, '\n');
}

// Writes the rows held, measured with the widths so far.
void writeBlock(const ExportShape& shape, TextGrid& grid, OutputBuffer& out) {
  std::size_t columns = static_cast<std::size_t>(shape.ColumnCount);
  // Cells lie row by row, so the index modulo the column count is the column; one cell too few or
  // too many in a record would shift all that follow. All widths are settled here before the first
  // byte of the block goes out.
  for (std::size_t i = 0; i < grid.CellCount; ++i) {
    std::uint32_t& width = grid.Widths[i % columns];
    if (grid.Cells[i].Width > width) {
      width = grid.Cells[i].Width;
    }
  }
  if (!grid.HeaderWritten && columns > 0) {
    writeHeader(shape, grid, out);
  }
  grid.HeaderWritten = true;
  for (std::size_t i = 0; i < grid.CellCount; ++i) {
    std::size_t c = i % columns;
    const GridCell& cell = grid.Cells[i];
    bool last = c + 1 == columns;
    append(out, c > 0 ? std::string_view("| ") : std::string_view(" "));
    std::uint32_t gap = grid.Widths[c] - cell.Width;
    if (rightAligned(shape.Columns[c])) {
      padding(out, gap);
      append(out, grid.Text.Data + cell.Offset, cell.Length);
      // The last column gets no blank or padding after its value, so lines do not end in filler.
      if (!last) {
        appendChar(out, ' ');
      }
    } else {
      append(out, grid.Text.Data + cell.Offset, cell.Length);
      if (!last) {
        padding(out, gap + 1);
      }
    }
    if (last) {
      appendChar(out, '\n');
    }
  }
  // The cells and their text must be emptied together, as the offsets point into that text. The
  // memory is kept for the next block.
  grid.CellCount = 0;
  grid.Rows = 0;
  grid.Text.Size = 0;
}

void begin(const ExportShape& shape, OutputBuffer&) {
  TextGrid& grid = *shape.Grid;
  initBuffer(grid.Text, kOutputBlockSize, nullptr);
  initBuffer(grid.HeadText, kOutputBlockSize, nullptr);
  // One spare element keeps calloc from being asked for zero bytes in a table without columns,
  // where it may return null and look like a lack of memory.
  std::size_t columns = static_cast<std::size_t>(shape.ColumnCount) + 1;
  grid.Widths = static_cast<std::uint32_t*>(std::calloc(columns, sizeof(std::uint32_t)));
  grid.Heads = static_cast<GridCell*>(std::calloc(columns, sizeof(GridCell)));
  if (grid.Widths == nullptr || grid.Heads == nullptr) {
    outOfMemory();
  }
  // A name's control characters would reach the terminal as they are.
  for (int c = 0; c < shape.ColumnCount; ++c) {
    std::size_t offset = grid.HeadText.Size;
    appendEscaped(grid.HeadText, shape.Columns[c].Name, Escape::Name);
    std::uint32_t length = static_cast<std::uint32_t>(grid.HeadText.Size - offset);
    grid.Heads[c] = {offset, length, displayWidth(grid.HeadText.Data + offset, length)};
    grid.Widths[c] = grid.Heads[c].Width;
  }
}

void beginRecord(const ExportShape& shape, OutputBuffer&, bool deleted) {
  if (shape.FirstField > 0) {
    TextGrid& grid = *shape.Grid;
    std::size_t offset = grid.Text.Size;
    appendChar(grid.Text, deleted ? 't' : 'f');
    addCell(grid, offset);
  }
}

void cell(const ExportShape& shape, OutputBuffer&, int column, const Value& value) {
  TextGrid& grid = *shape.Grid;
  OutputBuffer& text = grid.Text;
  std::size_t offset = text.Size;
  bool bytes = holdsBytes(shape.Columns[column], value);
  if (bytes || value.Type == ValueType::Text || value.Type == ValueType::Number) {
    appendCellText(text, value.Text, bytes);
    cutCell(grid, offset);
  } else if (value.Type == ValueType::Logical) {
    appendChar(text, value.Logical ? 't' : 'f');
  } else {
    appendScalar(text, value);
  }
  // A cell is added even if nothing was appended for the value, so the row keeps its column count.
  addCell(grid, offset);
}

void endRecord(const ExportShape& shape, OutputBuffer& out) {
  TextGrid& grid = *shape.Grid;
  ++grid.TotalRows;
  // Checked only between records, so a block holds whole rows. At 200 columns the limit of 1048576
  // cells is met after 5243 rows, well before the 10000 records.
  if (++grid.Rows == kGridBlockRecords || grid.CellCount >= kGridBlockCells ||
      grid.Text.Size >= kGridBlockBytes) {
    writeBlock(shape, grid, out);
  }
}

void end(const ExportShape& shape, OutputBuffer& out) {
  TextGrid& grid = *shape.Grid;
  // A table without records still gets its header here, from a block of no cells. After a block
  // that was just flushed, this call prints nothing more.
  if (shape.ColumnCount > 0) {
    writeBlock(shape, grid, out);
  }
  char line[64];
  int length = std::snprintf(line, sizeof line, "(%llu %s)\n\n",
                             static_cast<unsigned long long>(grid.TotalRows),
                             grid.TotalRows == 1 ? "row" : "rows");
  append(out, line, static_cast<std::size_t>(length));
}

void beginPieces(const ExportShape& shape, OutputBuffer&, int, bool) {
  TextGrid& grid = *shape.Grid;
  grid.PiecesStart = grid.Text.Size;
  grid.PiecesCut = false;
}

void piece(const ExportShape& shape, OutputBuffer&, std::string_view text, bool bytes) {
  TextGrid& grid = *shape.Grid;
  // The limit applies to the pieces together, as the cut is measured from PiecesStart. With pieces
  // of 40 KiB of rendered text, the second is cut at 64 KiB and the third is skipped; appending it
  // would put text after the ellipsis.
  if (!grid.PiecesCut) {
    appendCellText(grid.Text, text, bytes);
    grid.PiecesCut = cutCell(grid, grid.PiecesStart);
  }
}

void endPieces(const ExportShape& shape, OutputBuffer&, bool) {
  TextGrid& grid = *shape.Grid;
  addCell(grid, grid.PiecesStart);
}

}  // namespace

TextGrid::~TextGrid() {
  freeBuffer(Text);
  freeBuffer(HeadText);
  std::free(Heads);
  std::free(Cells);
  std::free(Widths);
}

const RecordFormat kTextFormat = {begin,       beginRecord, cell,      endRecord, end,
                                  beginPieces, piece,       endPieces, nullptr};

}  // namespace dbfread::exporter
