// POD tables: the field rules on loading (with and without a header), saved files read
// by Python's csv module, the row cache, diff cache and diff file, column handles and
// removal, "NumDPs" on saving, refused input (column counts, huge files, unwritable
// values), saves that fail without touching the original, the unit tables, and a
// randomised comparison with an in-memory model over 100,000 rows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "faultsweep.h"
#include "kernelpaths.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "memfs.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/podfile.h"
#include "tqa/strings.h"

namespace {

using tqa::CPODFile;

std::wstring W(const std::string& s) { return tqa::towide(s); }

std::string Header(const std::string& extra) {
  return "HdSize auto\r\nKeyWrd POD\r\nNumDPs auto\r\n" + extra + "DATA\r\n";
}

bool LoadText(CPODFile& t, const tqatest::TempDir& dir, const std::string& text, bool requireHeader = true) {
  tqatest::WriteFile(dir.file("t.pod"), text);
  return t.Load(tqa::fileSystem(), W(dir.file("t.pod")), requireHeader);
}

std::vector<std::vector<std::string>> Cells(CPODFile& t) {
  std::vector<std::vector<std::string>> rows;
  for (unsigned r = 0; r < t.nDPs(); ++r) {
    rows.emplace_back();
    for (unsigned c = 0; c < t.nParams(); ++c) rows.back().push_back(t.GetValue(c, r));
  }
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

// The cells as a column scan gives them, column by column, a run of rows at a time.
Rows Scanned(CPODFile& t, unsigned run = 3) {
  Rows rows(t.nDPs(), std::vector<std::string>(t.nParams()));
  for (unsigned c = 0; c < t.nParams(); ++c) {
    for (unsigned first = 0; first < t.nDPs(); first += run) {
      unsigned next = first;
      const unsigned got = t.ScanColumn(c, first, run, [&](unsigned row, std::string_view text) {
        EXPECT_EQ(row, next++);
        rows[row][c] = std::string(text);
      });
      EXPECT_EQ(got, std::min(run, t.nDPs() - first));
    }
  }
  return rows;
}

TEST(PODFile, SplitsFieldsByRunsOfDelimitersAndQuotes) {
  struct Case {
    std::string data;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"a,,b\n", {{"a", "b", ""}}},
      {"\"\"\t2\t3\r\n", {{"", "2", "3"}}},
      {",x\n", {{"", "x", ""}}},
      {"\"a b,c\"xyz|2 ; 3\n", {{"a b,c", "2", "3"}}},
      {"1\n", {{"1", "", ""}}},
      {"1 2 3 4 5\n", {{"1", "2", "3"}}},
      {"1\n2\n", {{"1", "", ""}, {"2", "", ""}}},
      {"1\n2", {{"1", "", ""}, {"2", "", ""}}},
      {"1\n\n", {{"1", "", ""}, {"", "", ""}}},
      {"", {}},
      {"5\"\t\"q\"\n", {{"5\"", "q", ""}}},
      // A quoted field runs over CR but ends with its line; a cell ends at CR or LF.
      {"\"a\rb\"\t2\n", {{"a", "2", ""}}},
      {"\"a\nb\"\t2\n", {{"a", "", ""}, {"b\"", "2", ""}}},
      {"\"a b\r\n", {{"a b", "", ""}}},
      // A cell is cut at 255 bytes, a row at 8,191; a NUL byte ends the row's text.
      {std::string(300, 'a') + "\t\"" + std::string(300, 'b') + "\"\n",
       {{std::string(255, 'a'), std::string(255, 'b'), ""}}},
      {std::string(8100, 'a') + "\t" + std::string(200, 'b') + "\t3\n",
       {{std::string(255, 'a'), std::string(90, 'b'), ""}}},
      {std::string("1\0x\t2\n3\n", 8), {{"1", "", ""}, {"3", "", ""}}},
      {"\"\"\"\t\"a\"b\"\t\"5\n", {{"", "a", "5"}}},
  };
  tqatest::TempDir dir;
  for (const Case& c : cases) {
    CPODFile t;
    ASSERT_TRUE(LoadText(t, dir, Header("NParam 3\r\n") + c.data)) << c.data;
    // A column scan splits and cuts every cell as reading it alone does.
    EXPECT_EQ(Scanned(t), c.rows) << c.data;
    EXPECT_EQ(Cells(t), c.rows) << c.data;
    EXPECT_TRUE(t.IsOpen());
    EXPECT_FALSE(t.IsModified());
  }
}

// The row index on each path of the line search: rows of every length and empty ones,
// CR LF and LF, lines across the edges of the blocks loading reads, a last line without LF;
// the rows read forwards, backwards and in jumps.
class PODRowIndexPaths : public tqatest::KernelPathTest {};

TEST_P(PODRowIndexPaths, FindsEveryRowAcrossReadBlocksInAnyOrder) {
  tqatest::TempDir dir;
  std::mt19937 rng(77);
  std::string text = Header("NParam 2\r\n");
  Rows model;
  while (text.size() < 1600000) {
    const std::string a = std::to_string(model.size());
    const std::string b(rng() % 4 == 0 ? 0 : rng() % 90, static_cast<char>('a' + model.size() % 26));
    if (rng() % 8 == 0) {
      text += "\n";
      model.push_back({"", ""});
    } else {
      text += a + "\t" + b + (rng() % 2 != 0 ? "\r\n" : "\n");
      model.push_back({a, b});
    }
  }
  text += "last\tx";
  model.push_back({"last", "x"});
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, text));
  ASSERT_EQ(t.nDPs(), model.size());
  for (unsigned r = 0; r < model.size(); ++r) {
    ASSERT_EQ(t.GetValue(0, r), model[r][0]) << r;
    ASSERT_EQ(t.GetValue(1, r), model[r][1]) << r;
  }
  // Backwards from the last row, then in jumps: the read-ahead block is placed for the
  // walk's direction, and a row is never served from a block that does not hold it.
  for (unsigned r = static_cast<unsigned>(model.size()); r-- > 0;) {
    ASSERT_EQ(t.GetValue(1, r), model[r][1]) << r;
    ASSERT_EQ(t.GetValue(0, r), model[r][0]) << r;
  }
  for (int k = 0; k < 3000; ++k) {
    const unsigned r = static_cast<unsigned>(rng() % model.size());
    ASSERT_EQ(t.GetValue(0, r), model[r][0]) << r;
    ASSERT_EQ(t.GetValue(1, r), model[r][1]) << r;
  }
  // Column scans in runs taken from the last rows back to the first.
  const auto rows = static_cast<unsigned>(model.size());
  for (unsigned end = rows; end > 0;) {
    const unsigned first = end > 700 ? end - 700 : 0;
    for (unsigned c = 0; c < 2; ++c) {
      unsigned row = first;
      ASSERT_EQ(t.ScanColumn(c, first, end - first, [&](unsigned r, std::string_view text) {
        ASSERT_EQ(r, row++);
        ASSERT_EQ(text, model[r][c]) << r;
      }), end - first);
    }
    end = first;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PODRowIndexPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

TEST(PODFile, ReadsAttributeLinesAndPlainTablesWithoutHeader) {
  tqatest::TempDir dir;
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, Header("NParam 2\r\nPNSize 20\r\nPUSize 20\r\nPCSize 0\r\nPTSize 9\r\n") +
                                   "Time\t\"Pos X\"\r\nsec\tm\r\nfour\tth\r\n1\t2\r\n"));
  EXPECT_STREQ(t[0u].name, "Time");
  EXPECT_STREQ(t[1u].name, "Pos X");
  EXPECT_STREQ(t[1u].units, "m");
  EXPECT_STREQ(t[1u].classification, "");
  EXPECT_STREQ(t[0u].pt, "four");
  EXPECT_EQ(Cells(t), (Rows{{"1", "2"}}));

  const std::string plain = "A B C\r\nu1 u2 u3\r\nc1 c2 c3\r\n1 2 3\r\n4 5 6\r\n";
  EXPECT_FALSE(LoadText(t, dir, plain, true));
  EXPECT_FALSE(t.IsOpen());
  ASSERT_TRUE(LoadText(t, dir, plain, false));
  EXPECT_EQ(t.nParams(), 3u);
  EXPECT_STREQ(t[2u].name, "C");
  EXPECT_STREQ(t[2u].units, "u3");
  EXPECT_STREQ(t[2u].classification, "c3");
  EXPECT_EQ(Cells(t), (Rows{{"1", "2", "3"}, {"4", "5", "6"}}));
}

