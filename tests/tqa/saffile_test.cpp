// SAF header files: the reading rules, the filler lines against a Python reading of the
// format's rules (tests/peers/saffiller.py), the spare-room thresholds of in-place saves,
// save-as (also onto the file it was read from under another spelling), Update and
// SaveTo, the refusal of tags that could not be read back, failed writes, the tag list
// and its value proxy, the ordering into category groups, and in-place saves under every
// single fault, a full disk, a kill and a second process saving the same file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/memfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"

namespace {

using tqa::CSAFFile;
using Tags = std::vector<std::pair<std::string, std::string>>;

Tags TagsOf(CSAFFile& h) {
  Tags tags;
  for (unsigned i = 0; i < h.nTags(); ++i) tags.emplace_back(h[i].name, h[i].value);
  return tags;
}

void Fill(tqa::CMemFile& f, const std::string& text) {
  f.Reset();
  if (!text.empty()) f.Write(text.data(), static_cast<uint32_t>(text.size()));
  f.SeekToBegin();
}

std::string Text(const tqa::CMemFile& f) { return std::string(f.data(), f.data() + f.size()); }

std::string Slurp(const std::string& path) {
  const auto bytes = tqatest::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Filler bytes as the peer reads the rules, for each size asked.
std::map<uint32_t, std::string> PeerFiller(const std::vector<uint32_t>& sizes) {
  std::string command = std::string(TQA_PYTHON) + " " +
                        tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) + "/peers/saffiller.py");
  for (const uint32_t p : sizes) command += " " + std::to_string(p);
  std::string out;
  EXPECT_EQ(tqatest::Run(command, &out), 0) << out;
  std::map<uint32_t, std::string> filler;
  size_t at = 0;
  for (const uint32_t p : sizes) {
    const size_t end = out.find('\n', at);
    std::string bytes;
    for (size_t i = at; i + 1 < end; i += 2) bytes += static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16));
    filler[p] = bytes;
    at = end + 1;
  }
  return filler;
}

// "saf_padding" lines of exactly n bytes in all (n 0 or at least 15), none over 214 bytes.
std::string Padding(size_t n) {
  std::string out;
  auto line = [&](size_t bytes) { out += "saf_padding " + std::string(bytes - 14, 'p') + "\r\n"; };
  for (; n > 214; n -= 200) line(200);
  if (n > 0) line(n);
  return out;
}

// Data that would read as header lines if a reader ran into it.
std::string Data() {
  std::string data = "Next line\r\nDATA\r\n";
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
  return data;
}

const std::string kLines = "HdSize auto\r\nCamera X1\r\n";  // H = 24 + 6

CSAFFile Loaded(const std::string& text) {
  tqa::CMemFile f;
  Fill(f, text);
  CSAFFile h;
  EXPECT_TRUE(h.Load(&f));
  return h;
}

// The process-wide dictionary the group sort consults.
void UseDictionary() {
  struct Def {
    const char* name;
    tqa::CTagEntry::CATEGORY category;
  };
  const Def defs[] = {{"Aardvark", tqa::CTagEntry::CategoryFileInfo},
                      {"Alpha", tqa::CTagEntry::CategoryFileInfo},
                      {"Beta", tqa::CTagEntry::CategoryFileInfo},
                      {"Gamma", tqa::CTagEntry::CategorySensorInfo},
                      {"Zone%Zone Number%_%Row%", tqa::CTagEntry::CategorySensorInfo},
                      {"Lamp%2Slot%", tqa::CTagEntry::CategoryInstrumentInfo},
                      {"Note%n%", tqa::CTagEntry::CategoryComment}};
  tqa::CTagFile dict;
  for (const Def& d : defs) {
    tqa::CTagEntry e;
    e.SetName(d.name);
    e.SetCategory(d.category);
    dict.AddTagEntry(e);
  }
  dict.Sort();
  tqa::GetTagFile() = dict;
}

CSAFFile Header(const Tags& middle) {
  CSAFFile h;
  h.New(false);
  for (const auto& [name, value] : middle) h.AddTag(name, value);
  return h;
}

}  // namespace

