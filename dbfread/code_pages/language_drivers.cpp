// The code page that a table's language driver declares: header byte 29, or
// the driver name of a dBASE 7 header.
#include <cstddef>

#include "dbfread/code_pages/code_page.h"
#include "dbfread/code_pages/tables.h"

namespace dbfread {

namespace {

constexpr unsigned kUtf8PageNumber = 65001;

struct LanguageDriver {
  std::uint8_t Id;
  unsigned Page;  // Windows code page number
};

// Header byte 29 as dBASE, FoxPro and Visual FoxPro, and after them ArcGIS,
// write it. Where readers disagree:
// - 0x57 ("ANSI") is cp1252, as most readers take it; one GIS reader takes
//   ISO-8859-1, which differs only in 0x80-0x9F, where cp1252 has printable
//   characters that Windows programs write and ISO-8859-1 has controls.
// - 0x65 is Russian cp866 and 0x66 Nordic cp865, as FoxPro's documentation
//   and ArcGIS's list give them; one Java reader swaps the two, after a widely
//   copied description of the format that has them the other way round.
// - 0x6C, 0x86, 0x87, 0x88 and 0xCC, in ArcGIS's list and in some readers and
//   missing from others, are taken: no reader gives them another page.
// - 0xF0 is UTF-8: python-dbf writes it so, and tables carrying it hold UTF-8;
//   no reader gives it another page.
// - 0x68 (Kamenicky, cp895) and 0x69 (Mazovia, cp620) have no table here and
//   declare no page, as in the readers that know them by name only.
constexpr LanguageDriver kLanguageDrivers[] = {
    {0x01, 437},    // U.S. MS-DOS
    {0x02, 850},    // International MS-DOS
    {0x03, 1252},   // Windows ANSI
    {0x04, 10000},  // Standard Macintosh
    {0x08, 865},    // Danish OEM
    {0x09, 437},    // Dutch OEM
    {0x0A, 850},    // Dutch OEM, secondary
    {0x0B, 437},    // Finnish OEM
    {0x0D, 437},    // French OEM
    {0x0E, 850},    // French OEM, secondary
    {0x0F, 437},    // German OEM
    {0x10, 850},    // German OEM, secondary
    {0x11, 437},    // Italian OEM
    {0x12, 850},    // Italian OEM, secondary
    {0x13, 932},    // Japanese Shift-JIS
    {0x14, 850},    // Spanish OEM, secondary
    {0x15, 437},    // Swedish OEM
    {0x16, 850},    // Swedish OEM, secondary
    {0x17, 865},    // Norwegian OEM
    {0x18, 437},    // Spanish OEM
    {0x19, 437},    // English OEM (Britain)
    {0x1A, 850},    // English OEM (Britain), secondary
    {0x1B, 437},    // English OEM (U.S.)
    {0x1C, 863},    // French OEM (Canada)
    {0x1D, 850},    // French OEM, secondary
    {0x1F, 852},    // Czech OEM
    {0x22, 852},    // Hungarian OEM
    {0x23, 852},    // Polish OEM
    {0x24, 860},    // Portuguese OEM
    {0x25, 850},    // Portuguese OEM, secondary
    {0x26, 866},    // Russian OEM
    {0x37, 850},    // English OEM (U.S.), secondary
    {0x40, 852},    // Romanian OEM
    {0x4D, 936},    // Chinese GBK (PRC)
    {0x4E, 949},    // Korean (ANSI/OEM)
    {0x4F, 950},    // Chinese Big5 (Taiwan)
    {0x50, 874},    // Thai (ANSI/OEM)
    {0x57, 1252},   // ANSI
    {0x58, 1252},   // Western European ANSI
    {0x59, 1252},   // Spanish ANSI
    {0x64, 852},    // Eastern European MS-DOS
    {0x65, 866},    // Russian MS-DOS
    {0x66, 865},    // Nordic MS-DOS
    {0x67, 861},    // Icelandic MS-DOS
    {0x6A, 737},    // Greek MS-DOS (437G)
    {0x6B, 857},    // Turkish MS-DOS
    {0x6C, 863},    // French-Canadian MS-DOS
    {0x78, 950},    // Traditional Chinese Windows
    {0x79, 949},    // Korean Windows
    {0x7A, 936},    // Simplified Chinese Windows
    {0x7B, 932},    // Japanese Windows
    {0x7C, 874},    // Thai Windows
    {0x7D, 1255},   // Hebrew Windows
    {0x7E, 1256},   // Arabic Windows
    {0x86, 737},    // Greek OEM
    {0x87, 852},    // Slovenian OEM
    {0x88, 857},    // Turkish OEM
    {0x96, 10007},  // Russian Macintosh
    {0x97, 10029},  // Eastern European Macintosh
    {0x98, 10006},  // Greek Macintosh
    {0xC8, 1250},   // Eastern European Windows
    {0xC9, 1251},   // Russian Windows
    {0xCA, 1254},   // Turkish Windows
    {0xCB, 1253},   // Greek Windows
    {0xCC, 1257},   // Baltic Windows
    {0xF0, kUtf8PageNumber},
};

constexpr std::size_t kDriverNameChars = 8;  // "DB437US0"

struct DriverName {
  const char Name[kDriverNameChars + 1];
  unsigned Page;
};

// The language drivers of the Borland Database Engine that dBASE 7 tables
// name: its dBASE drivers, its ANSI ones and its Latin-1 ones. The digits of a
// name are not always its page: DB437GR0 is cp737. DB867CZ0 (Kamenicky) and
// BGDB868 have no table here.
constexpr DriverName kDriverNames[] = {
    {"DB437DE0", 437},  {"DB437ES1", 437},  {"DB437FI0", 437},  {"DB437FR0", 437},
    {"DB437IT0", 437},  {"DB437NL0", 437},  {"DB437SV0", 437},  {"DB437UK0", 437},
    {"DB437US0", 437},  {"DB437GR0", 737},  {"DB850CF0", 850},  {"DB850DE0", 850},
    {"DB850ES0", 850},  {"DB850FR0", 850},  {"DB850IT1", 850},  {"DB850NL0", 850},
    {"DB850PT0", 850},  {"DB850SV1", 850},  {"DB850UK0", 850},  {"DB850US0", 850},
    {"DB852CZ0", 852},  {"DB852HDC", 852},  {"DB852PO0", 852},  {"DB852SL0", 852},
    {"DB857TR0", 857},  {"DB860PT0", 860},  {"DB863CF1", 863},  {"DB865DA0", 865},
    {"DB865NO0", 865},  {"DB866RU0", 866},  {"DB874TH0", 874},  {"DB932JP0", 932},
    {"DB932JP1", 932},  {"DB936CN0", 936},  {"DB949KO0", 949},  {"DB950TW0", 950},
    {"DBHEBREW", 862},  {"DBWINUS0", 1252}, {"DBWINES0", 1252}, {"DBWINWE0", 1252},
    {"BLLT1CA0", 1252}, {"BLLT1DA0", 1252}, {"BLLT1DE0", 1252}, {"BLLT1ES0", 1252},
    {"BLLT1FI0", 1252}, {"BLLT1FR0", 1252}, {"BLLT1IS0", 1252}, {"BLLT1IT0", 1252},
    {"BLLT1NL0", 1252}, {"BLLT1NO0", 1252}, {"BLLT1PT0", 1252}, {"BLLT1SV0", 1252},
    {"BLLT1UK0", 1252}, {"BLLT1US0", 1252}, {"BLWINAR0", 1256},
};

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameDriverName(std::string_view written, const char* known) {
  std::size_t i = 0;
  for (; i < written.size(); ++i) {
    if (known[i] == '\0' || upperAscii(written[i]) != known[i]) {
      return false;
    }
  }
  return known[i] == '\0';
}

}  // namespace

const CodePage* codePageOfLanguageDriver(std::uint8_t languageDriver) {
  for (const LanguageDriver& driver : kLanguageDrivers) {
    if (driver.Id == languageDriver) {
      return codePageOfNumber(driver.Page);
    }
  }
  return nullptr;
}

const CodePage* codePageOfDriverName(std::string_view driverName) {
  // The header's field is padded with NULs, or blanks by some writers.
  while (!driverName.empty() && (driverName.back() == '\0' || driverName.back() == ' ')) {
    driverName.remove_suffix(1);
  }
  for (const DriverName& known : kDriverNames) {
    if (sameDriverName(driverName, known.Name)) {
      return codePageOfNumber(known.Page);
    }
  }
  return nullptr;
}

}  // namespace dbfread
