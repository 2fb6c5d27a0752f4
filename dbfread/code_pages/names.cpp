// Code pages found by the names that .cpg files and iconv give them.
#include <cstring>

#include "dbfread/code_pages/code_page.h"
#include "dbfread/code_pages/tables.h"
#include "dbfread/util/ascii.h"

namespace dbfread {

namespace {

constexpr std::size_t kMaxNameChars = 32;  // longer than every name known here
constexpr unsigned kLargestPageNumber = 65535;

// Names that are not a prefix and a number, with separators dropped and in
// upper case, and the canonical name of their page. A name stands for a page
// only where the page is that page or a superset that writers use for it:
// GBK holds GB2312 (as EUC-CN), cp949 holds EUC-KR, cp950 is Windows' Big5,
// cp932 Windows' Shift_JIS, cp874 holds TIS-620.
struct NameAlias {
  const char* Name;
  const char* Page;
};

constexpr NameAlias kAliases[] = {
    {"UTF8", "utf-8"},
    {"ASCII", "ascii"},
    {"USASCII", "ascii"},
    {"ANSIX341968", "ascii"},
    {"ISO646US", "ascii"},
    {"LATIN1", "iso-8859-1"},
    {"L1", "iso-8859-1"},
    {"LATIN2", "iso-8859-2"},
    {"L2", "iso-8859-2"},
    {"LATIN3", "iso-8859-3"},
    {"L3", "iso-8859-3"},
    {"LATIN4", "iso-8859-4"},
    {"L4", "iso-8859-4"},
    {"LATIN5", "iso-8859-9"},
    {"L5", "iso-8859-9"},
    {"LATIN6", "iso-8859-10"},
    {"L6", "iso-8859-10"},
    {"LATIN7", "iso-8859-13"},
    {"L7", "iso-8859-13"},
    {"LATIN8", "iso-8859-14"},
    {"L8", "iso-8859-14"},
    {"LATIN9", "iso-8859-15"},
    {"LATIN10", "iso-8859-16"},
    {"KOI8R", "koi8-r"},
    {"KOI8U", "koi8-u"},
    {"TIS620", "cp874"},
    {"MACINTOSH", "mac-roman"},
    {"MAC", "mac-roman"},
    {"MACROMAN", "mac-roman"},
    {"XMACROMAN", "mac-roman"},
    {"MACCYRILLIC", "mac-cyrillic"},
    {"XMACCYRILLIC", "mac-cyrillic"},
    {"MACCENTRALEUROPE", "mac-latin2"},
    {"MACCE", "mac-latin2"},
    {"XMACCE", "mac-latin2"},
    {"MACLATIN2", "mac-latin2"},
    {"MACGREEK", "mac-greek"},
    {"XMACGREEK", "mac-greek"},
    {"SHIFTJIS", "cp932"},
    {"SJIS", "cp932"},
    {"MSKANJI", "cp932"},
    {"WINDOWS31J", "cp932"},
    {"GBK", "cp936"},
    {"GB2312", "cp936"},
    {"EUCCN", "cp936"},
    {"UHC", "cp949"},
    {"EUCKR", "cp949"},
    {"KSC56011987", "cp949"},
    {"BIG5", "cp950"},
    {"BIGFIVE", "cp950"},
    {"CNBIG5", "cp950"},
    {"CSBIG5", "cp950"},
};

// Which numbered pages a prefix may name: "CP" and a bare number any of them;
// "WINDOWS", "IBM" and their kin only the pages of their own family.
enum class PageFamily { Any, Windows, Dos };

struct NumberPrefix {
  const char* Prefix;
  PageFamily Family;
};

constexpr NumberPrefix kNumberPrefixes[] = {
    {"", PageFamily::Any},        {"CP", PageFamily::Any},       {"WINDOWS", PageFamily::Windows},
    {"WIN", PageFamily::Windows}, {"ANSI", PageFamily::Windows}, {"MS", PageFamily::Windows},
    {"IBM", PageFamily::Dos},     {"OEM", PageFamily::Dos},      {"DOS", PageFamily::Dos},
};

bool isDosPage(unsigned number) { return number >= 437 && number <= 869; }

bool isWindowsPage(unsigned number) {
  return number == 874 || (number >= 932 && number <= 950) || (number >= 1250 && number <= 1258);
}

bool inFamily(unsigned number, PageFamily family) {
  switch (family) {
    case PageFamily::Windows:
      return isWindowsPage(number);
    case PageFamily::Dos:
      return isDosPage(number);
    case PageFamily::Any:
      break;
  }
  return true;
}

// Digits alone, without a leading zero, to a number of at most five digits.
bool readNumber(std::string_view digits, unsigned& number) {
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') {
    return false;
  }
  number = 0;
  for (char c : digits) {
    if (!isAsciiDigit(c)) {
      return false;
    }
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number <= kLargestPageNumber;
}

// Views are cut with remove_prefix and sizes, never substr, which may throw.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text.data(), prefix.size()) == prefix;
}

std::string_view after(std::string_view text, std::size_t count) {
  text.remove_prefix(count < text.size() ? count : text.size());
  return text;
}

// "ISO-8859-5", "ISO8859_5", "8859-5": part 5 of ISO 8859.
const CodePage* findIso8859Part(std::string_view name) {
  if (startsWith(name, "ISO")) {
    name.remove_prefix(3);
  }
  if (!startsWith(name, "8859")) {
    return nullptr;
  }
  unsigned part = 0;
  if (!readNumber(after(name, 4), part) || part > 16) {
    return nullptr;
  }
  char canonical[] = "iso-8859-NN";
  std::size_t end = std::strlen("iso-8859-");
  if (part >= 10) {
    canonical[end++] = static_cast<char>('0' + part / 10);
  }
  canonical[end++] = static_cast<char>('0' + part % 10);
  canonical[end] = '\0';
  return codePageOfCanonicalName(canonical);
}

const CodePage* findNumberedPage(std::string_view name) {
  for (const NumberPrefix& prefix : kNumberPrefixes) {
    unsigned number = 0;
    if (startsWith(name, prefix.Prefix) &&
        readNumber(after(name, std::strlen(prefix.Prefix)), number) &&
        inFamily(number, prefix.Family)) {
      return codePageOfNumber(number);
    }
  }
  return nullptr;
}

}  // namespace