TEST(SAFLoad, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    Tags tags;
    uint32_t dataPosition;
  };
  const std::string longest = "L " + std::string(508, 'v');  // 511 bytes with its CR
  const std::string tooLong = "L " + std::string(509, 'v');
  const Case cases[] = {
      {"the DATA line ends the header", kLines + "DATA\r\n" + Data(), true,
       {{"HdSize", "auto"}, {"Camera", "X1"}, {"DATA", ""}}, 30},
      {"a byte count ends it at that line end, without DATA",
       "HDSize 300\r\nFiller " + std::string(279, 'x') + "\r\n" + Data(), true,
       {{"HDSize", "Auto"}, {"Filler", std::string(279, 'x')}, {"DATA", ""}}, 300},
      {"a byte count no line end meets is passed by",
       "HDSize 299\r\nFiller " + std::string(279, 'x') + "\r\n" + "Next line\r\nDATA\r\nbin", true,
       {{"HDSize", "Auto"}, {"Filler", std::string(279, 'x')}, {"Next", "line"}, {"DATA", ""}}, 317},
      {"a later HdSize line sets the count too", "HdSize auto\r\nhdsize 29\r\nA 1\r\nB 2\r\nDATA\r\n", true,
       {{"HdSize", "auto"}, {"hdsize", "29"}, {"A", "1"}, {"DATA", ""}}, 29},
      {"Auto in any case", "hdsize AUTO\r\nA 1\r\ndata\r\nbin", true,
       {{"hdsize", "AUTO"}, {"A", "1"}, {"data", ""}}, 24},
      {"filler lines are dropped, whatever their text",
       "HdSize auto\r\nsaf_padding whatever\r\nSAF_PADDING\r\nA 1\r\nsaf_padding x\r\nDATA\r\n", true,
       {{"HdSize", "auto"}, {"A", "1"}, {"DATA", ""}}, 74},
      {"splitting at the first blank, blanks trimmed",
       "HdSize auto\r\nName    value   \r\nAlone\r\nA B C\r\n\r\n   lead\r\nTab\there x\r\nCr 1\r2\r\nDATA\r\n", true,
       {{"HdSize", "auto"},
        {"Name", "value"},
        {"Alone", ""},
        {"A", "B C"},
        {"", ""},
        {"", "lead"},
        {"Tab\there", "x"},
        {"Cr", "1"},
        {"DATA", ""}},
       82},
      {"LF alone ends a line, the last may lack it", "HdSize auto\nA 1\nB 2", true,
       {{"HdSize", "auto"}, {"A", "1"}, {"B", "2"}, {"DATA", ""}}, 19},
      {"the longest line", "HdSize auto\r\n" + longest + "\r\nDATA\r\n", true,
       {{"HdSize", "auto"}, {"L", std::string(508, 'v')}, {"DATA", ""}}, 13 + 512 + 6},
      {"a line too long ends the header at its start", "HdSize auto\r\nA 1\r\n" + tooLong + "\r\nDATA\r\n", true,
       {{"HdSize", "auto"}, {"A", "1"}, {"DATA", ""}}, 18},
      {"a first tag that only begins with HdSize", "HdSizeX 1\r\nA 2\r\nDATA\r\n", false,
       {{"HdSizeX", "1"}, {"A", "2"}, {"DATA", ""}}, 22},
      {"six bytes that are not HdSize", "HDSiz auto\r\nDATA\r\n", false, {}, 0},
      {"five bytes", "HDSiz", false, {}, 0},
      {"nothing", "", false, {}, 0},
  };
  for (const Case& c : cases) {
    tqa::CMemFile f;
    Fill(f, c.text);
    CSAFFile h;
    EXPECT_EQ(h.Load(&f), c.ok) << c.name;
    EXPECT_EQ(TagsOf(h), c.tags) << c.name;
    EXPECT_EQ(h.GetDataPosition(), c.dataPosition) << c.name;
    EXPECT_EQ(h.GetFileSystem(), nullptr) << c.name;
  }
}

TEST(SAFLoad, HdSizeThatIsNoNumberIsLoggedAndIgnored) {
  for (const char* value : {"abc", "99999999999", "-5"}) {
    tqatest::LogCapture log;
    CSAFFile h = Loaded(std::string("HdSize ") + value + "\r\nA 1\r\nDATA\r\nbin");
    EXPECT_EQ(TagsOf(h), (Tags{{"HdSize", "Auto"}, {"A", "1"}, {"DATA", ""}})) << value;
    EXPECT_NE(log.Take().find("CSAFFile::Load: HdSize \"" + std::string(value) + "\" is neither Auto"),
              std::string::npos)
        << value;
  }
}

TEST(SAFLoad, ByPathTiesTheHeader) {
  tqatest::TempDir dir;
  const std::string path = dir.file("a.saf");
  tqatest::WriteFile(path, kLines + "DATA\r\n" + Data());
  tqatest::WriteFile(dir.file("short"), std::string("HDSiz"));
  tqatest::WriteFile(dir.file("other"), std::string("HDSIZExyz"));
  tqa::IFileSystem* fs = tqa::fileSystem();
  EXPECT_TRUE(CSAFFile::IsSAFFile(fs, tqa::towide(path)));
  EXPECT_TRUE(CSAFFile::IsSAFFile(fs, tqa::towide(dir.file("other"))));
  EXPECT_FALSE(CSAFFile::IsSAFFile(fs, tqa::towide(dir.file("short"))));
  EXPECT_FALSE(CSAFFile::IsSAFFile(fs, tqa::towide(dir.file("missing"))));
  EXPECT_FALSE(CSAFFile::IsSAFFile(nullptr, tqa::towide(path)));

  CSAFFile h;
  ASSERT_TRUE(h.Load(tqa::towide(path)));
  EXPECT_EQ(h.GetFilename(), tqa::towide(path));
  EXPECT_EQ(h.GetFileSystem(), fs);
  EXPECT_EQ(h.GetDataPosition(), 30u);
  // A failed load leaves the header empty and untied.
  EXPECT_FALSE(h.Load(fs, tqa::towide(dir.file("missing"))));
  EXPECT_EQ(h.nTags(), 0u);
  EXPECT_EQ(h.GetFileSystem(), nullptr);
  EXPECT_EQ(h.GetFilename(), L"");
  ASSERT_TRUE(h.Load(fs, tqa::towide(path)));
  EXPECT_FALSE(h.Load(fs, tqa::towide(dir.file("short"))));
  EXPECT_EQ(h.GetFileSystem(), nullptr);
}

