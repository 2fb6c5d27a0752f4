// IMPORT FOREIGN SCHEMA over a folder: its tables in the order of their file
// names, each a CREATE FOREIGN TABLE of the columns the export makes; a
// table that cannot be read is left out with a warning that says why.
#include "postgresql/src/import.h"

#include "postgresql/src/table_columns.h"

namespace dbf_fdw {

namespace {

constexpr int kMostColumns = MaxHeapAttributeNumber;    // PostgreSQL's limit of a table
const char* const kTableSuffixes[] = {".dbf", ".dbc"};  // the file names taken, any case

bool isTableFile(const char* name) {
  std::size_t length = strlen(name);
  for (const char* suffix : kTableSuffixes) {
    std::size_t size = strlen(suffix);
    if (length > size && pg_strcasecmp(name + length - size, suffix) == 0) {
      return true;
    }
  }
  return false;
}

int compareNames(const ListCell* a, const ListCell* b) {
  return strcmp(static_cast<const char*>(lfirst(a)), static_cast<const char*>(lfirst(b)));
}

// A file name for a message whatever its bytes: each beyond ASCII as \xHH.
const char* shownFileName(const char* name) {
  StringInfoData shown;
  initStringInfo(&shown);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (*p >= 0x80 || *p < 0x20) {
      appendStringInfo(&shown, "\\x%02x", *p);
    } else {
      appendStringInfoChar(&shown, static_cast<char>(*p));
    }
  }
  return shown.data;
}

// The table files of `folder`, sorted by name.
List* tableFiles(const char* folder) {
  DIR* directory = AllocateDir(folder);
  if (directory == nullptr) {
    int number = errno;
    errno = number;
    ereport(ERROR, (errcode_for_file_access(),
                    errmsg("could not open folder \"%s\": %s", folder, strerror(number))));
  }
  List* names = NIL;
  struct dirent* entry;
  while ((entry = ReadDir(directory, folder)) != nullptr) {
    if (isTableFile(entry->d_name)) {
      names = lappend(names, pstrdup(entry->d_name));
    }
  }
  FreeDir(directory);
  list_sort(names, compareNames);
  return names;
}

// The table's name as the export names it: the file name without its
// extension, in UTF-8 by the rule of text without a code page, cut to the
// bytes PostgreSQL keeps; then in the server's encoding.
const char* tableNameOf(const char* file) {
  std::string_view stem = dbfread::tableStem(file);
  char* utf8 = static_cast<char*>(palloc(stem.size() * 3 + 1));
  std::size_t length = dbfread::undeclaredTextToUtf8(stem.data(), stem.size(), utf8);
  length = dbfread::cutAtCharacter(std::string_view(utf8, length), dbfread::kPostgreSqlNameBytes);
  utf8[length] = '\0';
  return pg_any_to_server(utf8, static_cast<int>(length), PG_UTF8);
}

bool isTaken(const char* name, const List* names) {
  ListCell* cell;
  foreach (cell, names) {
    if (strcmp(static_cast<const char*>(lfirst(cell)), name) == 0) {
      return true;
    }
  }
  return false;
}

// A name that two files give (their names cut to the same 63 bytes) gets
// _2, _3, ... in the later ones, within the 63 bytes, as a column's does.
const char* uniqueName(const char* base, const List* names) {
  int length = static_cast<int>(strlen(base));
  const char* name = base;
  for (int suffix = 2; isTaken(name, names); ++suffix) {
    char digits[16];
    int size = snprintf(digits, sizeof digits, "_%d", suffix);
    int kept = pg_mbcliplen(base, length, static_cast<int>(dbfread::kPostgreSqlNameBytes) - size);
    name = psprintf("%.*s%s", kept, base, digits);
  }
  return name;
}

void appendOption(StringInfo sql, const char* name, const char* value, bool& first) {
  appendStringInfo(sql, "%s%s %s", first ? "" : ", ", name, quote_literal_cstr(value));
  first = false;
}

// The CREATE FOREIGN TABLE of one table, or nullptr with a warning.
char* createStatement(const char* name, const char* path, const TableOptions& options,
                      const char* server, List* given) {
  MemoryContext probe =
      AllocSetContextCreate(CurrentMemoryContext, "dbf_fdw import", ALLOCSET_DEFAULT_SIZES);
  MemoryContext caller = MemoryContextSwitchTo(probe);
  TableOptions tableOptions = options;
  tableOptions.Filename = path;
  OpenFailure failure{};
  OpenedTable* table = tryOpenTable(tableOptions, probe, failure);
  char* statement = nullptr;
  if (table == nullptr) {
    ereport(WARNING, (errmsg("%s; table \"%s\" not imported", failure.Message, name)));
  } else {
    TableColumns columns = tableColumns(table, options.Deleted != DeletedRecords::Skip);
    if (columns.Count > kMostColumns) {
      ereport(WARNING, (errmsg("DBF file \"%s\" has %d columns, more than the %d of a table; "
                               "table \"%s\" not imported",
                               path, columns.Count, kMostColumns, name)));
    } else {
      StringInfoData sql;
      initStringInfo(&sql);
      appendStringInfo(&sql, "CREATE FOREIGN TABLE %s (", quote_identifier(name));
      for (int c = 0; c < columns.Count; ++c) {
        const TableColumn& column = columns.Columns[c];
        char type[dbfread::kSqlTypeSize];
        std::string_view sqlType =
            dbfread::sqlTypeOf(column.Column, dbfread::SqlDialect::PostgreSql, type);
        const char* columnName =
            pg_any_to_server(column.Name, static_cast<int>(column.Column.Name.size()), PG_UTF8);
        appendStringInfo(&sql, "%s%s %.*s", c == 0 ? "" : ", ", quote_identifier(columnName),
                         static_cast<int>(sqlType.size()), sqlType.data());
      }
      appendStringInfo(&sql, ") SERVER %s OPTIONS (", quote_identifier(server));
      bool first = true;
      appendOption(&sql, "filename", path, first);
      ListCell* cell;
      foreach (cell, given) {
        DefElem* option = static_cast<DefElem*>(lfirst(cell));
        appendOption(&sql, option->defname, defGetString(option), first);
      }
      appendStringInfoString(&sql, ")");
      statement = MemoryContextStrdup(caller, sql.data);
    }
  }
  MemoryContextSwitchTo(caller);
  MemoryContextDelete(probe);
  return statement;
}

}  // namespace

