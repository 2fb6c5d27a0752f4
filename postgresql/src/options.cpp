// The wrapper's options, each defined once in kOptions: where it may stand,
// the words it takes, and whether it names a file of the server.
#include "dbfread/values.h"
//
#include "postgresql/src/options.h"

namespace dbf_fdw {

namespace {

constexpr int kMostParallelWorkers = 1024;  // max_parallel_workers_per_gather's own limit

// The order must match DeletedRecords, since applyOption casts a word's index to the enum and
// deletedRecordsName indexes back: "only" is 2, DeletedRecords::Only. The closing nullptr ends the
// loops over the words.
const char* const kDeletedWords[] = {"skip", "include", "only", nullptr};
// In the order of DefectLevel, for the same cast: "notice" is 0, "warning" 1.
const char* const kDefectWords[] = {"notice", "warning", nullptr};

// Picks the check in validateOption. Rows of kOptions that repeat a name for several contexts
// share one Id.
enum class Id : uint8 { Filename, Memo, Encoding, Deleted, Defects, ParallelWorkers, Field };

// Name and Context together identify a rule, so one name may have several rows, one for each place
// it may stand.
struct OptionRule {
  const char* Name;
  Oid Context;
  Id Option;
  bool NamesFile;            // only a reader of the server's files may set it
  const char* const* Words;  // the values it takes; nullptr: any
};

// A foreign table's options may stand on its server too, as its defaults,
// and on IMPORT FOREIGN SCHEMA for every table it makes; the files only on
// the table.
const OptionRule kOptions[] = {
    {"filename", ForeignTableRelationId, Id::Filename, true, nullptr},
    {"memo", ForeignTableRelationId, Id::Memo, true, nullptr},
    {"encoding", ForeignTableRelationId, Id::Encoding, false, nullptr},
    {"encoding", ForeignServerRelationId, Id::Encoding, false, nullptr},
    {"encoding", kImportContext, Id::Encoding, false, nullptr},
    {"deleted", ForeignTableRelationId, Id::Deleted, false, kDeletedWords},
    {"deleted", ForeignServerRelationId, Id::Deleted, false, kDeletedWords},
    {"deleted", kImportContext, Id::Deleted, false, kDeletedWords},
    {"defects", ForeignTableRelationId, Id::Defects, false, kDefectWords},
    {"defects", ForeignServerRelationId, Id::Defects, false, kDefectWords},
    {"defects", kImportContext, Id::Defects, false, kDefectWords},
    {"parallel_workers", ForeignTableRelationId, Id::ParallelWorkers, false, nullptr},
    {"field", AttributeRelationId, Id::Field, false, nullptr},
};

// The match is exact and case-sensitive. nullptr covers both an unknown name and a known one in
// the wrong place, such as filename on a server.
const OptionRule* ruleOf(const char* name, Oid context) {
  for (const OptionRule& rule : kOptions) {
    if (rule.Context == context && strcmp(rule.Name, name) == 0) {
      return &rule;
    }
  }
  return nullptr;
}

// The index of `word` among `words`, or -1.
int wordIndex(const char* const* words, const char* word) {
  for (int i = 0; words[i] != nullptr; ++i) {
    if (strcmp(words[i], word) == 0) {
      return i;
    }
  }
  return -1;
}

void listWords(StringInfo text, const char* const* words) {
  for (int i = 0; words[i] != nullptr; ++i) {
    appendStringInfo(text, "%s%s", i == 0 ? "" : ", ", words[i]);
  }
}

// The hint is gathered from the rows of kOptions for this context, so a new row shows up in it by
// itself. A user mapping has no rows and gets the second hint.
[[noreturn]] void unknownOption(const char* name, Oid context) {
  StringInfoData valid;
  initStringInfo(&valid);
  for (const OptionRule& rule : kOptions) {
    if (rule.Context == context) {
      appendStringInfo(&valid, "%s%s", valid.len == 0 ? "" : ", ", rule.Name);
    }
  }
  ereport(ERROR, (errcode(ERRCODE_FDW_INVALID_OPTION_NAME), errmsg("invalid option \"%s\"", name),
                  valid.len > 0 ? errhint("Valid options in this context are: %s", valid.data)
                                : errhint("There are no valid options in this context.")));
  pg_unreachable();
}

[[noreturn]] void badValue(const char* name, const char* value, const char* expected) {
  // The hint goes through "%s" so that a percent sign in the text is not read as a format.
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("invalid value for option \"%s\": \"%s\"", name, value),
                  errhint("%s", expected)));
  pg_unreachable();
}

// Serves both validation and applyOption, so the two agree on the range. The flags of 0 allow no
// unit: "4" gives 4, while "4kB", "-1" and "1025" are errors. 0 is valid and leaves the planner
// without a parallel path.
int parallelWorkersOf(const char* name, const char* value) {
  int workers = 0;
  if (!parse_int(value, &workers, 0, nullptr) || workers < 0 || workers > kMostParallelWorkers) {
    badValue(name, value, psprintf("A whole number from 0 to %d.", kMostParallelWorkers));
  }
  return workers;
}