// A file is a header to its end: one cut anywhere before its DATA line (or the end its
// HdSize count gives) is refused with a line naming it, where the stream form reads what
// the stream holds; a file that is no header at all is named too.
TEST(SAFLoad, AFileCutBeforeItsEndIsRefused) {
  tqatest::TempDir dir;
  const std::string whole = "HdSize auto\r\nADBits 16\r\nIHFOV 24\r\nDATA\r\n";
  const std::string counted = "HdSize 22\r\nADBits 16\r\nrest";
  tqa::IFileSystem* fs = tqa::fileSystem();
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string path = dir.file("c" + std::to_string(cut) + ".inc");
    tqatest::WriteFile(path, whole.substr(0, cut));
    tqatest::LogCapture log;
    CSAFFile h;
    // "DATA" without its line end is the line whole.
    const bool ends = cut >= whole.size() - 2;
    EXPECT_EQ(h.Load(fs, tqa::towide(path)), ends);
    const std::string said = log.Take();
    if (ends) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(h.GetTagValue("IHFOV"), "24");
    } else {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_NE(said.find(path), std::string::npos) << said;
      EXPECT_EQ(h.nTags(), 0u);
    }
    tqa::CMemFile stream;
    Fill(stream, whole.substr(0, cut));
    CSAFFile read;
    EXPECT_EQ(read.Load(&stream) && read.Ended(), ends);
  }
  tqatest::WriteFile(dir.file("counted"), counted);
  CSAFFile h;
  ASSERT_TRUE(h.Load(fs, tqa::towide(dir.file("counted"))));
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(h.GetDataPosition(), 22u);
}

TEST(SAFWrite, NewHeaderUntied) {
  const auto filler = PeerFiller({2048});
  tqatest::TempDir dir;
  CSAFFile h;
  ASSERT_TRUE(h.New(false));
  EXPECT_EQ(TagsOf(h), (Tags{{"HdSize", "auto"}, {"DATA", ""}}));
  ASSERT_TRUE(h.Save(tqa::towide(dir.file("r.saf")), true));
  const std::string reserved = Slurp(dir.file("r.saf"));
  EXPECT_EQ(reserved, "HdSize auto\r\n" + filler.at(2048) + "DATA\r\n");
  EXPECT_EQ(h.GetDataPosition(), 2067u);
  EXPECT_EQ(h.GetFilename(), tqa::towide(dir.file("r.saf")));
  // 2048 bytes of filler: 51 lines, the last with 8 blanks after its text.
  size_t lines = 0;
  for (size_t at = reserved.find("saf_padding"); at != std::string::npos; at = reserved.find("saf_padding", at + 1))
    ++lines;
  EXPECT_EQ(lines, 51u);
  EXPECT_NE(reserved.find("\r\nsaf_padding The pad tag is used to" + std::string(12, ' ') + "\r\nDATA"), std::string::npos);

  CSAFFile plain;
  plain.New(false);
  ASSERT_TRUE(plain.Save(tqa::fileSystem(), tqa::towide(dir.file("p.saf")), false));
  EXPECT_EQ(Slurp(dir.file("p.saf")), "HdSize auto\r\nDATA\r\n");
  EXPECT_EQ(plain.GetDataPosition(), 19u);
  // Untied and without a path or a file system there is nothing to write to.
  CSAFFile none;
  none.New(false);
  EXPECT_FALSE(none.Save());
  EXPECT_FALSE(none.Save(nullptr, tqa::towide(dir.file("n.saf")), true));
}

TEST(SAFWrite, FillerLinesAgainstThePeer) {
  // Update keeps spare room between 16 and 4096 bytes as it is, so each size below is
  // written as filler in front of the data.
  const std::vector<uint32_t> sizes = {16, 25, 39, 40, 41, 54, 55, 79, 80, 94, 95, 200, 2048, 4095, 4096};
  const auto filler = PeerFiller(sizes);
  EXPECT_EQ(filler.at(55), "saf_padding The pad tag is used to    \r\nsaf_padding r\r\n");
  EXPECT_EQ(filler.at(54), "saf_padding The pad tag is used to" + std::string(18, ' ') + "\r\n");
  CSAFFile h = Header({{"Camera", "X1"}});
  const std::string data = Data();
  for (const uint32_t p : sizes) {
    tqa::CMemFile f;
    Fill(f, std::string(30 + p, '?') + data);
    unsigned int dp = 30 + p;
    ASSERT_TRUE(h.Update(&f, dp, false)) << p;
    EXPECT_EQ(dp, 30 + p);
    EXPECT_EQ(Text(f), kLines + filler.at(p) + "DATA\r\n" + data) << p;
    // What was written loads back as the same tags and data position.
    CSAFFile back = Loaded(Text(f));
    EXPECT_EQ(TagsOf(back), TagsOf(h)) << p;
    EXPECT_EQ(back.GetDataPosition(), dp) << p;
  }
}

