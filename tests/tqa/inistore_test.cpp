// INI text of the memory store: byte-exact save, the reader's line rules, failed
// writes, and exchange with Python's configparser.

#include <gtest/gtest.h>

#include "shortfile.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "store_checks.h"
#include "support.h"
#include "tqa/inistore.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

namespace {

using tqa::CINIStore;
using tqa::CMemFile;
using tqatest::FileOf;

using storetest::Saved;

// A failed load is recorded with EXPECT because the ASSERT macros return without a value and can't
// be used in a function that returns one.
CINIStore Loaded(const std::string& text) {
  CINIStore s;
  CMemFile f = FileOf(text);
  EXPECT_TRUE(s.Load(&f));
  return s;
}

// Each leaf becomes one line, its path, a tab and its value; a section without leaves doesn't
// appear.
std::string Dump(const CINIStore& s) { return storetest::DumpLeaves(s, true); }

// Leaves of the root come before any section header, and "[a]" is written although it only holds
// another section. The rectangle's text swaps each pair of members, so {1, 2, 3, 4} is spelt 2, 1,
// 4, 3.
const char kFixture[] =
    "top=1\r\n"
    "[Display]\r\n"
    "Width=640\r\n"
    "Rect={ 2, 1, 4, 3 }\r\n"
    "colour=RGB(86, 52, 18)\r\n"
    "Empty=\r\n"
    "[Display/Palette]\r\n"
    "Name=iron bow\r\n"
    "[a]\r\n"
    "[a/b]\r\n"
    "k=v\r\n";

TEST(IniStore, SavesTheFixtureByteForByteAndLoadsItBack) {
  CINIStore s;
  s.SetString("top", "1");
  s.SetInt32("Display/Width", 640);
  s.SetRect("Display/Rect", tqa::SRect{1, 2, 3, 4});
  s.SetClr("display/colour", 86 + 52 * 256 + 18 * 65536);  // a new leaf, spelt as given here
  // Reading an absent leaf stores the default that was passed, and this call alone is what puts
  // "Name=iron bow" into the saved text.
  s.GetString("Display/Palette/Name", "iron bow");
  s.SetString("Display/Empty", "");
  s.SetString("a/b/k", "v");
  // Palette already has a child, so it is saved as a section and this value of its own is dropped.
  s.SetString("Display/Palette", "inner values are not written");
  EXPECT_EQ(Saved(s), kFixture);

  CINIStore back = Loaded(kFixture);
  EXPECT_EQ(Saved(back), kFixture);
  // Paths are looked up without regard to case.
  EXPECT_EQ(back.GetInt32("display/width", 0), 640);
  EXPECT_EQ(back.GetRect("Display/Rect", {}), (tqa::SRect{1, 2, 3, 4}));
  EXPECT_EQ(back.GetClr("Display/Colour", 0), 86u + 52u * 256u + 18u * 65536u);
  EXPECT_EQ(back.GetString("a/b/k", ""), "v");

  CINIStore empty;
  EXPECT_EQ(Saved(empty), "");
}

TEST(IniStore, LineRules) {
  // A run of '=' or tabs counts as one delimiter and leading ones are skipped, so "=v" gives a key
  // v with an empty value, and whatever follows a second delimiter is dropped. Spaces are kept. A
  // section name ends at the last ']' or, without one, at the end of the line. Repeated sections
  // merge regardless of case, the last value of a repeated key wins, and ".." at the root stays
  // there.
  struct Case {
    const char* text;
    const char* dump;
  } cases[] = {
      {"[s]\nk=v=w\n", "s/k\tv\n"},
      {"[s]\nk\n", "s/k\t\n"},
      {"[s]\n=v\n", "s/v\t\n"},
      {"[s]\n=\t=\n\n", ""},
      {"[s]\na = b\n", "s/a \t b\n"},
      {"[s]\nk\t\tv\n", "s/k\tv\n"},
      {"[a/b]\nk=v", "a/b/k\tv\n"},
      {"[a\\b]\r\nk=v\r\n", "a/b/k\tv\n"},
      {"[s]\nk=1\nk=2\n[t]\nx=0\n[S]\nj=3\n", "s/k\t2\ns/j\t3\nt/x\t0\n"},
      {"[open\nk=v\n", "open/k\tv\n"},
      {"[x]y]\nk=v\n", "x]y/k\tv\n"},
      {"; note\n", "; note\t\n"},
      {"k=v\r\n", "k\tv\n"},
      {"[../..]\nk=v\n", "k\tv\n"},
  };
  for (const Case& c : cases) {
    CINIStore s = Loaded(c.text);
    EXPECT_EQ(Dump(s), c.dump) << c.text;
  }
}

TEST(IniStore, LongLineEndsTheLoad) {
  std::string text = "[s]\nk=v\n" + std::string(1024, 'x') + "\nafter=1\n";
  CINIStore s = Loaded(text);
  // The load still reports success and keeps what came before the long line, but "after" is never
  // read.
  EXPECT_EQ(Dump(s), "s/k\tv\n");
  // 1023 bytes still fit.
  CINIStore fits = Loaded("[s]\n" + std::string(1021, 'y') + "=1\nafter=2\n");
  // The long line is 1021 + 2 = 1023 bytes, and finding the key behind it shows that reading went
  // on.
  EXPECT_EQ(fits.GetString("s/after", ""), "2");
  // Load replaces the tree and the current path.
  fits.cd("s");
  CMemFile f = FileOf("n=1\n");
  EXPECT_TRUE(fits.Load(&f));
  EXPECT_EQ(fits.currentPath, "/");
  EXPECT_EQ(Dump(fits), "n\t1\n");
}


using tqatest::ShortFile;

TEST(IniStore, FailedWritesAreReported) {
  CINIStore s = Loaded(kFixture);
  // The last size is one byte short of the whole text, so losing just the final byte must also
  // count as a failure.
  for (uint32_t room : {0u, 10u, static_cast<uint32_t>(std::strlen(kFixture) - 1)}) {
    ShortFile f(room);
    EXPECT_FALSE(s.Save(&f)) << room;
  }
  ShortFile enough(4096);
  EXPECT_TRUE(s.Save(&enough));
  EXPECT_FALSE(s.Save(nullptr));
}

TEST(IniStore, PathForms) {
  tqatest::TempDir dir;
  CINIStore s = Loaded(kFixture);
  const std::wstring path = tqa::towide(dir.file("settings.ini"));
  EXPECT_TRUE(s.Save(path));
  std::vector<uint8_t> bytes = tqatest::ReadFile(dir.file("settings.ini"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kFixture);
  CINIStore back;
  EXPECT_TRUE(back.Load(path));
  EXPECT_EQ(Saved(back), kFixture);
  // This leaf exists only in memory, so finding it after the failed load proves that a missing
  // file leaves the tree untouched.
  back.SetString("kept", "1");
  EXPECT_FALSE(back.Load(tqa::towide(dir.file("missing.ini"))));
  EXPECT_EQ(back.GetString("kept", ""), "1");
  EXPECT_FALSE(back.Save(tqa::towide(dir.file("no/such/folder/x.ini"))));
  // A device that takes no bytes: the save opens it and then fails.
  EXPECT_FALSE(back.Save(std::wstring(L"/dev/full")));
}

// The subset both sides read alike: every key in a section, no spaces around the
// delimiter, no ':' ';' '#' '=' or tabs in keys and values, no leading white space.
TEST(IniStore, ExchangesFilesWithConfigparser) {
  tqatest::TempDir dir;
  const std::string fromPython = dir.file("py.ini");
  tqatest::Peer("inistore_write.py", {fromPython});
  CINIStore s;
  ASSERT_TRUE(s.Load(tqa::towide(fromPython)));
  const std::string pythonView = tqatest::Peer("inistore_dump.py", {fromPython});
  // The two dumps are compared as whole strings, so the peer has to print the same line form in
  // the same order as Dump.
  EXPECT_EQ(Dump(s), pythonView);
  EXPECT_EQ(s.GetString("General/Name", ""), "Camera One");
  EXPECT_EQ(s.GetClr("General/Display/Colour", 0), 0x030201u);

  const std::string ours = dir.file("ours.ini");
  s.SetString("Other/Added", "new value");
  // This creates a section nested one level deeper than Display, so the way back also covers a
  // header made of several path parts.
  s.SetString("General/Display/Deep/Key", "5");
  ASSERT_TRUE(s.Save(tqa::towide(ours)));
  const std::string pythonBack = tqatest::Peer("inistore_dump.py", {ours});
  // configparser lists every section it reads, ours every section that holds leaves.
  EXPECT_EQ(Dump(s), pythonBack);
}

TEST(IniStore, TwoProcessesLoseNoReportedSave) {
  tqatest::TempDir dir;
  // The procedure is shared between stores and takes the store type as its template argument; only
  // the path is chosen here.
  storetest::CheckTwoProcessesLoseNoReportedSave<tqa::CINIStore>(dir.file("settings"));
}

}  // namespace
