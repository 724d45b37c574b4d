// Build step of libtqafile.so: turns the text table of the built-in tag dictionary
// (src/startup/builtintags.txt) into its binary form, written by the dictionary's own
// writer, as a C++ source holding the bytes.
//   tagdictionary <table> <output.cpp>
// A row that does not parse, an unknown type, location, category or units text, or a
// name given twice fails the build with the row's line number.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tqa/memfile.h"
#include "tqa/tagfile.h"

namespace {

// Reads the table row by row into an in-memory tag dictionary, serialises that into a memory block
// and prints the block as decimal numbers inside a C++ array. Every row error ends the run through
// Fail, whose result main returns. The output is opened only after the whole table has been
// accepted and serialised, so a bad row leaves an existing output file untouched.
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // The second search cannot fail once the first has found something. For two blanks, "ab" and a
  // carriage return, first is 2 and the last hit 3, giving length 2.
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // An empty field between two bars is kept, but nothing is produced after a final bar: "a|b|"
  // gives two fields. A row with an empty description therefore has six and is refused.
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(Trim(field));
  return fields;
}

int Fail(const char* table, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", table, line, what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tagdictionary <table> <output.cpp>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) return Fail(argv[1], 0, "cannot be read");

  tqa::CTagFile dictionary;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    // Everything from the first # on is dropped, so no field can contain that character. Skipped
    // lines still advance the row number.
    const std::string line = Trim(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    const auto f = Fields(line);
    if (f.size() != 7 || f[0].empty()) return Fail(argv[1], number, "not a row of seven fields");
    tqa::CTagEntry entry;
    tqa::CTagEntry::DATA_TYPE type{};
    tqa::CTagEntry::LOCATION location{};
    tqa::CTagEntry::CATEGORY category{};
    tqa::CTagEntry::UNITS units{};
    if (!tqa::CTagEntry::StrToDataType(f[1], type)) return Fail(argv[1], number, "unknown type " + f[1]);
    if (!tqa::CTagEntry::StrToLocation(f[2], location)) return Fail(argv[1], number, "unknown location " + f[2]);
    if (!tqa::CTagEntry::StrToCategory(f[3], category)) return Fail(argv[1], number, "unknown category " + f[3]);
    if (!tqa::CTagEntry::StrToUnits(f[4], units)) return Fail(argv[1], number, "unknown units " + f[4]);
    if (f[5] != "-" && f[5] != "0-7") return Fail(argv[1], number, "presets are - or 0-7");
    entry.SetDataType(type);
    entry.SetLocation(location);
    entry.SetCategory(category);
    entry.SetUnits(units);
    // The plain name is entered in either case. With presets 0-7 a row named X yields nine
    // entries, X and X_0 to X_7, which differ only in name and description.
    std::vector<std::pair<std::string, std::string>> forms{{f[0], f[6]}};
    if (f[5] == "0-7") {
      for (char p = '0'; p <= '7'; ++p) forms.emplace_back(f[0] + "_" + p, f[6] + ", preset " + p);
    }
    for (const auto& [name, description] : forms) {
      entry.SetName(name);
      entry.SetDescription(description);
      // The clash may also be between a generated name such as X_3 and a row that spells it out.
      if (!dictionary.AddTagEntry(entry)) return Fail(argv[1], number, "the name " + name + " is given twice");
    }
  }

  tqa::CMemFile block;
  if (!dictionary.SaveBinary(&block)) return Fail(argv[1], 0, "the dictionary cannot be written");

  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated at build time from src/startup/builtintags.txt by tools/tagdictionary.cpp.\n"
      << "#include \"startup/builtintags.h\"\n\nnamespace tqa::file {\n\n"
      << "const uint8_t kBuiltinTagDictionary[] = {";
  const uint8_t* bytes = block.data();
  for (uint64_t i = 0; i < block.size(); ++i) {
    // The cast makes the stream print a number: byte 65 comes out as 65, not as the letter A.
    out << (i % 16 == 0 ? "\n" : " ") << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\nconst size_t kBuiltinTagDictionarySize = sizeof(kBuiltinTagDictionary);\n\n}  // namespace tqa::file\n";
  // Closing flushes what is still buffered, so the test below also catches a late write error, as
  // well as a file that never opened.
  out.close();
  return out ? 0 : Fail(argv[2], 0, "cannot be written");
}