TEST(SAFWrite, InPlaceSpareThresholds) {
  const auto filler = PeerFiller({16, 2048, 4096});
  const std::string data = Data();
  struct Case {
    size_t spare;
    uint32_t filler;  // the spare room after the save
    uint32_t dataPosition;
  };
  const Case cases[] = {
      {0, 0, 30},          // no spare stays none
      {15, 2048, 2078},    // below 16: 2033 bytes inserted
      {16, 16, 46},        // nothing moves
      {4096, 4096, 4126},  // nothing moves
      {4097, 2048, 2078},  // 2049 bytes removed
  };
  tqatest::TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("h.saf");
    tqatest::WriteFile(path, kLines + Padding(c.spare) + "DATA\r\n" + data);
    CSAFFile h;
    ASSERT_TRUE(h.Load(tqa::towide(path))) << c.spare;
    ASSERT_EQ(h.GetDataPosition(), 30 + c.spare);
    ASSERT_TRUE(h.Save()) << c.spare;
    EXPECT_EQ(h.GetDataPosition(), c.dataPosition) << c.spare;
    const std::string want = kLines + (c.filler ? filler.at(c.filler) : "") + "DATA\r\n" + data;
    EXPECT_EQ(Slurp(path), want) << c.spare;
  }
  // A header that outgrows its spare room moves the data up behind 2048 fresh bytes.
  const std::string path = dir.file("grow.saf");
  tqatest::WriteFile(path, kLines + Padding(16) + "DATA\r\n" + data);
  CSAFFile h;
  ASSERT_TRUE(h.Load(tqa::towide(path)));
  h["Lens"] = std::string("25mm");
  ASSERT_TRUE(h.Save(tqa::towide(path), true));
  EXPECT_EQ(h.GetDataPosition(), 30u + 11 + 2048);
  EXPECT_EQ(Slurp(path), "HdSize auto\r\nCamera X1\r\nLens 25mm\r\n" + filler.at(2048) + "DATA\r\n" + data);
  // A file without data after its header is cut to the header, without filler.
  tqatest::WriteFile(path, kLines + Padding(100) + "DATA\r\n");
  ASSERT_TRUE(h.Load(tqa::towide(path)));
  ASSERT_TRUE(h.Save());
  EXPECT_EQ(Slurp(path), kLines + "DATA\r\n");
  EXPECT_EQ(h.GetDataPosition(), 30u);
}

TEST(SAFWrite, SaveAsCopiesTheData) {
  const auto filler = PeerFiller({2048});
  tqatest::TempDir dir;
  const std::string data = Data();
  const std::string original = kLines + Padding(100) + "DATA\r\n" + data;
  tqatest::WriteFile(dir.file("a.saf"), original);
  CSAFFile h;
  ASSERT_TRUE(h.Load(tqa::towide(dir.file("a.saf"))));
  h.SetTagValue("Camera", "X2");
  ASSERT_TRUE(h.Save(tqa::towide(dir.file("b.saf")), false));
  EXPECT_EQ(Slurp(dir.file("b.saf")), "HdSize auto\r\nCamera X2\r\n" + filler.at(2048) + "DATA\r\n" + data);
  EXPECT_EQ(Slurp(dir.file("a.saf")), original);
  EXPECT_EQ(h.GetFilename(), tqa::towide(dir.file("b.saf")));
  EXPECT_EQ(h.GetDataPosition(), 30u + 2048);
  // From a file without data: no filler.
  tqatest::WriteFile(dir.file("c.saf"), kLines + "DATA\r\n");
  ASSERT_TRUE(h.Load(tqa::towide(dir.file("c.saf"))));
  ASSERT_TRUE(h.Save(tqa::towide(dir.file("d.saf")), true));
  EXPECT_EQ(Slurp(dir.file("d.saf")), kLines + "DATA\r\n");
  // A tied file that has gone cannot be copied; nothing is created, the tie stays.
  ASSERT_TRUE(h.Load(tqa::towide(dir.file("c.saf"))));
  ASSERT_EQ(unlink(dir.file("c.saf").c_str()), 0);
  EXPECT_FALSE(h.Save(tqa::towide(dir.file("e.saf")), true));
  EXPECT_FALSE(tqa::fileSystem()->FileExists(tqa::towide(dir.file("e.saf"))));
  EXPECT_EQ(h.GetFilename(), tqa::towide(dir.file("c.saf")));
}

TEST(SAFWrite, SavingUnderAnotherSpellingOfItsOwnFileKeepsTheData) {
  // Each spelling leads to the file the header was read from; compared as text, most of
  // them differ from the tied name, and creating the file anew would empty the data that
  // is about to be copied.
  tqatest::TempDir dir;
  ASSERT_TRUE(tqa::fileSystem()->MakeDir(tqa::towide(dir.file("sub")), false));
  const std::string path = dir.file("Head.saf");
  ASSERT_EQ(symlink(path.c_str(), dir.file("link.saf").c_str()), 0);
  const std::string spellings[] = {path,
                                   dir.file("HEAD.SAF"),
                                   dir.path() + "/./Head.saf",
                                   dir.path() + "/sub/../Head.saf",
                                   dir.path() + "//Head.saf",
                                   dir.file("link.saf")};
  const std::string data = Data();
  for (const std::string& spelling : spellings) {
    tqatest::WriteFile(path, kLines + Padding(100) + "DATA\r\n" + data);
    CSAFFile h;
    ASSERT_TRUE(h.Load(tqa::towide(path)));
    h["Lens"] = std::string("25mm");
    ASSERT_TRUE(h.Save(tqa::towide(spelling), true)) << spelling;
    // In place: 100 spare bytes less the new line's 11 stay as filler.
    EXPECT_EQ(h.GetDataPosition(), 130u) << spelling;
    const std::string saved = Slurp(path);
    EXPECT_EQ(saved.substr(h.GetDataPosition()), data) << spelling;
    EXPECT_EQ(h.GetFilename(), tqa::towide(spelling));
    CSAFFile back;
    ASSERT_TRUE(back.Load(tqa::towide(path)));
    EXPECT_EQ(TagsOf(back), TagsOf(h)) << spelling;
  }
  // A hard link is the same file too, which a copy renamed over one of its names would
  // split in two: the save is refused, and both names keep the one file with its data.
  ASSERT_EQ(link(path.c_str(), dir.file("hard.saf").c_str()), 0);
  const std::string before = Slurp(path);
  CSAFFile h;
  ASSERT_TRUE(h.Load(tqa::towide(path)));
  h["Lens"] = std::string("50mm");
  EXPECT_FALSE(h.Save(tqa::towide(dir.file("hard.saf")), true));
  EXPECT_EQ(Slurp(path), before);
  EXPECT_EQ(Slurp(dir.file("hard.saf")), before);
  EXPECT_EQ(Slurp(path).substr(h.GetDataPosition()), data);
  // No file besides those made above has appeared.
  const auto listing = tqa::fileSystem()->GetDirectoryListing(tqa::towide(dir.path()), L"");
  EXPECT_EQ(listing.entries.size(), 4u);
}