TEST(PODFile, RefusesBadHeadersColumnCountsAndHugeFiles) {
  tqatest::TempDir dir;
  struct Case {
    std::string text;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"HdSize auto\r\nKeyWrd XYZ\r\nNumDPs 1\r\nNParam 1\r\nDATA\r\n1\n", "KeyWrd is not POD"},
      {Header("") + "1\n", "NParam is empty"},
      {"HdSize auto\r\nKeyWrd POD\r\nNParam 1\r\nDATA\r\n1\n", "NumDPs is empty"},
      {Header("NParam many\r\n") + "1\n", "is not a column count"},
      {Header("NParam 4294967295\r\n") + "1\n", "is not a column count"},
      {Header("NParam 4097\r\n") + "1\n", "is not a column count"},
      {Header("NParam -1\r\n") + "1\n", "is not a column count"},
  };
  for (const Case& c : cases) {
    CPODFile t;
    tqatest::LogCapture log;
    EXPECT_FALSE(LoadText(t, dir, c.text)) << c.text;
    EXPECT_NE(log.Take().find(c.why), std::string::npos) << c.text;
    EXPECT_FALSE(t.IsOpen());
    EXPECT_EQ(t.nDPs(), 0u);
  }
  // Beyond 4 GiB (sparse): row offsets would not fit.
  const std::string big = dir.file("big.pod");
  tqatest::WriteFile(big, Header("NParam 1\r\n") + "1\n");
  ASSERT_EQ(::truncate(big.c_str(), (int64_t{1} << 32) + 100), 0);
  CPODFile t;
  tqatest::LogCapture log;
  EXPECT_FALSE(t.Load(tqa::fileSystem(), W(big), true));
  EXPECT_NE(log.Take().find("larger than 4 GiB"), std::string::npos);
}

