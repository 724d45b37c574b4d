// The XML form of the memory store: byte-exact save, load rules, depth, failed writes,
// and exchange with Python's ElementTree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_checks.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/xmlstore.h"

namespace {

using tqa::CMemFile;
using tqa::CXMLStore;

using storetest::Saved;

// Checks an XML-backed key store by comparing text: the helpers feed XML to Load through a memory
// file and turn a store into path, tab, value lines, so the outcome of most loads can be checked
// with one string. Saved output is compared with a fixed text, loaded again, or handed to a Python
// script whose listing must match. The memory file is rewound before Load, since writing the text
// leaves its position at the end.
bool LoadText(CXMLStore& s, const std::string& text) {
  CMemFile f;
  f.WriteString(text);
  f.SeekToBegin();
  return s.Load(&f);
}

std::string Dump(const CXMLStore& s) { return storetest::DumpLeaves(s, false); }

// Serves both as the expected save and as load input, so an edit here changes what several tests
// demand. Entries stand in the order in which the test sets them.
const char kFixture[] =
    "<store>\r\n"
    "\t<entry name=\"Width\">640</entry>\r\n"
    "\t<entry name=\"Display\">\r\n"
    "\t\t<entry name=\"Rect\">{ 2, 1, 4, 3 }</entry>\r\n"
    "\t\t<entry name=\"Quoted\">&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;</entry>\r\n"
    "\t\t<entry name=\"Palette\">\r\n"
    "\t\t\t<entry name=\"Name\">iron</entry>\r\n"
    "\t\t</entry>\r\n"
    "\t\t<entry name=\"Empty\" />\r\n"
    "\t</entry>\r\n"
    "</store>\r\n";

TEST(XmlStore, SavesTheFixtureByteForByteAndLoadsItBack) {
  CXMLStore s;
  s.SetInt32("Width", 640);
  // The text form swaps the members of each pair: 1, 2, 3, 4 is written as "{ 2, 1, 4, 3 }", and
  // GetRect swaps them back.
  s.SetRect("Display/Rect", tqa::SRect{1, 2, 3, 4});
  s.SetString("Display/Quoted", "<a> & \"b\" 'c'");
  s.GetString("Display/Palette/Name", "iron");  // a default the getter stored
  s.SetString("Display/Palette", "inner values are not written");
  s.SetString("Display/Empty", "");
  EXPECT_EQ(Saved(s), kFixture);

  CXMLStore back;
  EXPECT_TRUE(LoadText(back, kFixture));
  EXPECT_EQ(Dump(back),
            "Width\t640\nDisplay/Rect\t{ 2, 1, 4, 3 }\nDisplay/Quoted\t<a> & \"b\" 'c'\n"
            "Display/Palette/Name\tiron\n");  // the empty leaf does not come back
  // The lower-case path must find "Display/Rect": lookup ignores case.
  EXPECT_EQ(back.GetRect("display/rect", {}), (tqa::SRect{1, 2, 3, 4}));

  CXMLStore empty;
  EXPECT_EQ(Saved(empty), "<store />\r\n");
  EXPECT_TRUE(LoadText(empty, "<store />\r\n"));
  // The root counts as a node, so an empty store has one.
  EXPECT_EQ(empty.nodes.size(), 1u);
}

TEST(XmlStore, LoadRules) {
  struct Case {
    const char* text;
    bool ok;
    const char* dump;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<!--c--><store><entry name=\"s\"><entry name=\"a\">1</entry></entry></store><x/>",
       true, "s/a\t1\n"},
      {"<other><entry name=\"a\">1</entry></other>", false, ""},
      {"<store><entry name=\"a\"></entry><entry name=\"b\">  2</entry></store>", true, "b\t2\n"},
      {"<store><any name=\"e\"><!--c--></any></store>", true, "e\tc\n"},
      {"<store><entry>top</entry><entry name=\"A/B\">v</entry></store>", true, "A/B\tv\n"},
      {"<store><entry name=\"..\"><entry name=\"..\"><entry name=\"k\">1</entry></entry></entry></store>", true,
       "k\t1\n"},
      {"<store><entry name=\"a\">1</entry>", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    CXMLStore s;
    // A key from before the load must be gone in each case, also where the load fails.
    s.SetString("old", "gone");
    EXPECT_EQ(LoadText(s, c.text), c.ok) << c.text;
    EXPECT_EQ(Dump(s), c.dump) << c.text;
  }
  // The keys land below the current path, which the load keeps.
  CXMLStore s;
  s.cd("x");
  EXPECT_TRUE(LoadText(s, "<store><entry name=\"k\">1</entry></store>"));
  EXPECT_EQ(s.currentPath, "/x");
  EXPECT_EQ(Dump(s), "x/k\t1\n");
}

TEST(XmlStore, NestingIsBoundedByTheReader) {
  // nest(2) puts "v" inside two entries named "n", giving the path n/n.
  auto nest = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<entry name=\"n\">";
      close += "</entry>";
    }
    return "<store>" + open + "v" + close + "</store>";
  };
  const int limit = tqa::CXMLFile::kMaxDepth;
  CXMLStore s;
  // The store element takes one level itself, so limit - 1 entries are the deepest accepted. Their
  // nodes plus the root make up limit.
  EXPECT_TRUE(LoadText(s, nest(limit - 1)));
  EXPECT_EQ(s.nodes.size(), static_cast<size_t>(limit));
  std::string saved = Saved(s);
  CXMLStore again;
  EXPECT_TRUE(LoadText(again, saved));
  EXPECT_EQ(again.nodes.size(), s.nodes.size());
  EXPECT_FALSE(LoadText(s, nest(limit)));
  // One entry too many fails the whole load and leaves just the root, not the levels read so far.
  EXPECT_EQ(s.nodes.size(), 1u);
}