TEST(SAFWrite, UpdateAndSaveTo) {
  CSAFFile h = Header({{"Camera", "X1"}});
  const auto filler = PeerFiller({2048});
  // An empty stream at position 0: a fresh header, with or without reserve.
  for (const bool reserve : {true, false}) {
    tqa::CMemFile f;
    unsigned int dp = 12345;
    ASSERT_TRUE(h.SaveTo(&f, dp, reserve));
    EXPECT_EQ(Text(f), kLines + (reserve ? filler.at(2048) : "") + "DATA\r\n");
    EXPECT_EQ(dp, reserve ? 2078u : 30u);
  }
  // In front of existing content: H + 2048 bytes inserted.
  tqa::CMemFile f;
  Fill(f, "payload");
  unsigned int dp = 0;
  ASSERT_TRUE(h.SaveTo(&f, dp, false));
  EXPECT_EQ(Text(f), kLines + filler.at(2048) + "DATA\r\npayload");
  EXPECT_EQ(dp, 2078u);
  // The object's own data position and tie are not touched.
  EXPECT_EQ(h.GetDataPosition(), 0u);
  EXPECT_EQ(h.GetFileSystem(), nullptr);
  // Rewriting with the position it gave keeps the data where it is.
  h.SetTagValue("Camera", "X2");
  ASSERT_TRUE(h.Update(&f, dp, true));
  EXPECT_EQ(dp, 2078u);
  EXPECT_EQ(Text(f).substr(dp), "payload");
  // A data position beyond 4096 spare bytes is cut back to 2048.
  Fill(f, std::string(10000, '-') + "payload");
  dp = 10000;
  ASSERT_TRUE(h.Update(&f, dp, true));
  EXPECT_EQ(dp, 2078u);
  EXPECT_EQ(Text(f).substr(dp), "payload");
  EXPECT_FALSE(h.Update(nullptr, dp, true));
}

TEST(SAFWrite, TagsThatCouldNotBeReadBackAreRefused) {
  struct Case {
    const char* name;
    void (*change)(CSAFFile&);
  };
  const Case cases[] = {
      {"a blank in a name", [](CSAFFile& h) { h.AddTag("Two words", "x"); }},
      {"a CR in a name", [](CSAFFile& h) { h.AddTag("A\rB", "x"); }},
      {"an LF in a name", [](CSAFFile& h) { h.AddTag("A\nB", "x"); }},
      {"a NUL in a name", [](CSAFFile& h) { h.AddTag(std::string("A\0B", 3), "x"); }},
      {"an LF in a value", [](CSAFFile& h) { h.AddTag("A", "x\ny"); }},
      {"a CR in a value", [](CSAFFile& h) { h.AddTag("A", "x\r"); }},
      {"a NUL in a value", [](CSAFFile& h) { h.AddTag("A", std::string("x\0y", 3)); }},
      {"a line of 512 bytes", [](CSAFFile& h) { h.AddTag("Long", std::string(506, 'v')); }},
      {"a DATA tag before the last", [](CSAFFile& h) { h.AddTag("data", "x"); }},
      {"an HdSize byte count later on", [](CSAFFile& h) { h.AddTag("HDSIZE", "300"); }},
      {"an HdSize byte count first", [](CSAFFile& h) { h[0].value = "12"; }},
      {"a first tag other than HdSize", [](CSAFFile& h) { h[0].name = "Size"; }},
      {"no tags", [](CSAFFile& h) { h.Destroy(); }},
      {"only one tag",
       [](CSAFFile& h) {
         h.RemoveTag(2u);
         h.RemoveTag(1u);
       }},
  };
  tqatest::TempDir dir;
  const std::string path = dir.file("refused.saf");
  for (const Case& c : cases) {
    CSAFFile h = Header({{"Camera", "X1"}});
    c.change(h);
    tqatest::LogCapture log;
    EXPECT_FALSE(h.Save(tqa::towide(path), true)) << c.name;
    EXPECT_FALSE(tqa::fileSystem()->FileExists(tqa::towide(path))) << c.name;
    tqa::CMemFile f;
    Fill(f, "payload");
    unsigned int dp = 0;
    EXPECT_FALSE(h.SaveTo(&f, dp, true)) << c.name;
    EXPECT_EQ(Text(f), "payload") << c.name;
    const std::string text = log.Take();
    EXPECT_NE(text.find("CSAFFile::Save: tag "), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("CSAFFile::Update: tag "), std::string::npos) << c.name << ": " << text;
  }
  // At the limits of what reads back: a 511-byte line, Auto in another case, a later
  // HdSize without a count, blanks inside a value.
  CSAFFile h = Header({{"Long", std::string(505, 'v')}, {"hdsize", "auto"}, {"Note", "a  b"}});
  h[0].value = "AUTO";
  ASSERT_TRUE(h.Save(tqa::towide(path), false));
  CSAFFile back;
  ASSERT_TRUE(back.Load(tqa::towide(path)));
  EXPECT_EQ(TagsOf(back), TagsOf(h));
}