TEST(PODFile, SavedFilesReadBackAndAsTabSeparatedCsv) {
  tqatest::TempDir dir;
  CPODFile t;
  ASSERT_TRUE(t.New());
  EXPECT_EQ(t.AddRow(), 0xFFFFFFFFu) << "no columns: no rows";
  EXPECT_EQ(t.AddColumn("Frame", "Unclassified", "None", ""), 0u);
  (void)t["Pos X"];  // added on first use
  EXPECT_STREQ(t[1u].classification, "Unclassified");
  EXPECT_STREQ(t[1u].units, "None");
  EXPECT_EQ(t.AddColumn("Note", "c", "u", "p"), 2u);
  t.AllocRows(3);
  ASSERT_EQ(t.nDPs(), 3u);
  t[0u][0] = 1;
  t[1u][0] = "2.5e-3";
  t[2u][0] = "a b;c";
  t[0u][1] = -42;
  t[2u][2] = "x,y|z\tw";
  EXPECT_EQ(static_cast<int>(t[0u][1]), -42);
  EXPECT_EQ(static_cast<int>(t[0u][0]), 1);
  const std::string path = dir.file("out.pod");
  ASSERT_TRUE(t.Save(tqa::fileSystem(), W(path), false, false));
  EXPECT_FALSE(t.IsModified());
  EXPECT_EQ(Cells(t), (Rows{{"1", "2.5e-3", "a b;c"}, {"-42", "", ""}, {"", "", "x,y|z\tw"}}));
  EXPECT_EQ(t.GetHeader().GetTagValue("NumDPs").value_or(""), "3");
  EXPECT_EQ(t.GetHeader().GetTagValue("NParam").value_or(""), "3");

  // The data part as Python's csv module reads it.
  const std::string out = tqatest::Python(R"(
import csv, io, sys
data = open(sys.argv[1], 'rb').read()
body = data[data.index(b'DATA\r\n') + 6:].decode()
for row in csv.reader(io.StringIO(body, newline=''), delimiter='\t', quotechar='"'):
    print('|'.join(row))
)",
                                          {path});
  EXPECT_EQ(out, "Frame|Pos X|Note\nNone|None|u\nUnclassified|Unclassified|c\n1|2.5e-3|a b;c\n-42||\n||x,y|z\tw\n");

  // A later save keeps the number "auto" became.
  t[0u][t.AddRow()] = "9";
  ASSERT_TRUE(t.Save(tqa::fileSystem(), W(path), true, true));
  EXPECT_EQ(t.nDPs(), 4u);
  EXPECT_EQ(t.GetHeader().GetTagValue("NumDPs").value_or(""), "3");
}

