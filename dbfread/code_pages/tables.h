// The layout of the generated code-page tables, shared by them and by the
// code that finds and decodes a page.
#ifndef DBFREAD_CODE_PAGES_TABLES_H
#define DBFREAD_CODE_PAGES_TABLES_H

#include <cstddef>
#include <cstdint>

#include "dbfread/code_pages/code_page.h"

namespace dbfread {

enum class CodePageKind : std::uint8_t {
  Utf8,
  SingleByte,  // one byte a character
  MultiByte,   // one byte, or a lead byte and a trail byte
};

// The trail bytes [First, End) that one lead byte takes, and where their code
// points start in the page's Pairs; First == End for a byte that leads none.
struct LeadByteRange {
  std::uint16_t First;
  std::uint16_t End;
  std::uint32_t Offset;
};

// Bytes below 0x80 are ASCII on every page. A code point of 0 in High or
// Pairs marks a byte or pair that the page leaves undefined.
struct CodePage {
  const char* Name;      // canonical, lower case
  std::uint16_t Number;  // the Windows code page number, 0 for none
  CodePageKind Kind;
  const std::uint16_t* High;   // bytes 0x80-0xFF; 0 for a lead byte too
  const LeadByteRange* Leads;  // bytes 0x80-0xFF, multi-byte pages only
  const std::uint16_t* Pairs;
  // Multi-byte pages: a bit for each byte 0x80-0xFF that trails some lead
  // byte, bit (byte & 7) of HighTrails[(byte - 0x80) >> 3].
  const std::uint8_t* HighTrails;
};

extern const CodePage kUtf8Page;
extern const CodePage kAsciiPage;
extern const CodePage kCp437Page;
extern const CodePage* const kCodePages[];
extern const std::size_t kCodePageCount;

// The page of a canonical name ("cp1252") or of a Windows code page number
// (1252); nullptr for none.
const CodePage* codePageOfCanonicalName(std::string_view name);
const CodePage* codePageOfNumber(unsigned number);

}  // namespace dbfread

#endif