TEST(SAFWrite, WritesThatFallShortReportFalse) {
  CSAFFile h = Header({{"Camera", "X1"}});
  for (const int64_t budget : {0, 1, 13, 29, 2077}) {
    tqatest::ShortFile f(budget);
    unsigned int dp = 0;
    EXPECT_FALSE(h.SaveTo(&f, dp, true)) << budget;
    EXPECT_EQ(dp, 0u) << budget;
  }
  tqatest::ShortFile f(2078);
  unsigned int dp = 0;
  EXPECT_TRUE(h.SaveTo(&f, dp, true));
  // A device that takes no bytes: the save fails and the header stays untied.
  tqatest::LogCapture log;
  EXPECT_FALSE(h.Save(L"/dev/full", true));
  EXPECT_EQ(h.GetFileSystem(), nullptr);
  EXPECT_EQ(h.GetDataPosition(), 0u);
  EXPECT_NE(log.Take().find("CSAFFile::Save: a write fell short"), std::string::npos);
}

TEST(SAFTags, ListOperations) {
  CSAFFile h;
  EXPECT_FALSE(h.SetTagValue("A", "1"));  // no tags yet
  EXPECT_FALSE(h.AddTag("A", "1"));
  h.New(false);
  EXPECT_TRUE(h.SetTagValue("Camera", "X1"));
  EXPECT_TRUE(h.AddTag("camera", "dup"));
  EXPECT_TRUE(h.SetTagValue("CAMERA", "X2"));  // the first of that name
  EXPECT_TRUE(h.SetTagValue(3u, "end"));
  EXPECT_FALSE(h.SetTagValue(4u, "beyond"));
  EXPECT_EQ(TagsOf(h), (Tags{{"HdSize", "auto"}, {"Camera", "X2"}, {"camera", "dup"}, {"DATA", "end"}}));
  unsigned int index = 0;
  EXPECT_TRUE(h.FindTag("CaMeRa", index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(h.FindTag("Lens", index));
  EXPECT_EQ(h.GetTagValue("camera"), std::optional<std::string>("X2"));
  EXPECT_EQ(h.GetTagValue("Lens"), std::nullopt);
  EXPECT_TRUE(h.RemoveTag("camera"));
  EXPECT_EQ(h.GetTagValue("camera"), std::optional<std::string>("dup"));
  EXPECT_FALSE(h.RemoveTag("Lens"));
  h.RemoveTag(9u);
  EXPECT_EQ(h.nTags(), 3u);

  // Duplication: a new untied header with the middle tags, also onto itself.
  CSAFFile other;
  tqatest::TempDir dir;
  other.New(false);
  ASSERT_TRUE(other.Save(tqa::towide(dir.file("o.saf")), false));
  ASSERT_TRUE(h.MakeDuplicate(other));
  EXPECT_EQ(TagsOf(other), (Tags{{"HdSize", "auto"}, {"camera", "dup"}, {"DATA", ""}}));
  EXPECT_EQ(other.GetFileSystem(), nullptr);
  ASSERT_TRUE(h.MakeDuplicate(h));
  EXPECT_EQ(TagsOf(h), TagsOf(other));

  // New(true) keeps the tie and the data position; DropData keeps the tags.
  ASSERT_TRUE(other.Load(tqa::towide(dir.file("o.saf"))));
  other.New(true);
  EXPECT_EQ(other.GetDataPosition(), 19u);
  EXPECT_NE(other.GetFileSystem(), nullptr);
  CSAFFile copy = other;
  EXPECT_EQ(copy.GetFilename(), other.GetFilename());
  EXPECT_EQ(TagsOf(copy), TagsOf(other));
  other.DropData();
  EXPECT_EQ(other.nTags(), 2u);
  EXPECT_EQ(other.GetFileSystem(), nullptr);
  EXPECT_EQ(other.GetDataPosition(), 0u);
  EXPECT_EQ(&other.GetTagFile(), &tqa::GetTagFile());
}

TEST(SAFTags, ValueProxy) {
  CSAFFile h = Header({{"Count", " \t-17xyz"},
                       {"Plus", "+8"},
                       {"Big", "99999999999"},
                       {"Small", "-99999999999"},
                       {"Word", "abc"},
                       {"Empty", ""},
                       {"Signs", "+-3"},
                       {"Hex", "0x10"},
                       {"Real", "  -1e3 m"},
                       {"Half", "+.5"},
                       {"Huge", "1e999"},
                       {"Path", "caf\xc3\xa9.bin"}});
  struct Case {
    const char* name;
    int asLong;
    double asDouble;
  };
  constexpr int L = 777;        // the fallbacks
  constexpr double D = -1.5;
  const Case cases[] = {
      {"Count", -17, -17}, {"Plus", 8, 8},     {"Big", INT_MAX, 99999999999.0}, {"Small", INT_MIN, -99999999999.0},
      {"Word", L, D},      {"Empty", L, D},    {"Signs", L, D},                 {"Hex", 0, 0},
      {"Real", -1, -1000}, {"Half", L, 0.5},   {"Missing", L, D},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h[c.name].ToLong(L), c.asLong) << c.name;
    EXPECT_EQ(h[c.name].ToDouble(D), c.asDouble) << c.name;
  }
  EXPECT_TRUE(std::isinf(h["Huge"].ToDouble(0)));
  EXPECT_EQ(h["Path"].ToPathString(), L"caf\u00e9.bin");
  EXPECT_TRUE(h["path"].Exists());
  EXPECT_FALSE(h["Missing"].Exists());
  EXPECT_EQ(h["Missing"].ToString(), "");
  EXPECT_EQ(h.nTags(), 14u);  // reading never adds a tag

  h["Real"] = 2.5;
  EXPECT_EQ(std::string(h["real"]), "2.5");
  h["Real"] = 3.0;
  EXPECT_EQ(h["Real"].ToString(), "3");
  h["Real"] = 0.1;
  EXPECT_EQ(h["Real"].ToString(), "0.1");
  h["New"] = -12;
  EXPECT_EQ(h[h.nTags() - 2].name, "New");  // inserted before DATA
  EXPECT_EQ(h[h.nTags() - 2].value, "-12");
}

TEST(SAFGroups, SortAddingGroups) {
  UseDictionary();
  CSAFFile h = Header({{"Gamma", "1"},
                       {"Zone3_10", "2"},
                       {"Alpha", "3"},
                       {"Note1", "travels with Zone12_2"},
                       {"Zone12_2", "4"},
                       {"Misc1", "5"},
                       {"Beta", "6"}});
  ASSERT_TRUE(h.SortByGroups(true));
  EXPECT_EQ(TagsOf(h), (Tags{{"HdSize", "auto"},
                             {"Group", "Sensor Info"},
                             {"Gamma", "1"},
                             {"Note1", "travels with Zone12_2"},
                             {"Zone12_2", "4"},
                             {"Zone3_10", "2"},
                             {"Group", "File Info"},
                             {"Alpha", "3"},
                             {"Beta", "6"},
                             {"Group", "Misc Tags"},
                             {"Misc1", "5"},
                             {"DATA", ""}}));
}

TEST(SAFGroups, SortIntoExistingGroups) {
  UseDictionary();
  const Tags input = {{"Alpha", "1"},           {"group", "sensor info"}, {"groupcomment", "about sensors"},
                      {"Zone3_10", "2"},        {"GROUP", "File Info"},   {"Gamma", "3"},
                      {"group", "Nonsense"},    {"groupcomment", "stays"}, {"Beta", "4"},
                      {"Lamp07", "5"}};
  CSAFFile h = Header(input);
  ASSERT_TRUE(h.SortByGroups(false));
  EXPECT_EQ(TagsOf(h), (Tags{{"HdSize", "auto"},
                             {"group", "sensor info"},
                             {"groupcomment", "about sensors"},
                             {"Gamma", "3"},
                             {"Zone3_10", "2"},
                             {"GROUP", "File Info"},
                             {"Alpha", "1"},
                             {"Beta", "4"},
                             {"group", "Nonsense"},
                             {"groupcomment", "stays"},
                             {"Lamp07", "5"},
                             {"DATA", ""}}));
  // Bubbling alone moves the group lines and every later group comment to the front.
  CSAFFile b = Header(input);
  ASSERT_TRUE(b.BubbleGroups());
  EXPECT_EQ(TagsOf(b), (Tags{{"HdSize", "auto"},
                             {"group", "sensor info"},
                             {"groupcomment", "about sensors"},
                             {"GROUP", "File Info"},
                             {"groupcomment", "stays"},
                             {"Alpha", "1"},
                             {"Gamma", "3"},
                             {"group", "Nonsense"},
                             {"Zone3_10", "2"},
                             {"Beta", "4"},
                             {"Lamp07", "5"},
                             {"DATA", ""}}));
}

TEST(SAFGroups, CommentsTravelWithTheTagAfterThem) {
  UseDictionary();
  CSAFFile h = Header({{"Group", "File Info"},
                       {"Note1", "before Lamp07"},
                       {"Lamp07", "no group: stays"},
                       {"Beta", "1"},
                       {"Note2", "before Alpha"},
                       {"Alpha", "2"},
                       {"Note3", "before Aardvark"},
                       {"Aardvark", "3"},
                       {"Note4", "before DATA"}});
  ASSERT_TRUE(h.SortByGroups(false));
  // Aardvark goes before Alpha and before the comment that belongs to Alpha.
  EXPECT_EQ(TagsOf(h), (Tags{{"HdSize", "auto"},
                             {"Group", "File Info"},
                             {"Note3", "before Aardvark"},
                             {"Aardvark", "3"},
                             {"Note2", "before Alpha"},
                             {"Alpha", "2"},
                             {"Beta", "1"},
                             {"Note1", "before Lamp07"},
                             {"Lamp07", "no group: stays"},
                             {"Note4", "before DATA"},
                             {"DATA", ""}}));
  // Headers too small to hold anything between HdSize and DATA are left alone.
  CSAFFile empty;
  EXPECT_TRUE(empty.SortByGroups(true));
  EXPECT_TRUE(empty.BubbleGroups());
  EXPECT_EQ(empty.nTags(), 0u);
  CSAFFile two = Header({});
  EXPECT_TRUE(two.SortByGroups(true));
  EXPECT_EQ(TagsOf(two), (Tags{{"HdSize", "auto"}, {"DATA", ""}}));
}

// ---- updates under faults --------------------------------------------------------------

namespace {

// The data behind the header: bytes no header line could be mistaken for.
const std::string& SAFData() {
  static const std::string data = [] {
    std::string d(20000, '\0');
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 7 + 3) % 251);
    return d;
  }();
  return data;
}

