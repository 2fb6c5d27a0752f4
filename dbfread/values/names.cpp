// The names the faces show of what the reader finds: defect kinds, variants,
// memo file kinds and code-page sources, each a key for data and, where a
// person reads it, a name.
#include "dbfread/values.h"

namespace dbfread {

namespace {

// Pairs a kind with its text explicitly, so a row's place in the table carries no meaning and the
// enum can be reordered freely.
struct DefectName {
  DefectKind Kind;
  const char* Name;
};

// Searched from the top, so the first row for a kind wins. A new kind needs a row here: the
// compiler does not ask for one, and without it the kind reads as "unknown".
constexpr DefectName kDefectNames[] = {
    {DefectKind::RecordCountTooLarge, "record_count_too_large"},
    {DefectKind::RecordCountTooSmall, "record_count_too_small"},
    {DefectKind::TruncatedRecord, "truncated_record"},
    {DefectKind::HeaderLengthMismatch, "header_length_mismatch"},
    {DefectKind::RecordLengthMismatch, "record_length_mismatch"},
    {DefectKind::MissingTerminator, "missing_terminator"},
    {DefectKind::DuplicateFieldName, "duplicate_field_name"},
    {DefectKind::EmptyFieldName, "empty_field_name"},
    {DefectKind::FieldOutsideRecord, "field_outside_record"},
    {DefectKind::LanguageDriverMismatch, "language_driver_mismatch"},
    {DefectKind::UnknownLanguageDriver, "unknown_language_driver"},
    {DefectKind::MemoFileMissing, "memo_file_missing"},
    {DefectKind::BadDeletionFlag, "bad_deletion_flag"},
    {DefectKind::StrayEndOfFile, "stray_end_of_file"},
    {DefectKind::BadNumber, "bad_number"},
    {DefectKind::NumberBeyondField, "number_beyond_field"},
    {DefectKind::BadDate, "bad_date"},
    {DefectKind::BadTimestamp, "bad_timestamp"},
    {DefectKind::BadLogical, "bad_logical"},
    {DefectKind::BadFloat, "bad_float"},
    {DefectKind::BadNullFlags, "bad_null_flags"},
    {DefectKind::BadVarLength, "bad_var_length"},
    {DefectKind::Unmappable, "unmappable"},
    {DefectKind::TextAfterNul, "text_after_nul"},
    {DefectKind::MemoPointerBeyondFile, "memo_pointer_beyond_file"},
    {DefectKind::BadMemoPointer, "bad_memo_pointer"},
    {DefectKind::BadMemoBlock, "bad_memo_block"},
    {DefectKind::MemoBeyondFile, "memo_beyond_file"},
    {DefectKind::MissingMemoTerminator, "missing_memo_terminator"},
    {DefectKind::TruncatedHeader, "truncated_header"},
    {DefectKind::TruncatedStream, "truncated_stream"},
    {DefectKind::TrailingStreamData, "trailing_stream_data"},
    {DefectKind::BadStreamDistance, "bad_stream_distance"},
    {DefectKind::BadChecksum, "bad_checksum"},
};

// Both pointers are to string literals, so they stay valid after the struct, returned by value, is
// gone; callers must not free them.
struct KindNames {
  const char* Key;
  const char* Name;
};

// With no default label, a compiler that checks switches over enums can point out an enumerator
// added without a case.
KindNames namesOf(FormatVariant variant) {
  switch (variant) {
    case FormatVariant::DBase4:
      return {"dbase4", "dBASE IV"};
    case FormatVariant::FoxPro2:
      return {"foxpro2", "FoxPro 2"};
    case FormatVariant::VisualFoxPro:
      return {"visual_foxpro", "Visual FoxPro"};
    case FormatVariant::DBase7:
      return {"dbase7", "dBASE 7"};
    case FormatVariant::DBase2:
      return {"dbase2", "dBASE II"};
    // Leaves the switch for the return below, which also serves a value outside the enumerators,
    // so the pointers are never null.
    case FormatVariant::DBase3:
      break;
  }
  return {"dbase3", "dBASE III"};
}

// Shares some keys with the variants, such as "dbase3", so a key alone does not tell which of the
// two enums it came from.
KindNames namesOf(MemoKind kind) {
  switch (kind) {
    case MemoKind::DBase3:
      return {"dbase3", "dBASE III"};
    case MemoKind::DBase4:
      return {"dbase4", "dBASE IV"};
    case MemoKind::FoxPro:
      return {"foxpro", "FoxPro"};
    case MemoKind::None:
      break;
  }
  return {"none", "none"};
}

}  // namespace

// A linear scan by value: BadDate, for one, passes the rows before it and gives "bad_date".
const char* defectKindName(DefectKind kind) {
  for (const DefectName& entry : kDefectNames) {
    if (entry.Kind == kind) {
      return entry.Name;
    }
  }
  // Reached only when no row matches, so the caller can print the result without a null check.
  return "unknown";
}

// The argument's enum type picks the namesOf overload; VisualFoxPro gives "visual_foxpro" here and
// "Visual FoxPro" from variantName.
const char* variantKey(FormatVariant variant) { return namesOf(variant).Key; }
const char* variantName(FormatVariant variant) { return namesOf(variant).Name; }
const char* memoKindKey(MemoKind kind) { return namesOf(kind).Key; }
const char* memoKindName(MemoKind kind) { return namesOf(kind).Name; }

// Gives a key alone, with no display name beside it, hence plain strings rather than KindNames.
const char* codePageSourceKey(CodePageSource source) {
  switch (source) {
    // The key differs from the enumerator's name, so it cannot be derived from it.
    case CodePageSource::Caller:
      return "option";
    case CodePageSource::LanguageDriver:
      return "language_driver";
    case CodePageSource::CpgFile:
      return "cpg_file";
    case CodePageSource::Undeclared:
      break;
  }
  return "undeclared";
}

}  // namespace dbfread