const CodePage* codePageOfCanonicalName(std::string_view name) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (name == kCodePages[i]->Name) {
      return kCodePages[i];
    }
  }
  return nullptr;
}

const CodePage* codePageOfNumber(unsigned number) {
  // 0 stands for no number.
  for (std::size_t i = 0; number != 0 && i < kCodePageCount; ++i) {
    if (kCodePages[i]->Number == number) {
      return kCodePages[i];
    }
  }
  return nullptr;
}

const CodePage* findCodePage(std::string_view name) {
  // Separators, blanks and line ends (a .cpg file's own) carry no meaning.
  char folded[kMaxNameChars];
  std::size_t length = 0;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!isAsciiDigit(c) && !(c >= 'A' && c <= 'Z')) {
      continue;
    }
    if (length == kMaxNameChars) {
      return nullptr;
    }
    folded[length++] = c;
  }
  std::string_view key(folded, length);
  for (const NameAlias& alias : kAliases) {
    if (key == alias.Name) {
      return codePageOfCanonicalName(alias.Page);
    }
  }
  if (const CodePage* page = findIso8859Part(key)) {
    return page;
  }
  return findNumberedPage(key);
}

const char* codePageName(const CodePage& page) { return page.Name; }

const CodePage& utf8CodePage() { return kUtf8Page; }

const CodePage& cp437CodePage() { return kCp437Page; }

}  // namespace dbfread
