// The terminal columns of UTF-8 text, by Unicode's widths: the tables in
// tables.cpp, written by generate.py beside them.
#ifndef DBFEXPORT_TEXT_WIDTH_TEXT_WIDTH_H
#define DBFEXPORT_TEXT_WIDTH_TEXT_WIDTH_H

#include <cstddef>
#include <cstdint>

namespace dbfread::exporter {

struct CodePointRange {
  std::uint32_t First;
  std::uint32_t Last;
};

// In order, none overlapping.
extern const CodePointRange kZeroWidthRanges[];
extern const std::size_t kZeroWidthRangeCount;
extern const CodePointRange kWideRanges[];
extern const std::size_t kWideRangeCount;

// Columns of one code point: 0 (a mark, a format character, a joining
// Hangul vowel or final consonant), 2 (East Asian wide or fullwidth), else 1.
std::uint32_t codePointWidth(std::uint32_t point);

// Terminal columns taken by the UTF-8 `text`; a byte that begins no whole
// sequence takes one.
std::uint32_t displayWidth(const char* text, std::size_t length);

}  // namespace dbfread::exporter

#endif