TEST(PODFile, RowCacheEvictionKeepsChangesThroughDiffCacheAndDiffFile) {
  tqatest::TempDir dir;
  std::string text = Header("NParam 2\r\n");
  for (int r = 0; r < 200; ++r) text += std::to_string(r) + "\t" + std::to_string(r * 10) + "\r\n";
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, text));
  EXPECT_EQ(t.MoveRowToCache(0), 0u);
  ASSERT_TRUE(t.PutValue(1, 0, "changed"));
  for (unsigned r = 1; r <= 64; ++r) EXPECT_STREQ(t.GetValue(0, r), std::to_string(r).c_str());
  // Row 0 left slot 0 (the first victim); row 64 took it.
  EXPECT_EQ(t.MoveRowToCache(64), 0u);
  EXPECT_STREQ(t.GetValue(1, 0), "changed");
  // 40 changed cells in distinct rows, pushed out of the cache: more than the diff
  // cache holds, so the first entries go to the diff file.
  for (unsigned r = 100; r < 140; ++r) ASSERT_TRUE(t.PutValue(0, r, ("v" + std::to_string(r)).c_str()));
  for (unsigned r = 140; r < 200; ++r) (void)t.GetValue(0, r);
  for (unsigned r = 100; r < 140; ++r) EXPECT_STREQ(t.GetValue(0, r), ("v" + std::to_string(r)).c_str()) << r;
  for (unsigned r = 140; r < 200; ++r) (void)t.GetValue(0, r);
  for (unsigned r = 100; r < 140; ++r) ASSERT_TRUE(t.PutValue(0, r, ("w" + std::to_string(r)).c_str()));
  for (unsigned r = 140; r < 200; ++r) (void)t.GetValue(0, r);
  for (unsigned r = 100; r < 140; ++r) EXPECT_STREQ(t.GetValue(0, r), ("w" + std::to_string(r)).c_str()) << r;
  EXPECT_STREQ(t.GetValue(1, 150), "1500");
  EXPECT_EQ(t.MoveRowToCache(200), 0xFFFFFFFFu);
  EXPECT_EQ(t.GetValue(2, 0), nullptr);
  EXPECT_FALSE(t.PutValue(0, 200, "x"));
}

TEST(PODFile, AssigningOneCellToAnotherCopiesBeforeTheCacheMoves) {
  tqatest::TempDir dir;
  std::string text = Header("NParam 1\r\n");
  for (int r = 0; r < 70; ++r) text += "row" + std::to_string(r) + "\r\n";
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, text));
  for (unsigned r = 0; r < 64; ++r) (void)t.GetValue(0, r);
  // Row 0 sits in slot 0, the next victim: bringing row 65 in overwrites that slot.
  t[0u][65] = t[0u][0];
  EXPECT_STREQ(t.GetValue(0, 65), "row0");
  EXPECT_STREQ(t.GetValue(0, 0), "row0");
}

TEST(PODFile, RefusesValuesASaveCouldNotReadBack) {
  CPODFile t;
  ASSERT_TRUE(t.New());
  t.AddColumn("a", "", "", "");
  t.AllocRows(1);
  for (const std::string& bad : std::vector<std::string>{"x\ry", "x\ny", "\"lead", "a \"b\"", std::string(256, 'z')})
    EXPECT_FALSE(t.PutValue(0, 0, bad.c_str())) << bad;
  EXPECT_TRUE(t.PutValue(0, 0, std::string(255, 'z').c_str()));
  EXPECT_TRUE(t.PutValue(0, 0, "12\""));
  EXPECT_STREQ(t.GetValue(0, 0), "12\"");
}