// A header of those tags with the reserve, then the data.
void WriteSAF(const std::string& path, const Tags& tags) {
  CSAFFile h = Header(tags);
  tqa::CMemFile f;
  unsigned int dp = 0;
  ASSERT_TRUE(h.SaveTo(&f, dp, true));
  tqatest::WriteFile(path, Text(f) + SAFData());
}

// The tags of the file at path, empty when it does not load or its data is not intact.
Tags SAFState(const std::string& path) {
  CSAFFile h;
  if (!h.Load(tqa::towide(path))) return {};
  if (Slurp(path).substr(h.GetDataPosition()) != SAFData()) return {};
  return TagsOf(h);
}

// A change of a loaded header and the save that follows; the tags before it.
struct SSAFUpdate {
  const char* name;
  Tags before;
  std::function<void(CSAFFile&)> change;
};

const std::vector<SSAFUpdate>& SAFUpdates() {
  static const std::vector<SSAFUpdate> updates = {
      {"a tag rewritten within the room", {{"Camera", "X1"}}, [](CSAFFile& h) { h.SetTagValue("Camera", "X2"); }},
      {"the header grown past its room (the data moves up)",
       {{"Camera", "X1"}},
       [](CSAFFile& h) {
         for (int k = 0; k < 6; ++k) h.AddTag("Long" + std::to_string(k), std::string(400, 'l'));
       }},
      {"the header cut far below its room (the data moves down)",
       {{"Camera", "X1"}, {"A", std::string(450, 'a')}, {"B", std::string(450, 'b')}, {"C", std::string(450, 'c')},
        {"D", std::string(450, 'd')}, {"E", std::string(450, 'e')}, {"F", std::string(450, 'f')}},
       [](CSAFFile& h) {
         for (const char* name : {"A", "B", "C", "D", "E", "F"}) h.RemoveTag(name);
         // The file now holds 2048 bytes of filler plus the removed lines: over 4096.
       }},
  };
  return updates;
}

