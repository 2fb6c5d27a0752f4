// dbfexport's --help, printed from the options table and the formats table:
// a line of each option with its help, and each format's title, name and
// extension where the options name them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dbfexport/formats/format_table.h"
#include "dbfexport/options.h"

using namespace dbfread::exporter;

namespace {

// Returning the char array builds the string up to its first NUL, so writeHelp must end the text
// within kHelpSize bytes.
std::string helpText() {
  char text[kHelpSize];
  writeHelp(text);
  return text;
}

// Splits at newlines and drops them: a final newline adds no empty line, a blank line inside stays
// as "", and empty text gives no lines at all. Callers that index the result need text that isn't
// empty.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The line of --help that starts with `start`; "" for none.
std::string lineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : linesOf(text)) {
    // Given position 0, rfind can match only at the start of the line, so an option mentioned
    // further along in another's help is not found.
    if (line.rfind(start, 0) == 0) {
      return line;
    }
  }
  return "";
}

TEST(ExportHelpTest, EachOptionHasItsLineAndHelp) {
  std::string help = helpText();
  for (std::size_t o = 0; o < kOptionCount; ++o) {
    const OptionRule& rule = kOptions[o];
    SCOPED_TRACE(rule.Long);
    // Both forms put "--" in the same column: "  -f, " is as wide as the six blanks that stand in
    // when Short is 0.
    std::string names = rule.Short != 0 ? std::string("  -") + rule.Short + ", --" + rule.Long
                                        : std::string("      --") + rule.Long;
    if (rule.Value != nullptr) {
      names += std::string("=") + rule.Value;
    }
    // The blank after the names makes the match end there: a longer option name, or a value the
    // rule doesn't list, fails to match.
    std::string line = lineStarting(help, names + " ");
    // Has to stop the test here, since substr(26) below would throw on an empty line.
    ASSERT_NE(line, "");
    // The help starts in one column for every option, its later lines too;
    // its %s, if any, is filled from the formats table.
    std::vector<std::string> text = linesOf(rule.Help);
    // Without a %s this is npos, and the comparison below then covers the whole first line of the
    // help.
    std::size_t fill = text[0].find("%s");
    // Column 26 is where the help begins: "  -f, --format=FORMAT" takes 21 characters and five
    // blanks fill the rest.
    std::string shown = line.substr(26);
    EXPECT_EQ(shown.substr(0, fill), text[0].substr(0, fill));
    if (fill != std::string::npos) {
      // The filled-in text has no fixed length, so what follows the %s is compared with the end of
      // the shown line. For a help of "a %s b" shown as "a x|y b", fill is 2 and the last two
      // characters must be " b".
      std::string after = text[0].substr(fill + 2);
      EXPECT_EQ(shown.substr(shown.size() - after.size()), after);
    }
    // Starts at 1 because the first line was compared above. The option's own line is part of the
    // searched text, so the same words under another option don't count, and the closing newline
    // rules out a longer line.
    for (std::size_t l = 1; l < text.size(); ++l) {
      EXPECT_NE(help.find("\n" + line + "\n" + std::string(26, ' ') + text[l] + "\n"),
                std::string::npos);
    }
  }
}

TEST(ExportHelpTest, EachFormatIsNamedWhereTheOptionsTakeIt) {
  std::string help = helpText();
  std::string formats = lineStarting(help, "  -f, --format=FORMAT ");
  std::string folder = lineStarting(help, "  -d, --output-dir=DIR ");
  std::string crlf = lineStarting(help, "      --crlf ");
  // The description names the formats by their titles, its lines broken
  // between them.
  std::string description = help.substr(help.find('\n') + 1);
  description = description.substr(0, description.find("\nA TABLE"));
  for (char& c : description) {
    // A title that wraps at one of its own blanks is still found, as "a text" and "grid" on two
    // lines would be.
    c = c == '\n' ? ' ' : c;
  }
  for (std::size_t f = 0; f < kOutputFormatCount; ++f) {
    const OutputFormat& format = kOutputFormats[f];
    SCOPED_TRACE(format.Name);
    EXPECT_NE(description.find(format.Title), std::string::npos);
    EXPECT_NE(formats.find(std::string(" ") + format.Name), std::string::npos);
    // The last format in the table must be followed by ">" and the others by "|", so "csv|" is
    // looked for first and "txt>" last. Reordering the table moves the ">".
    EXPECT_NE(folder.find(std::string(format.Extension) + (f + 1 < kOutputFormatCount ? "|" : ">")),
              std::string::npos);
    if (format.TakesCrlf) {
      // Blanks on both sides make the title a whole word, as in "end CSV lines".
      EXPECT_NE(crlf.find(std::string(" ") + format.Title + " "), std::string::npos);
    }
  }
  EXPECT_NE(formats.find(std::string(defaultFormat().Name) + " (the default)"), std::string::npos);
  for (const std::string& line : linesOf(help)) {
    // linesOf has dropped the newline, so 79 counts the bytes of the line alone.
    EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST(ExportHelpTest, HelpReadsAsItDid) {
  // The tests above take what they expect from the tables and follow a change there; this one
  // holds the literal text, so a new option or format, or a reworded help, must be entered here
  // too.
  EXPECT_EQ(helpText(),
            "Usage: dbfexport [OPTION]... TABLE...\n"
            "Write the data of dBASE tables (.dbf), compressed ones (.dbc) too, as CSV,\n"
            "JSON Lines, SQL or a text grid.\n"
            "A TABLE of - is read from standard input.\n"
            "\n"
            "  -f, --format=FORMAT     csv (the default), jsonl, sql or text\n"
            "      --info              describe each table's structure instead\n"
            "      --check             list each table's defects instead\n"
            "  -o, --output=FILE       write to FILE, which appears only when complete\n"
            "  -d, --output-dir=DIR    write DIR/<stem>.<csv|jsonl|sql|txt> for each table\n"
            "  -j, --jobs=N            use N threads (default: one per processor)\n"
            "  -e, --encoding=NAME     read text in code page NAME (as in .cpg files)\n"
            "      --memo=FILE         the memo file of the one table (needed for -)\n"
            "      --include-deleted   add deleted records and a first column _deleted\n"
            "  -n, --limit=N           export at most N records of each table\n"
            "      --crlf              end CSV lines in CR LF\n"
            "      --dialect=DIALECT   postgresql (the default) or sqlite, for sql\n"
            "      --table-name=NAME   the SQL table's name (default: the file's stem)\n"
            "      --keep-padding      keep the trailing blanks of character fields\n"
            "      --binary-as-bytes   give C and V fields flagged binary as bytes (base64)\n"
            "      --records=COUNT     header (the default): the records the header counts;\n"
            "                          file: every whole record the file holds\n"
            "      --strict            make any defect an error\n"
            "  -q, --quiet             no defect summary, no progress line\n"
            "  -h, --help              show this help and exit\n"
            "  -V, --version           show the version and exit\n"
            "\n"
            "Exit status: 0 success, 1 defects under --check or --strict, 2 bad usage,\n"
            "3 a table or memo file could not be read, 4 the output could not be written.\n"
            "See dbfexport(1).\n");
}

}  // namespace