// What a reader made from the cells is right while the change count stays: every edit
// moves it, reads and scans do not.
TEST(PODFile, EveryEditMovesTheChangeCountAndReadsDoNot) {
  tqatest::TempDir dir;
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, Header("NParam 2\r\n") + "1\ta\n2\tb\n3\tc\n"));
  uint64_t count = t.changeCount();
  const auto moved = [&] {
    const bool moved = t.changeCount() != count;
    count = t.changeCount();
    return moved;
  };
  t.GetValue(0, 1);
  t.ScanColumn(1, 0, 3, [](unsigned, std::string_view) {});
  EXPECT_FALSE(moved());
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"PutValue", [&] { ASSERT_TRUE(t.PutValue(0, 2, "9")); }},
      {"AddColumn", [&] { t.AddColumn("n", "", "", ""); }},
      {"AddRow", [&] { t.AddRow(); }},
      {"RemoveRow", [&] { t.RemoveRow(0); }},
      {"RemoveCol", [&] { t.RemoveCol(1); }},
      {"Load", [&] { ASSERT_TRUE(t.Load(tqa::fileSystem(), W(dir.file("t.pod")), true)); }},
      {"Destroy", [&] { t.Destroy(); }},
  };
  for (const auto& [name, edit] : edits) {
    edit();
    EXPECT_TRUE(moved()) << name;
  }
}

TEST(PODFile, RemovedColumnsAndRowsAreSkipped) {
  tqatest::TempDir dir;
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, Header("NParam 3\r\nPNSize 20\r\n") + "A B C\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n"));
  t.RemoveCol(1);
  EXPECT_EQ(t.nParams(), 2u);
  unsigned c = 9;
  EXPECT_FALSE(t.FindColumn("b", c));
  EXPECT_TRUE(t.FindColumn("c", c));
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(t.GetValue(1, 0), nullptr);
  EXPECT_FALSE(t.PutValue(1, 0, "x"));
  EXPECT_EQ(static_cast<char*>(t[1u].name), nullptr);
  ASSERT_TRUE(t.PutValue(0, 1, "changed"));
  t.RemoveRow(1);
  EXPECT_EQ(t.nDPs(), 2u);
  EXPECT_STREQ(t.GetValue(0, 1), "7") << "the removed row's change is not applied to the next";
  const std::string path = dir.file("t.pod");
  ASSERT_TRUE(t.Save(tqa::fileSystem(), W(path), false, false));
  EXPECT_EQ(t.nParams(), 2u);
  EXPECT_STREQ(t[1u].name, "C");
  EXPECT_EQ(Cells(t), (Rows{{"1", "3"}, {"7", "9"}}));

  CPODFile empty;
  ASSERT_TRUE(empty.New());
  ASSERT_TRUE(empty.Save(tqa::fileSystem(), W(dir.file("e.pod")), false, false));
  EXPECT_EQ(empty.GetHeader().GetTagValue("NParam").value_or(""), "0");
  EXPECT_EQ(empty.nDPs(), 0u);
}

TEST(PODFile, FailedSavesLeaveTheOriginalAndNoTemporaryFiles) {
  tqatest::TempDir dir;
  const std::string original = Header("NParam 1\r\n") + "1\r\n2\r\n";
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, original));
  ASSERT_TRUE(t.PutValue(0, 0, "new"));
  // A folder that does not exist: nothing can be written.
  EXPECT_FALSE(t.Save(tqa::fileSystem(), W(dir.file("missing/t.pod")), false, false));
  // The header to reload is not there.
  EXPECT_FALSE(t.Save(tqa::fileSystem(), W(dir.file("other.pod")), true, false));
  EXPECT_EQ(tqatest::ReadText(dir.file("t.pod")), original);
  // Still open on the original with its change.
  ASSERT_TRUE(LoadText(t, dir, original));
  ASSERT_TRUE(t.PutValue(0, 0, "new"));
  // Saved under a name that differs in case alone: a file of that name, the other one
  // left as it was; no temporary file stays.
  ASSERT_TRUE(t.Save(tqa::fileSystem(), W(dir.file("T.POD")), false, false));
  EXPECT_STREQ(t.GetValue(0, 0), "new");
  EXPECT_EQ(tqatest::ReadText(dir.file("t.pod")), original);
  EXPECT_NE(tqatest::ReadText(dir.file("T.POD")).find("new\r\n2\r\n"), std::string::npos);
  std::string listing;
  tqatest::Run("LC_ALL=C ls -A " + tqatest::ShellQuote(dir.path()), &listing);
  EXPECT_EQ(listing, "T.POD\nt.pod\n");

  // Another file system: written through a temporary file, copied over the target.
  tqatest::MemoryFileSystem mfs;
  ASSERT_TRUE(t.Save(&mfs, L"mem.pod", false, false));
  EXPECT_EQ(t.nDPs(), 2u);
  EXPECT_STREQ(t.GetValue(0, 0), "new");
  t.Destroy();  // before the file system it reads goes
}