class FailingFile : public CMemFile {
 public:
  // Reports zero bytes written, which Save has to notice from the return value.
  uint32_t Write(const void*, uint32_t) override { return 0; }
};

TEST(XmlStore, FailedWritesAndPathForms) {
  CXMLStore s;
  ASSERT_TRUE(LoadText(s, kFixture));
  FailingFile none;
  EXPECT_FALSE(s.Save(&none));
  EXPECT_FALSE(s.Save(nullptr));
  // On Linux this device opens normally and fails when data is written, unlike the missing folder
  // below, where the file cannot be created.
  EXPECT_FALSE(s.Save(std::wstring(L"/dev/full")));

  tqatest::TempDir dir;
  const std::wstring path = tqa::towide(dir.file("store.xml"));
  EXPECT_TRUE(s.Save(path));
  CXMLStore back;
  EXPECT_TRUE(back.Load(path));
  EXPECT_EQ(Dump(back), Dump(s));
  // A file that cannot be opened leaves the store's contents alone, whereas text that fails to
  // parse empties it.
  EXPECT_FALSE(back.Load(tqa::towide(dir.file("missing.xml"))));
  EXPECT_EQ(Dump(back), Dump(s));
  EXPECT_FALSE(back.Save(tqa::towide(dir.file("no/folder/x.xml"))));
}

// ElementTree reads our file and lists path and text of every entry with text; it
// also writes a store we read.
TEST(XmlStore, ExchangesFilesWithElementTree) {
  tqatest::TempDir dir;
  const std::string theirs = dir.file("py.xml");
  tqatest::Peer("xmlstore_write.py", {theirs});
  CXMLStore s;
  ASSERT_TRUE(s.Load(tqa::towide(theirs)));
  EXPECT_EQ(Dump(s), tqatest::Peer("xmlstore_dump.py", {theirs}));
  EXPECT_EQ(s.GetString("Name", ""), "Camera <One> & \"Two\"");

  s.SetString("Added/Deep/Key", "5 > 4");
  const std::string ours = dir.file("ours.xml");
  ASSERT_TRUE(s.Save(tqa::towide(ours)));
  EXPECT_EQ(Dump(s), tqatest::Peer("xmlstore_dump.py", {ours}));
}

TEST(XmlStore, TwoProcessesLoseNoReportedSave) {
  tqatest::TempDir dir;
  storetest::CheckTwoProcessesLoseNoReportedSave<tqa::CXMLStore>(dir.file("settings"));
}

}  // namespace
