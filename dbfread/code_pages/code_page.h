// Code pages: finding one by its name, language driver or dBASE 7 driver
// name, and decoding a code page's bytes to UTF-8.
#ifndef DBFREAD_CODE_PAGES_CODE_PAGE_H
#define DBFREAD_CODE_PAGES_CODE_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dbfread {

struct CodePage;  // one of the generated tables, or UTF-8 itself

// A name as .cpg files and iconv write it, in any case: "UTF-8", "65001",
// "1252", "CP1251", "windows-1251", "ISO-8859-1", "ISO88591", "IBM866",
// "GBK", "Shift_JIS", "Big5", ...; nullptr for a name it does not know.
const CodePage* findCodePage(std::string_view name);

// Header byte 29; nullptr for 0x00 (no code page declared) and for a byte
// the table of language drivers does not hold.
const CodePage* codePageOfLanguageDriver(std::uint8_t languageDriver);

// dBASE 7's language driver name ("DB437US0", "DBWINWE0", ...); nullptr for
// one it does not know.
const CodePage* codePageOfDriverName(std::string_view driverName);

// The canonical lower-case name: "cp437", "cp1252", "iso-8859-1", "utf-8".
const char* codePageName(const CodePage& page);

const CodePage& utf8CodePage();
const CodePage& cp437CodePage();

// What a multi-byte decoding carries from one piece of a text to the next.
struct DecodeState {
  std::uint8_t Pending[4];
  std::uint8_t PendingCount;
};

// Decodes `size` bytes at `in` to UTF-8 at `out`, which has room for at least
// 3 * (size + 4) bytes, and returns the bytes written. A byte or sequence the
// page cannot map becomes U+FFFD and adds one to `unmappable`. A multi-byte
// character cut at the end of `in` waits in `state` for the next piece, unless
// `last` is set, when it becomes U+FFFD too.
std::size_t decodeText(const CodePage& page, const unsigned char* in, std::size_t size, char* out,
                       DecodeState& state, bool last, std::size_t& unmappable);

// For a single-byte page: the UTF-8 of each byte 0x80-0xFF, its bytes in
// the low three bytes of `utf8[byte - 0x80]`, the first lowest, and their
// count in the top one (0 for a byte the page leaves undefined); false for a page
// of another kind.
bool singleByteUtf8(const CodePage& page, std::uint32_t (&utf8)[128]);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
bool isValidUtf8(const unsigned char* in, std::size_t size);

}  // namespace dbfread

#endif