// A table whose file shrank after it was indexed reads what arrived of a row, and is not
// saved over the rows it no longer holds whole: a save would write the shortened rows.
TEST(PODFile, RowsTheFileNoLongerHoldsAreNotSavedOver) {
  tqatest::TempDir dir;
  std::string text = Header("NParam 1\r\n");
  for (int r = 0; r < 20000; ++r) text += std::to_string(r) + "\r\n";
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, text));
  ASSERT_EQ(t.nDPs(), 20000u);
  const std::string path = dir.file("t.pod");
  const off_t kept = static_cast<off_t>(text.size() / 2);
  ASSERT_EQ(truncate(path.c_str(), kept), 0);
  EXPECT_STREQ(t.GetValue(0, 19000), "");  // past the end now: nothing arrived
  tqatest::LogCapture log;
  EXPECT_FALSE(t.Save(tqa::fileSystem(), W(path), false, false));
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("no longer holds its rows whole"), std::string::npos) << lines;
  EXPECT_EQ(tqatest::ReadText(path), text.substr(0, size_t(kept)));
  t.Destroy();
}

// A table of 70,000 rows, enough that its line starts and row index spill from their
// windows into scratch files in TMPDIR, edited in two far-apart cells and saved over
// itself. Under every single failed call in TMPDIR (the scratch files, the diff file and
// the table's own folder) and a disk filling there, Save says true with both edits and
// every other row as they were, or false, logged, with the table as it was.
TEST(PODFile, ALargeTableSavedUnderEveryScratchFaultKeepsEveryEditOrFails) {
  constexpr unsigned kRows = 70000;
  tqatest::TempDir dir;
  const std::string path = dir.file("big.pod");
  std::string original = Header("NParam 2\r\n");
  for (unsigned r = 0; r < kRows; ++r) original += std::to_string(r) + "\t" + std::to_string(r * 3) + "\r\n";
  std::optional<tqatest::LogCapture> log;
  auto reset = [&] {
    tqatest::WriteFile(dir.file("big.pod"), original);
    log.emplace();
  };
  auto run = [&] {
    CPODFile t;
    if (!t.Load(tqa::fileSystem(), W(path), true)) return false;
    if (!t.PutValue(1, 64, "edited") || !t.PutValue(0, 69000, "changed")) return false;
    return t.Save(tqa::fileSystem(), W(path), false, false);
  };
  reset();
  ASSERT_TRUE(run());
  log->Take();
  const std::string saved = tqatest::ReadText(path);
  {
    CPODFile t;
    ASSERT_TRUE(t.Load(tqa::fileSystem(), W(path), true));
    ASSERT_EQ(t.nDPs(), kRows);
    EXPECT_STREQ(t.GetValue(1, 64), "edited");
    EXPECT_STREQ(t.GetValue(0, 69000), "changed");
    EXPECT_STREQ(t.GetValue(1, 58316), "174948");
  }
  auto check = [&](bool result, bool struck) {
    const std::string lines = log->Take();
    const std::string left = tqatest::ReadText(path);
    if (result) {
      EXPECT_TRUE(left == saved) << "a save that says true lost or moved rows";
    } else {
      // A failure after the new table is in place (reading it back) is still a failure.
      EXPECT_TRUE(left == original || left == saved);
      if (struck) {
        EXPECT_NE(lines, "");
      }
    }
  };
  const std::string scratch = tqatest::ScratchDir();
  tqatest::SweepIoFaults(scratch, tqa::EIoFault::Error, reset, run, [&](const tqatest::SFaultCase& c) {
    SCOPED_TRACE(c.call);
    check(c.result, c.struck);
  });
  tqatest::SweepCapacities(scratch, {0, 100000, 1 << 20, 3 << 20}, reset, run,
                           [&](int64_t capacity, bool result, bool struck) {
                             SCOPED_TRACE(capacity);
                             check(result, struck);
                           });
  log.reset();
}