List* importFolder(ImportForeignSchemaStmt* statement, Oid serverOid) {
  requireServerFileReader("IMPORT FOREIGN SCHEMA");
  validateOptions(statement->options, kImportContext);
  TableOptions options;
  ListCell* cell;
  foreach (cell, statement->options) {
    applyOption(static_cast<DefElem*>(lfirst(cell)), options);
  }
  const char* server = GetForeignServer(serverOid)->servername;
  const char* folder = statement->remote_schema;
  std::size_t folderLength = strlen(folder);
  bool separated = folderLength > 0 && folder[folderLength - 1] == '/';
  List* made = NIL;
  List* names = NIL;
  foreach (cell, tableFiles(folder)) {
    CHECK_FOR_INTERRUPTS();
    const char* file = static_cast<const char*>(lfirst(cell));
    char* path = psprintf("%s%s%s", folder, separated ? "" : "/", file);
    // The statement is text of the server's encoding, and so must be the name.
    if (pg_verifymbstr(path, static_cast<int>(strlen(path)), true) == false) {
      ereport(WARNING, (errmsg("the name of DBF file \"%s\" is not valid %s; not imported",
                               shownFileName(path), GetDatabaseEncodingName())));
      continue;
    }
    const char* name = tableNameOf(file);
    if (!IsImportableForeignTable(name, statement)) {
      continue;
    }
    name = uniqueName(name, names);
    char* create = createStatement(name, path, options, server, statement->options);
    if (create != nullptr) {
      made = lappend(made, create);
      names = lappend(names, const_cast<char*>(name));
    }
  }
  return made;
}

}  // namespace dbf_fdw