void validateOption(const DefElem* option, const OptionRule& rule) {
  const char* value = defGetString(const_cast<DefElem*>(option));
  // The right to name files is tested before the value is looked at, so a role without it gets the
  // permission error whatever it wrote.
  if (rule.NamesFile) {
    requireServerFileReader(psprintf("the %s option", rule.Name));
  }
  // Refusing a word outside the list here is what lets applyOption cast wordIndex's result without
  // testing for -1.
  if (rule.Words != nullptr && wordIndex(rule.Words, value) < 0) {
    StringInfoData words;
    initStringInfo(&words);
    listWords(&words, rule.Words);
    badValue(rule.Name, value, psprintf("One of: %s.", words.data));
  }
  switch (rule.Option) {
    case Id::Filename:
    case Id::Memo:
      // "-" would be the server's standard input.
      if (value[0] == '\0' || strcmp(value, "-") == 0) {
        badValue(rule.Name, value, "The name of a file.");
      }
      break;
    case Id::Encoding:
      // An unknown code page is refused when the option is set rather than when a query first
      // opens the table.
      if (!dbfread::knowsEncoding(value)) {
        badValue(rule.Name, value,
                 "A code page such as cp1252, cp850, cp437, iso-8859-1 or utf-8.");
      }
      break;
    case Id::ParallelWorkers:
      parallelWorkersOf(rule.Name, value);
      break;
    case Id::Field:
      // Only emptiness is tested; the table is not opened here to see whether it has such a field.
      if (value[0] == '\0') {
        badValue(rule.Name, value, "The name of a field of the table.");
      }
      break;
    // Their words were checked against the rule's list above, so nothing is left to test.
    case Id::Deleted:
    case Id::Defects:
      break;
  }
}

}  // namespace

// The test is on the current user, which inside a SECURITY DEFINER function is the function's
// owner.
void requireServerFileReader(const char* what) {
  if (!superuser() && !has_privs_of_role(GetUserId(), ROLE_PG_READ_SERVER_FILES)) {
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied to use %s of dbf_fdw", what),
                    errdetail("Only superusers and roles with the privileges of "
                              "pg_read_server_files may name files of the server.")));
  }
}

void validateOptions(List* options, Oid catalog) {
  bool hasFilename = false;
  ListCell* cell;
  foreach (cell, options) {
    DefElem* option = static_cast<DefElem*>(lfirst(cell));
    const OptionRule* rule = ruleOf(option->defname, catalog);
    if (rule == nullptr) {
      unknownOption(option->defname, catalog);
    }
    validateOption(option, *rule);
    hasFilename = hasFilename || rule->Option == Id::Filename;
  }
  // Only a foreign table must have a filename; for other catalogs an empty list passes.
  if (catalog == ForeignTableRelationId && !hasFilename) {
    ereport(ERROR, (errcode(ERRCODE_FDW_OPTION_NAME_NOT_FOUND),
                    errmsg("a dbf_fdw foreign table needs the option filename")));
  }
}

// Expects an option that validateOptions has accepted. A later call for the same name overwrites
// the earlier value, and a name not listed is ignored. Strings are kept as the pointers
// defGetString returns, so they must outlive `options`.
void applyOption(const DefElem* option, TableOptions& options) {
  const char* value = defGetString(const_cast<DefElem*>(option));
  const char* name = option->defname;
  if (strcmp(name, "filename") == 0) {
    options.Filename = value;
  } else if (strcmp(name, "memo") == 0) {
    options.Memo = value;
  } else if (strcmp(name, "encoding") == 0) {
    options.Encoding = value;
  } else if (strcmp(name, "deleted") == 0) {
    options.Deleted = static_cast<DeletedRecords>(wordIndex(kDeletedWords, value));
  } else if (strcmp(name, "defects") == 0) {
    options.Defects = static_cast<DefectLevel>(wordIndex(kDefectWords, value));
  } else if (strcmp(name, "parallel_workers") == 0) {
    options.ParallelWorkers = parallelWorkersOf(name, value);
  }
}

TableOptions foreignTableOptions(Oid relation) {
  ForeignTable* table = GetForeignTable(relation);
  ForeignServer* server = GetForeignServer(table->serverid);
  TableOptions options;
  // The server's list goes first so that the table's values overwrite it: encoding cp850 on the
  // server and cp1252 on the table gives cp1252. What neither sets keeps the default from
  // TableOptions.
  List* lists[] = {server->options, table->options};
  for (List* list : lists) {
    ListCell* cell;
    foreach (cell, list) {
      applyOption(static_cast<DefElem*>(lfirst(cell)), options);
    }
  }
  return options;
}

const char* columnFieldOption(Oid relation, AttrNumber column) {
  ListCell* cell;
  foreach (cell, GetForeignColumnOptions(relation, column)) {
    DefElem* option = static_cast<DefElem*>(lfirst(cell));
    if (strcmp(option->defname, "field") == 0) {
      return defGetString(option);
    }
  }
  return nullptr;
}

// The reverse of the cast in applyOption: DeletedRecords::Include is 1 and gives "include". The
// string is static and needs no freeing.
const char* deletedRecordsName(DeletedRecords deleted) {
  return kDeletedWords[static_cast<int>(deleted)];
}

}  // namespace dbf_fdw