// A file system without rename: the new table is copied over the original, whose copy
// put aside first goes back when that copy falls short.
TEST(PODFile, FailedCopiesOverAnOriginalElsewherePutItBack) {
  const std::string original = Header("NParam 2\r\n") + "1\t2\r\n3\t4\r\n";
  tqatest::MemFileSystem mfs;
  mfs.Put(L"t.pod", original);
  CPODFile t;
  ASSERT_TRUE(t.Load(&mfs, L"t.pod", true));
  const std::string longer(200, 'x');
  ASSERT_TRUE(t.PutValue(1, 1, longer.c_str()));
  auto bytes = [&](const std::wstring& path) {
    const auto* b = mfs.Get(path);
    return b == nullptr ? std::string("(none)") : std::string(b->begin(), b->end());
  };

  // Writes stop past the original's length: the new table does not fit, the original does.
  mfs.sizeLimit = static_cast<int64_t>(original.size()) + 8;
  {
    tqatest::LogCapture log;
    EXPECT_FALSE(t.Save(&mfs, L"t.pod", false, false));
    EXPECT_NE(log.Take().find("cannot write t.pod"), std::string::npos);
  }
  EXPECT_EQ(bytes(L"t.pod"), original);
  EXPECT_STREQ(t.GetValue(1, 1), longer.c_str()) << "still open with its change";
  EXPECT_STREQ(t.GetValue(0, 1), "3");

  // Not even the original can go back: its bytes stay in the named temporary file.
  mfs.sizeLimit = 3;
  {
    tqatest::LogCapture log;
    EXPECT_FALSE(t.Save(&mfs, L"t.pod", false, false));
    const std::string text = log.Take();
    const size_t at = text.find("its bytes are kept in ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string kept = text.substr(at + 22, text.find_first_of("\r\n", at) - at - 22);
    EXPECT_EQ(tqatest::ReadText(kept), original);
    EXPECT_TRUE(tqa::fileSystem()->RemoveFile(tqa::towide(kept)));
  }

  // With room, the save goes through and the table reads the new file.
  mfs.Put(L"t.pod", original);
  mfs.sizeLimit = INT64_MAX;
  ASSERT_TRUE(t.Save(&mfs, L"t.pod", false, false));
  EXPECT_NE(bytes(L"t.pod").find("3\t" + longer + "\r\n"), std::string::npos);
  EXPECT_STREQ(t.GetValue(1, 1), longer.c_str());
  // A new name: nothing to keep aside (the scratch folder stays empty), the failure told.
  mfs.sizeLimit = 3;
  EXPECT_FALSE(t.Save(&mfs, L"other.pod", false, false));
  t.Destroy();
}

TEST(PODFile, UnitTables) {
  struct Case {
    const char* text;
    unsigned index;
  };
  for (const Case& c : {Case{"meters", 0}, Case{"MM", 1}, Case{"umrad", 14}, Case{"Hours", 11}, Case{"hrs", 11},
                        Case{"sec", 9}, Case{"furlongs", 0xFFFFFFFF}, Case{"", 0xFFFFFFFF}})
    EXPECT_EQ(tqa::FindUnitIndex(c.text), c.index) << c.text;
  CPODFile t;
  EXPECT_EQ(t.GetUnitConversionIndex("NoSuchTagAnywhere"), -1);
  EXPECT_TRUE(t.IsCorrectUnit("NoSuchTagAnywhere", "parsecs"));
}

// Cells, rows, columns, saves and reloads against a model; the row cache and diff cache
// overflow all the time. Without row removals and additions most rows keep the state
// loading gave them, and a changed row leaving the cache gives index entries to the rows
// before it.
void MatchModel(bool rowEdits) {
  tqatest::TempDir dir;
  std::mt19937 rng(4711);
  constexpr unsigned kRows = 100000;
  std::string text = Header("NParam 3\r\nPNSize 20\r\n") + "a\tb\tc\r\n";
  std::vector<std::vector<std::string>> model(kRows, std::vector<std::string>(3));
  for (unsigned r = 0; r < kRows; ++r) {
    for (unsigned c = 0; c < 3; ++c) model[r][c] = std::to_string(rng() % 100000);
    text += model[r][0] + "\t" + model[r][1] + " " + model[r][2] + "\n";
  }
  std::vector<bool> live = {true, true, true};
  const std::string path = dir.file("t.pod");
  CPODFile t;
  ASSERT_TRUE(LoadText(t, dir, text));
  auto randomText = [&] {
    static const char alphabet[] = "abcXYZ0189 ,;|\t-._\"";
    std::string s;
    const unsigned n = rng() % 12;
    for (unsigned i = 0; i < n; ++i) s += alphabet[rng() % (sizeof(alphabet) - 1)];
    return s;
  };
  auto check = [&](unsigned r) {
    for (unsigned c = 0; c < live.size(); ++c) {
      const char* v = t.GetValue(c, r);
      if (!live[c]) {
        ASSERT_EQ(v, nullptr);
        continue;
      }
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(v, model[r][c]) << "row " << r << " column " << c;
    }
  };
  // Removed columns are gone from a saved table.
  auto saved = [&] {
    for (size_t c = live.size(); c-- > 0;)
      if (!live[c]) {
        live.erase(live.begin() + static_cast<long>(c));
        for (auto& row : model) row.erase(row.begin() + static_cast<long>(c));
      }
  };
  // Accesses cluster around a cursor that walks the table and now and then jumps, as a
  // reader of per-frame values does; the 200 rows around it overflow the row cache.
  unsigned cursor = 0;
  for (int step = 0; step < 60000; ++step) {
    const unsigned op = rng() % 10000;
    const unsigned rows = static_cast<unsigned>(model.size());
    if (rng() % 500 == 0) cursor = rng() % rows;
    cursor = (cursor + 1) % rows;
    const unsigned near = (cursor + rng() % 200) % rows;
    if (op < 2) {
      ASSERT_TRUE(t.Save(tqa::fileSystem(), W(path), false, false));
      if (op == 0) {
        ASSERT_TRUE(t.Load(tqa::fileSystem(), W(path), true));
      }
      saved();
      ASSERT_EQ(t.nParams(), live.size());
    } else if (op < 6) {
      const unsigned c = t.AddColumn(("n" + std::to_string(step)).c_str(), "", "", "");
      ASSERT_EQ(c, live.size());
      live.push_back(true);
      for (auto& row : model) row.emplace_back();
    } else if (op < 8 && live.size() > 2) {
      const unsigned c = rng() % live.size();
      t.RemoveCol(c);
      live[c] = false;
    } else if (op < 40 && rowEdits) {
      const unsigned r = near;
      t.RemoveRow(r);
      model.erase(model.begin() + r);
    } else if (op < 120 && rowEdits) {
      ASSERT_EQ(t.AddRow(), rows);
      model.emplace_back(live.size());
    } else if (op < 200) {
      // A column scan from near the cursor over rows in every state, past the end too;
      // it changes nothing that reading them one by one would find.
      const unsigned c = rng() % live.size();
      const unsigned count = rng() % 300;
      std::vector<std::string> got;
      const unsigned n = t.ScanColumn(c, near, count, [&](unsigned row, std::string_view text) {
        ASSERT_EQ(row, near + got.size());
        got.emplace_back(text);
      });
      ASSERT_EQ(n, live[c] ? std::min(count, rows - near) : 0u);
      for (unsigned k = 0; k < n; ++k) ASSERT_EQ(got[k], model[near + k][c]) << "row " << near + k << " column " << c;
    } else if (op < 5000) {
      // Mostly near the place last touched, sometimes anywhere.
      const unsigned r = near;
      const unsigned c = rng() % live.size();
      std::string v = randomText();
      const bool ok = t.PutValue(c, r, v.c_str());
      if (!live[c]) {
        ASSERT_FALSE(ok);
      } else if (ok) {
        model[r][c] = v;
      } else {
        ASSERT_NE(v.find('"'), std::string::npos) << v;
      }
    } else {
      check(near);
    }
    ASSERT_EQ(t.nDPs(), model.size());
  }
  ASSERT_TRUE(t.Save(tqa::fileSystem(), W(path), false, false));
  saved();
  for (unsigned r = 0; r < model.size(); ++r) check(r);
}

TEST(PODFile, MatchesAModelOverManyRowsWithEvictionsSavesAndReloads) {
  for (const bool rowEdits : {true, false}) {
    SCOPED_TRACE(rowEdits ? "rows removed and added" : "rows as loaded");
    MatchModel(rowEdits);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