// Each update of a SAF file in place: every single failed call, a full disk at every
// write and a few capacities give false and the header as it was (or, when only the sync
// of the folder after the rename failed, the new one), the data intact behind either,
// and nothing left beside the file; a kill at any call leaves one whole header or the
// other.
TEST(SAFUpdate, EveryFaultLeavesTheOldHeaderOrTheNewOneAndTheData) {
  for (const SSAFUpdate& u : SAFUpdates()) {
    SCOPED_TRACE(u.name);
    tqatest::TempDir dir;
    const std::string path = dir.file("movie.saf");
    CSAFFile expected = Header(u.before);
    u.change(expected);
    const Tags before = TagsOf(*std::make_unique<CSAFFile>(Header(u.before)));
    const Tags after = TagsOf(expected);
    auto reset = [&] { WriteSAF(path, u.before); };
    auto run = [&] {
      CSAFFile h;
      if (!h.Load(tqa::towide(path))) return false;
      u.change(h);
      return h.Save();
    };
    reset();
    const uint64_t calls = tqatest::CountIoCalls(dir.path(), run);
    ASSERT_GE(calls, 3u);
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
        SCOPED_TRACE(testing::Message() << "call " << c.call << " of " << calls);
        ASSERT_TRUE(c.struck);
        const Tags now = SAFState(path);
        if (c.result || now == after) {
          EXPECT_EQ(now, after);
          EXPECT_TRUE(c.result || c.call == calls);
        } else {
          EXPECT_EQ(now, before);
        }
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"movie.saf"});
      });
    }
    tqatest::SweepCapacities(dir.path(), {0, 100, 10000}, reset, run, [&](int64_t capacity, bool result, bool) {
      SCOPED_TRACE(capacity);
      EXPECT_EQ(SAFState(path), result ? after : before);
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"movie.saf"});
    });
    tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
      SCOPED_TRACE(testing::Message() << "killed before call " << call);
      const Tags now = SAFState(path);
      EXPECT_TRUE(now == before || now == after);
      tqa::CFileUpdate next;
      ASSERT_TRUE(next.Begin(nullptr, tqa::towide(path), nullptr));
      next.Abort();
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"movie.saf"});
    });
  }
}

// Two processes that loaded the same file save it at once, one growing the header so far
// that the data move: the file holds one of the two headers whole, with the data behind
// it, never a header written at a data position the other's save had changed.
TEST(SAFUpdate, TwoProcessesSavingOneFileLeaveOneWholeHeader) {
  tqatest::TempDir dir;
  const std::string path = dir.file("movie.saf");
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    WriteSAF(path, {{"Camera", "X1"}});
    auto change = [](CSAFFile& h, bool grow) {
      h.SetTagValue("Camera", grow ? "grown" : "small");
      if (grow)
        for (int k = 0; k < 6; ++k) h.AddTag("Long" + std::to_string(k), std::string(400, 'l'));
    };
    int loaded[2], go[2];
    ASSERT_EQ(::pipe(loaded), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      CSAFFile h;
      const bool ok = h.Load(tqa::towide(path));
      change(h, round % 2 == 0);
      char c = 1;
      (void)!::write(loaded[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(ok && h.Save() ? 0 : 1);
    }
    CSAFFile h;
    ASSERT_TRUE(h.Load(tqa::towide(path)));
    change(h, round % 2 != 0);
    char c = 0;
    ASSERT_EQ(::read(loaded[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    const bool saved = h.Save();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(saved || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    for (int fd : {loaded[0], loaded[1], go[0], go[1]}) ::close(fd);
    CSAFFile grown = Header({{"Camera", "X1"}}), small = Header({{"Camera", "X1"}});
    change(grown, true);
    change(small, false);
    const Tags now = SAFState(path);
    EXPECT_TRUE(now == TagsOf(grown) || now == TagsOf(small)) << now.size();
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"movie.saf"});
  }
}

}  // namespace
