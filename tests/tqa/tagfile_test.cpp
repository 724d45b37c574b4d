// The tag dictionary: the binary form against fixtures that Python's struct builds from
// the layout table (tests/peers/tagf.py), each version's defaults, cut-short and hostile
// input, the XML form byte for byte and through xmllint, name templates with the
// bisection's midpoint rule, tag ordering, the enumeration texts and the tag array.

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "logcapture.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqa/xmlfile.h"

namespace {

using tqa::CTagEntry;
using tqa::CTagFile;
using Bytes = std::vector<uint8_t>;

// Checks the tag dictionary by round trips and against an independent writer. A Def describes one
// entry in plain values: Make turns it into a CTagEntry, while Json and PeerFile pass the same
// values to a Python script whose bytes are the reference. Fill and Contents move bytes into and
// out of a CMemFile, and a file just saved has to be rewound before it is loaded. Dictionary sorts
// what it builds, because FindTag bisects. Failing loads start from a dictionary that holds
// "Stale", so entries left over from before are noticed.
struct Def {
  std::string name;
  std::string description;
  CTagEntry::DATA_TYPE type = CTagEntry::TypeText;
  bool use = false;
  double low = 0, high = 0;
  CTagEntry::TEXT_VALUES_MODE mode = CTagEntry::TextValuesDisabled;
  std::vector<std::string> texts = {};
  int category = 0, units = 0, writemode = 0, location = 0;
};

// The casts let numbers outside the enumerations through unchanged, which the tests of unknown
// values need. Text values are added whatever the mode, so an entry can hold values that its mode
// does not use.
CTagEntry Make(const Def& d) {
  CTagEntry e;
  e.SetName(d.name);
  e.SetDescription(d.description);
  e.SetDataType(d.type);
  e.SetNumericBounds(d.use, d.low, d.high);
  e.SetTextValuesMode(d.mode);
  for (const auto& t : d.texts) e.AddTextValue(t);
  e.SetCategory(static_cast<CTagEntry::CATEGORY>(d.category));
  e.SetUnits(static_cast<CTagEntry::UNITS>(d.units));
  e.SetWriteMode(static_cast<CTagEntry::WRITE_MODE>(d.writemode));
  e.SetLocation(static_cast<CTagEntry::LOCATION>(d.location));
  return e;
}

// Escapes the quote and the backslash only, so the texts of a Def must not contain control
// characters, which JSON forbids inside a string.
std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Json(const std::vector<Def>& defs) {
  std::string json = "[";
  for (size_t i = 0; i < defs.size(); ++i) {
    const Def& d = defs[i];
    char bounds[96];
    // Seventeen significant digits bring a finite double back exactly, so 0.1 reaches Python as
    // the same value and the stored bytes can be compared.
    std::snprintf(bounds, sizeof bounds, "\"low\": %.17g, \"high\": %.17g", d.low, d.high);
    json += i ? ",\n{" : "{";
    json += "\"name\": " + JsonText(d.name) + ", \"description\": " + JsonText(d.description);
    // Type and mode travel as texts, and a value outside its enumeration would become the text for
    // 0. The last four fields go as numbers, so a category of 200 reaches the script as it is.
    json += ", \"type\": " + JsonText(CTagEntry::DataTypeToStr(d.type)) + ", \"use\": " + (d.use ? "true" : "false");
    json += std::string(", ") + bounds + ", \"mode\": " + JsonText(CTagEntry::TextValuesModeToStr(d.mode));
    json += ", \"texts\": [";
    for (size_t t = 0; t < d.texts.size(); ++t) json += (t ? ", " : "") + JsonText(d.texts[t]);
    json += "], \"category\": " + std::to_string(d.category) + ", \"units\": " + std::to_string(d.units) +
            ", \"writemode\": " + std::to_string(d.writemode) + ", \"location\": " + std::to_string(d.location) + "}";
  }
  return json + "]\n";
}

// The file Python writes for these entries (in their order) and version.
Bytes PeerFile(const std::vector<Def>& defs, int version) {
  tqatest::TempDir dir;
  const std::string input = dir.file("entries.json");
  tqatest::WriteFile(input, Json(defs));
  const std::string command = std::string(TQA_PYTHON) + " " +
                              tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) + "/peers/tagf.py") + " " +
                              tqatest::ShellQuote(input) + " " + std::to_string(version);
  std::string hex;
  // The output is captured so that a failing script's text appears in the test's message.
  EXPECT_EQ(tqatest::Run(command, &hex), 0) << hex;
  Bytes bytes;
  // Two hexadecimal digits make one byte, up to the end of the first line: "5441" gives 'T', 'A'.
  for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Copies the whole content wherever the file position stands, so later changes to the file do not
// reach the result.
Bytes Contents(tqa::CMemFile& f) { return Bytes(f.data(), f.data() + f.size()); }

// Leaves the position at the start, ready for a load; after the write it would stand at the end.
// Empty input skips the write, since an empty vector may have a null data pointer.
void Fill(tqa::CMemFile& f, const Bytes& bytes) {
  f.Reset();
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.SeekToBegin();
}
void Fill(tqa::CMemFile& f, const std::string& text) { Fill(f, Bytes(text.begin(), text.end())); }

// AddTagEntry appends, so the sort is needed before any FindTag. Names must differ beyond case,
// because a duplicate is refused and the result is not looked at here.
CTagFile Dictionary(const std::vector<std::string>& names) {
  CTagFile dict;
  for (const auto& n : names) {
    CTagEntry e;
    e.SetName(n);
    dict.AddTagEntry(e);
  }
  dict.Sort();
  return dict;
}

std::vector<std::string> Names(CTagFile& dict) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < dict.nTagEntries(); ++i) names.push_back(dict[i].GetName());
  return names;
}

// Bounds are compared exactly, without a tolerance. The ASSERT on the number of text values
// protects the loop's indexing and leaves this helper only; the calling test goes on.
void ExpectSameEntry(const CTagEntry& a, const CTagEntry& b, const std::string& where) {
  EXPECT_EQ(a.GetName(), b.GetName()) << where;
  EXPECT_EQ(a.GetDescription(), b.GetDescription()) << where;
  EXPECT_EQ(a.GetDataType(), b.GetDataType()) << where;
  EXPECT_EQ(a.GetTextValuesMode(), b.GetTextValuesMode()) << where;
  EXPECT_EQ(a.GetCategory(), b.GetCategory()) << where;
  EXPECT_EQ(a.GetWriteMode(), b.GetWriteMode()) << where;
  EXPECT_EQ(a.GetUnits(), b.GetUnits()) << where;
  EXPECT_EQ(a.GetLocation(), b.GetLocation()) << where;
  bool ua = false, ub = false;
  double la = 0, lb = 0, ha = 0, hb = 0;
  a.GetNumericBounds(ua, la, ha);
  b.GetNumericBounds(ub, lb, hb);
  EXPECT_EQ(ua, ub) << where;
  EXPECT_EQ(la, lb) << where;
  EXPECT_EQ(ha, hb) << where;
  ASSERT_EQ(a.nTextValues(), b.nTextValues()) << where;
  for (unsigned i = 0; i < a.nTextValues(); ++i) EXPECT_EQ(a.GetTextValue(i), b.GetTextValue(i)) << where;
}

// Entries in sorted order, one of each flag combination the layout distinguishes.
std::vector<Def> Mixed() {
  // Tests refer to these entries by position, for example 0 for Bounded and 5 for Remark, and
  // expect the order that sorting gives. A new entry must respect both.
  return {
      {"Bounded", "int32 bounds truncated toward zero", CTagEntry::TypeInt32, true, -2.7, 5.9},
      {"Choice", "int32 text values as bounds", CTagEntry::TypeInt32, false, 0, 0, CTagEntry::TextValuesAsBounds,
       {"1", "2"}, 6, 12, 3, 1},
      {"Float", "flt32 never stores bounds", CTagEntry::TypeFlt32, true, 1, 2},
      {"Lamp%2Slot%", "a template", CTagEntry::TypeInt16, true, -32768, 32767, CTagEntry::TextValuesAsSuggestions,
       {"07", "", "99"}, 8, 19, 1, 2},
      {"Precise", "flt64 bounds", CTagEntry::TypeFlt64, true, 0.1, 1e300, CTagEntry::TextValuesDisabled, {}, 17},
      {"Remark", "text without its values", CTagEntry::TypeText, false, 0, 0, CTagEntry::TextValuesDisabled,
       {"a", "b", "c"}, 2, 0, 2, 0},
      {"Zone%Zone Number%_%Row%", "", CTagEntry::TypeFlt64, false, 3, 4, CTagEntry::TextValuesAsSuggestions,
       {"x"}, 16},
  };
}

}  // namespace

TEST(TagFileBinary, EmptyDictionaryIsNineBytes) {
  CTagFile dict;
  tqa::CMemFile f;
  ASSERT_TRUE(dict.Save(&f));
  // Four bytes of magic, one of version and a four-byte count of zero.
  EXPECT_EQ(Contents(f), (Bytes{'T', 'A', 'G', 'F', 3, 0, 0, 0, 0}));
  EXPECT_EQ(Contents(f), PeerFile({}, 3));
}

TEST(TagFileBinary, SavedBytesMatchTheLayoutTable) {
  const std::vector<Def> defs = Mixed();
  CTagFile dict;
  // Added in reverse: saving sorts.
  for (size_t i = defs.size(); i-- > 0;) {
    CTagEntry e = Make(defs[i]);
    ASSERT_TRUE(dict.AddTagEntry(e));
  }
  tqa::CMemFile f;
  ASSERT_TRUE(dict.SaveBinary(&f));
  const Bytes saved = Contents(f);
  EXPECT_EQ(saved, PeerFile(defs, 3));

  // The two flag words the layout spells out, read straight from the bytes.
  auto flagsOf = [&](const std::string& name) {
    const std::string text(saved.begin(), saved.end());
    // The flags follow the name directly. The search takes the first occurrence in the file, so it
    // suits only names that do not appear earlier in another entry.
    const size_t at = text.find(name) + name.size();
    // Low byte first: 0x05 followed by 0x80 gives 0x8005.
    return saved[at] | saved[at + 1] << 8;
  };
  EXPECT_EQ(flagsOf("Choice"), 0x8005);
  EXPECT_EQ(flagsOf("Remark"), 0x0001);

  CTagFile back;
  // Saving left the position at the end.
  f.SeekToBegin();
  ASSERT_TRUE(back.Load(&f));
  ASSERT_EQ(back.nTagEntries(), defs.size());
  // Binary saving loses some detail, so the expected entries are adjusted. For int32 the bounds
  // -2.7 and 5.9 are cut toward zero, to -2 and 5.
  Def bounded = defs[0];
  bounded.low = -2, bounded.high = 5;
  // Only the two bounds are lost for flt32; the flag that says they are in use comes back true.
  Def flt32 = defs[2];
  flt32.low = flt32.high = 0;
  // The mode is Disabled, so the three values were not written.
  Def remark = defs[5];
  remark.texts.clear();
  // Bounds are stored only where they are used.
  Def unbounded = defs[6];
  unbounded.low = unbounded.high = 0;
  const std::vector<Def> expected = {bounded, defs[1], flt32, defs[3], defs[4], remark, unbounded};
  for (size_t i = 0; i < expected.size(); ++i)
    ExpectSameEntry(back[static_cast<unsigned>(i)], Make(expected[i]), expected[i].name);

  // What was read saves to the same bytes.
  tqa::CMemFile again;
  // The losses happen in the first save only; saving what was loaded must change nothing more.
  ASSERT_TRUE(back.Save(&again));
  EXPECT_EQ(Contents(again), saved);
}

TEST(TagFileBinary, EachVersionsDefaults) {
  // Category, units, write mode and location are all non-zero, so a field that a version does not
  // store shows up as its default.
  Def d{"Tag", "all four bytes set", CTagEntry::TypeInt32, true, 1, 9, CTagEntry::TextValuesAsBounds, {"1", "9"},
        5, 7, 2, 2};
  struct Case {
    int version;
    int category, units, writemode, location;
  };
  // Version 1 brings the category and the write mode, version 2 the units and version 3 the
  // location. The location missing before that reads as Include in version 0 but as Header in
  // versions 1 and 2.
  const Case cases[] = {{0, 0, 0, 0, CTagEntry::LocationInclude},
                        {1, 5, 0, 2, CTagEntry::LocationHeader},
                        {2, 5, 7, 2, CTagEntry::LocationHeader},
                        {3, 5, 7, 2, CTagEntry::LocationDefault}};
  for (const Case& c : cases) {
    tqa::CMemFile f;
    Fill(f, PeerFile({d}, c.version));
    CTagFile dict;
    ASSERT_TRUE(dict.Load(&f)) << c.version;
    ASSERT_EQ(dict.nTagEntries(), 1u);
    Def want = d;
    want.category = c.category, want.units = c.units, want.writemode = c.writemode, want.location = c.location;
    ExpectSameEntry(dict[0], Make(want), "version " + std::to_string(c.version));
  }
}

TEST(TagFileBinary, CategoryBeyondTheListIsMiscOtherBytesKept) {
  // 200, 99, 250 and 9 lie outside their lists. Only the category is replaced when loading; the
  // other three stay as numbers.
  Def d{"Odd", "", CTagEntry::TypeText, false, 0, 0, CTagEntry::TextValuesDisabled, {}, 200, 99, 250, 9};
  tqa::CMemFile f;
  Fill(f, PeerFile({d}, 3));
  CTagFile dict;
  ASSERT_TRUE(dict.Load(&f));
  EXPECT_EQ(dict[0].GetCategory(), CTagEntry::CategoryMisc);
  EXPECT_EQ(dict[0].GetUnits(), 99);
  EXPECT_EQ(dict[0].GetWriteMode(), 250);
  EXPECT_EQ(dict[0].GetLocation(), 9);
  // The number is kept, but its text falls back to that of a listed value.
  EXPECT_EQ(CTagEntry::UnitsToStr(dict[0].GetUnits()), "None");
  EXPECT_EQ(CTagEntry::LocationToStr(dict[0].GetLocation()), "Include");
}

TEST(TagFileBinary, LayoutFollowsTheFlagsForValuesOutsideTheLists) {
  // A text-values mode outside the list sets neither value bit, so its values are not
  // written (the reader would not skip them); a type outside the list stores no bounds.
  CTagFile dict;
  CTagEntry odd = Make({"A", "", static_cast<CTagEntry::DATA_TYPE>(7), true, 1, 2,
                        static_cast<CTagEntry::TEXT_VALUES_MODE>(5), {"x", "y"}});
  // A second entry follows so that a byte too many or too few in the first would shift its fields.
  CTagEntry next = Make({"B", "after", CTagEntry::TypeInt32, true, 3, 4});
  dict.AddTagEntry(odd);
  dict.AddTagEntry(next);
  tqa::CMemFile f;
  ASSERT_TRUE(dict.Save(&f));
  f.SeekToBegin();
  CTagFile back;
  ASSERT_TRUE(back.Load(&f));
  ASSERT_EQ(back.nTagEntries(), 2u);
  EXPECT_EQ(back[0].nTextValues(), 0u);
  EXPECT_EQ(back[0].GetDataType(), CTagEntry::TypeText);
  ExpectSameEntry(back[1], next, "the entry after it");
  // The reader ends exactly at the end of the file. Values written without their flag would have
  // been taken for the start of the second entry.
  EXPECT_EQ(f.GetPosition(), static_cast<int64_t>(f.size()));
}

TEST(TagFileBinary, RefusedAndCutShortInput) {
  // Unsorted on purpose: a failed load keeps what it read, in file order.
  const std::vector<Def> defs = {{"Zeta", "first"}, {"Alpha", "second", CTagEntry::TypeInt32, true, 1, 2},
                                 {"Mid", "third", CTagEntry::TypeText, false, 0, 0,
                                  CTagEntry::TextValuesAsSuggestions, {"u", "v"}}};
  const Bytes whole = PeerFile(defs, 3);
  // Where each entry ends, found by saving growing prefixes of the list.
  std::vector<size_t> ends;
  // ends[n - 1] is the file size with n entries. That is also where entry n ends in the full file,
  // because the count in the header has a fixed width.
  for (size_t n = 1; n <= defs.size(); ++n)
    ends.push_back(PeerFile(std::vector<Def>(defs.begin(), defs.begin() + static_cast<long>(n)), 3).size());
  // Every shorter length is tried, from no bytes at all to one byte missing.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    tqa::CMemFile f;
    Fill(f, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    CTagFile dict = Dictionary({"Stale"});
    EXPECT_FALSE(dict.LoadBinary(&f)) << cut;
    size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= cut) ++complete;
    // Only entries that fit wholly before the cut remain: a cut exactly at ends[0] keeps one, a
    // byte less keeps none. "Stale" is gone even when the header itself is cut.
    ASSERT_EQ(dict.nTagEntries(), complete) << cut;
    for (size_t i = 0; i < complete; ++i) EXPECT_EQ(dict[static_cast<unsigned>(i)].GetName(), defs[i].name) << cut;
  }
  tqa::CMemFile f;
  Fill(f, whole);
  CTagFile dict;
  ASSERT_TRUE(dict.LoadBinary(&f));
  // A complete load sorts, in contrast to the file order after a failed one.
  EXPECT_EQ(Names(dict), (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));

  // Counts no input can back fail at the first short read, reserving nothing for them.
  struct Hostile {
    const char* name;
    Bytes bytes;
  };
  // The lengths and counts are four bytes, low byte first: the name claims 0xFFFFFFF0 bytes and
  // one follows. The version 4 row is used again by its index 3 after the loop, so rows must not
  // be inserted before it.
  const Hostile hostile[] = {
      {"entry count", {'T', 'A', 'G', 'F', 3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"name length", {'T', 'A', 'G', 'F', 3, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 'x'}},
      {"text value count",
       {'T', 'A', 'G', 'F', 3, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 0x01, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"version 4", {'T', 'A', 'G', 'F', 4, 0, 0, 0, 0}},
      {"no version", {'T', 'A', 'G', 'F'}},
      {"magic", {'T', 'A', 'G', 'G', 3, 0, 0, 0, 0}},
  };
  for (const Hostile& h : hostile) {
    tqatest::LogCapture log;
    Fill(f, h.bytes);
    CTagFile d = Dictionary({"Stale"});
    EXPECT_FALSE(d.LoadBinary(&f)) << h.name;
    // The entry whose text values fail is not kept half read.
    EXPECT_EQ(d.nTagEntries(), 0u) << h.name;
    // The log has to name the function that refused the input.
    EXPECT_NE(log.Take().find("CTagFile::LoadBinary: "), std::string::npos) << h.name;
  }
  // Version 4 through the dispatching load: false, the dictionary emptied.
  Fill(f, hostile[3].bytes);
  CTagFile d = Dictionary({"Stale"});
  EXPECT_FALSE(d.Load(&f));
  EXPECT_EQ(d.nTagEntries(), 0u);
}

TEST(TagFileBinary, WritesThatFallShortFail) {
  const std::vector<Def> defs = Mixed();
  CTagFile dict;
  for (const Def& d : defs) {
    CTagEntry e = Make(d);
    dict.AddTagEntry(e);
  }
  tqa::CMemFile full;
  ASSERT_TRUE(dict.SaveBinary(&full));
  // Budgets below the full size are sampled in steps of 7, so the shortfall lands in different
  // fields. Each one has to be reported as a failed save.
  for (int64_t budget = 0; budget < static_cast<int64_t>(full.size()); budget += 7) {
    tqatest::ShortFile f(budget);
    EXPECT_FALSE(dict.SaveBinary(&f)) << budget;
  }
  // The exact size is enough, which shows that saving needs no byte beyond those in the file.
  tqatest::ShortFile f(static_cast<int64_t>(full.size()));
  EXPECT_TRUE(dict.SaveBinary(&f));
  // The XML text is far longer than 100 bytes, its first entry alone exceeding that.
  tqatest::ShortFile x(100);
  EXPECT_FALSE(dict.SaveXML(&x));
}

TEST(TagFileXml, ExactTextAndXmllint) {
  CTagFile dict;
  CTagEntry zone = Make({"Zone", "", CTagEntry::TypeText});
  // The description holds the characters that an attribute must escape. The mode is Disabled, yet
  // the XML form still writes the three values, unlike the binary form.
  CTagEntry gain = Make({"Gain", "a<b & \"c\"", CTagEntry::TypeFlt64, true, 0.5, 1000,
                         CTagEntry::TextValuesDisabled, {"1", "x&y", "3"}, 6, 12, 3, 1});
  // Values outside the lists write the texts of value 0, the location "Include".
  CTagEntry odd = Make({"odd", "", static_cast<CTagEntry::DATA_TYPE>(9), false, 0.1, -0.0,
                        static_cast<CTagEntry::TEXT_VALUES_MODE>(5), {}, 99, 40, 8, 7});
  dict.AddTagEntry(zone);
  dict.AddTagEntry(gain);
  dict.AddTagEntry(odd);
  tqa::CMemFile f;
  // The entries were added as Zone, Gain, odd; the text has them sorted without regard to case.
  ASSERT_TRUE(dict.SaveXML(&f));
  const std::string text(f.data(), f.data() + f.size());
  // Lines end in CR LF and are indented by tabs, and an entry without text values closes itself.
  // The bound -0.0 keeps its sign and is written as "-0".
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
      "<TagFile>\r\n"
      "\t<TagEntry Name=\"Gain\" Description=\"a&lt;b &amp; &quot;c&quot;\" DataType=\"Flt64\" "
      "UseNumericBounds=\"true\" LowBound=\"0.5\" HighBound=\"1000\" TextValuesMode=\"Disabled\" "
      "Category=\"Sensor Info\" WriteMode=\"Read Only\" Units=\"Percent\" Location=\"Include\">\r\n"
      "\t\t<TextValue>1</TextValue>\r\n"
      "\t\t<TextValue>x&amp;y</TextValue>\r\n"
      "\t\t<TextValue>3</TextValue>\r\n"
      "\t</TagEntry>\r\n"
      "\t<TagEntry Name=\"odd\" Description=\"\" DataType=\"Text\" UseNumericBounds=\"false\" LowBound=\"0.1\" "
      "HighBound=\"-0\" TextValuesMode=\"Disabled\" Category=\"Misc Tags\" WriteMode=\"Prompt For Update\" "
      "Units=\"None\" Location=\"Include\" />\r\n"
      "\t<TagEntry Name=\"Zone\" Description=\"\" DataType=\"Text\" UseNumericBounds=\"false\" LowBound=\"0\" "
      "HighBound=\"0\" TextValuesMode=\"Disabled\" Category=\"Misc Tags\" WriteMode=\"Prompt For Update\" "
      "Units=\"None\" Location=\"Header\" />\r\n"
      "</TagFile>\r\n";
  EXPECT_EQ(text, expected);

  // The mixed dictionary, whose names and texts need no escaping beyond the writer's.
  CTagFile mixed;
  for (const Def& d : Mixed()) {
    CTagEntry e = Make(d);
    mixed.AddTagEntry(e);
  }
  tqatest::TempDir dir;
  const std::string path = dir.file("dictionary.xml");
  ASSERT_TRUE(mixed.SaveXML(tqa::towide(path)));
  std::string lint;
  // --noout suppresses the document, so the output holds only complaints, and 2>&1 brings them
  // into the failure message.
  EXPECT_EQ(tqatest::Run("xmllint --noout " + tqatest::ShellQuote(path) + " 2>&1", &lint), 0) << lint;
  // Every field comes back, the text values of a Disabled entry included.
  CTagFile back;
  ASSERT_TRUE(back.Load(tqa::towide(path)));
  ASSERT_EQ(back.nTagEntries(), mixed.nTagEntries());
  // XML keeps what the binary form drops: bounds such as -2.7 for an int32 come back exactly, as
  // do those of the flt32 entry.
  for (unsigned i = 0; i < back.nTagEntries(); ++i) ExpectSameEntry(back[i], mixed[i], mixed[i].GetName());
  EXPECT_EQ(back[5].nTextValues(), 3u);
}

TEST(TagFileXml, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::vector<std::string> names;
  };
  // Other elements inside TagFile are skipped. A document whose entries all have the wrong name
  // still loads, with an empty dictionary, whereas a wrong root name is a failure.
  const Case cases[] = {
      {"document order, sorted after",
       "<?xml version=\"1.0\"?><TagFile><TagEntry Name=\"b\"/><Other Name=\"x\"/><TagEntry Name=\"A\"/></TagFile>",
       true, {"A", "b"}},
      {"a later top-level TagFile", "<!-- c --><TagFile><TagEntry Name=\"z\"/></TagFile>", true, {"z"}},
      {"element names are case-sensitive", "<TagFile><tagentry Name=\"a\"/></TagFile>", true, {}},
      {"no TagFile", "<tagfile><TagEntry Name=\"a\"/></tagfile>", false, {}},
      {"not XML", "<TagFile><TagEntry>", false, {}},
      {"empty stream", "", false, {}},
  };
  for (const Case& c : cases) {
    tqa::CMemFile f;
    Fill(f, c.text);
    // In the failing cases the expected list is empty, so "Stale" must go even though nothing
    // could be read.
    CTagFile dict = Dictionary({"Stale"});
    tqatest::LogCapture log;
    EXPECT_EQ(dict.Load(&f), c.ok) << c.name;
    EXPECT_EQ(Names(dict), c.names) << c.name;
    if (!c.ok) {
      // Input that is neither form, the empty stream included, ends in the XML reader, as the name
      // in the log shows.
      EXPECT_NE(log.Take().find("CTagFile::LoadXML: "), std::string::npos) << c.name;
    }
  }
  // Attributes: missing ones read as empty texts, enumerations ignore case, unknown
  // texts give 0, the bounds and the flag parse as the value classes do.
  tqa::CMemFile f;
  // "-1.5e1" reads as -15, "junk" as 0 and "YES" as true. The lower-case textvalue element is
  // ignored, while the empty TextValue element adds an empty text.
  Fill(f,
       "<TagFile><TagEntry Name=\"T\" DataType=\"int32\" UseNumericBounds=\"YES\" LowBound=\"-1.5e1\" "
       "HighBound=\"junk\" TextValuesMode=\"use as suggestions\" Category=\"comment tags\" WriteMode=\"nonsense\" "
       "Units=\"KELVIN\" Location=\"default\"><TextValue>one</TextValue><textvalue>no</textvalue>"
       "<TextValue/></TagEntry><TagEntry/></TagFile>");
  CTagFile dict;
  ASSERT_TRUE(dict.LoadXML(&f));
  ASSERT_EQ(dict.nTagEntries(), 2u);
  // An empty name sorts first, so the bare entry comes before "T" although it stands second in the
  // document.
  ExpectSameEntry(dict[0], CTagEntry(), "all attributes missing");
  Def want{"T", "", CTagEntry::TypeInt32, true, -15, 0, CTagEntry::TextValuesAsSuggestions, {"one", ""},
           CTagEntry::CategoryComment, CTagEntry::UnitsKelvin, 0, CTagEntry::LocationDefault};
  ExpectSameEntry(dict[1], Make(want), "attributes");
  EXPECT_TRUE(dict.IsComment("t"));

  // The entry reader takes the cursor's element only.
  tqa::CXMLFile xml;
  CTagEntry e;
  // Nothing has been loaded yet, so there is no element to read.
  EXPECT_FALSE(e.Load(xml));
  ASSERT_TRUE(xml.LoadFromString("<tagENTRY Name=\"x\"/>"));
  xml.SetCurr(xml.root);
  // The single-entry reader ignores the case of the element name, while the dictionary's reader
  // above insists on it.
  EXPECT_TRUE(e.Load(xml));
  EXPECT_EQ(e.GetName(), "x");
  ASSERT_TRUE(xml.LoadFromString("<Entry Name=\"y\"/>"));
  xml.SetCurr(xml.root);
  EXPECT_FALSE(e.Load(xml));
  // The refused element leaves the entry as the previous load filled it.
  EXPECT_EQ(e.GetName(), "x");
}

TEST(TagTemplates, MatchingAndFieldValues) {
  struct Case {
    const char* templ;
    const char* name;
    bool match;
    std::vector<int> values;
  };
  // Text between two percent signs stands for a run of digits. A number there demands exactly that
  // many digits; a name or nothing accepts any run of at least one. The run is taken whole before
  // its length is checked, so "Lamp007" fails for a width of 2. Values too large for an int become
  // INT_MAX, and a width too large for one matches nothing.
  const Case cases[] = {
      {"Lamp%2Slot%", "Lamp07", true, {7}},
      {"Lamp%2Slot%", "lamp05", true, {5}},
      {"Lamp%2Slot%", "Lamp5", false, {}},
      {"Lamp%2Slot%", "Lamp007", false, {}},
      {"Lamp%2Slot%", "Lamp0x", false, {}},
      {"Lamp%2Slot%", "Lamp", false, {}},
      {"Zone%Zone Number%_%Row%", "Zone3_10", true, {3, 10}},
      {"Zone%Zone Number%_%Row%", "ZONE12_2", true, {12, 2}},
      {"Zone%Zone Number%_%Row%", "Zone_1", false, {}},
      {"Zone%Zone Number%_%Row%", "Zone3_", false, {}},
      {"Zone%Zone Number%_%Row%", "Zone3-1", false, {}},
      {"Zone%Zone Number%_%Row%", "Zone3_1x", false, {}},
      {"Lens%1%Pos", "lens4pos", true, {4}},
      {"Lens%1%Pos", "Lens4Po", false, {}},
      {"%%", "0042", true, {42}},
      {"%3%%1%", "1234", false, {}},  // the first field takes four digits, not three
      {"Plain", "PLAIN", true, {}},
      {"Plain", "Plain1", false, {}},
      {"Open%3", "Open123", false, {}},
      {"Run%Count%", "Run99999999999999999999", true, {INT_MAX}},
      {"Run%2147483648%", "Run1", false, {}},
      {"Run%99999999999999999999%", "Run1", false, {}},
  };
  for (const Case& c : cases) {
    const CTagFile dict = Dictionary({c.templ});
    // A failed search must leave the index at 99.
    unsigned index = 99;
    EXPECT_EQ(dict.FindTag(c.name, index), c.match) << c.templ << " " << c.name;
    EXPECT_EQ(index, c.match ? 0u : 99u);
    // GetVars appends and does not clear, so the -1 stays in front. On a mismatch nothing is
    // added, even where an early field fitted: "Zone3_" leaves no 3 behind.
    std::vector<int> values{-1};
    EXPECT_EQ(dict.GetVars(c.name, 0, values), c.match) << c.templ << " " << c.name;
    std::vector<int> want{-1};
    want.insert(want.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(values, want) << c.templ << " " << c.name;
  }
  const CTagFile dict = Dictionary({"Lamp%2Slot%"});
  std::vector<int> values;
  // The second argument is an entry index; 1 lies beyond the only entry.
  EXPECT_FALSE(dict.GetVars("Lamp07", 1, values));
  EXPECT_TRUE(values.empty());
  // An unclosed field matches nothing, yet the name equal to it is found by comparison.
  const CTagFile open = Dictionary({"Open%3"});
  unsigned index = 9;
  // Equality ignores case and needs no template, but GetVars reads fields and therefore fails on
  // the same name.
  EXPECT_TRUE(open.FindTag("OPEN%3", index));
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(open.GetVars("OPEN%3", 0, values));
  EXPECT_TRUE(values.empty());
}

TEST(TagTemplates, BisectionMeetsOnlyTheEntriesOnItsPath) {
  // '%' sorts before the digits, so the template comes first. The midpoint of n entries
  // from lo is lo + (n - 1) / 2: with two entries the template is met first and found;
  // a midpoint of n / 2 would meet Lamp0 first, turn right and miss it.
  struct Case {
    std::vector<std::string> names;
    const char* sought;
    bool found;
    unsigned index;
  };
  // With three entries the midpoint is 0 + 2 / 2 = 1, Lamp0. "Lamp07" sorts after it, the search
  // turns right to Lamp1, and the template at 0 is never met. With A in front, the midpoint (4 -
  // 1) / 2 = 1 is the template. In the list of seven, "e" passes D at 3 and F at 5 before it
  // reaches E at 4.
  const Case cases[] = {
      {{"Lamp%2Slot%", "Lamp0"}, "Lamp07", true, 0},
      {{"Lamp%2Slot%", "Lamp0", "Lamp1"}, "Lamp07", false, 0},
      {{"A", "Lamp%2Slot%", "Lamp0", "Lamp1"}, "Lamp07", true, 1},
      {{"A", "B", "Lamp%2Slot%", "Lamp0"}, "Lamp07", true, 2},
      {{"A", "B", "Lamp%2Slot%", "Lamp0", "Z"}, "Lamp07", true, 2},
      {{"A", "B", "C", "D", "E", "F", "G"}, "e", true, 4},
      {{"A", "B", "C", "D", "E", "F", "G"}, "a", true, 0},
      {{"A", "B", "C", "D", "E", "F", "G"}, "G", true, 6},
      {{"A", "B", "C", "D", "E", "F", "G"}, "Ca", false, 0},
      {{}, "A", false, 0},
  };
  for (const Case& c : cases) {
    const CTagFile dict = Dictionary(c.names);
    unsigned index = 77;
    EXPECT_EQ(dict.FindTag(c.sought, index), c.found) << c.sought << " among " << c.names.size();
    // The index column counts only for rows that are found; otherwise the 77 has to survive.
    EXPECT_EQ(index, c.found ? c.index : 77u) << c.sought << " among " << c.names.size();
  }
}

TEST(TagTemplates, CompareTags) {
  const CTagFile dict = Dictionary({"Lamp%2Slot%", "Mode", "Zone%Zone Number%_%Row%"});
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Fields are compared only when both names match the same entry, starting from the last one: in
  // the first row 10 against 2 decides before 3 against 12 is looked at. In other cases the names
  // are compared without regard to case.
  const Case cases[] = {
      {"Zone3_10", "Zone12_2", 1},   // the last field decides
      {"Zone12_2", "Zone3_10", -1},
      {"Zone3_2", "Zone12_2", -1},   // then the one before it
      {"zone03_2", "Zone3_2", 0},    // same values
      {"Lamp08", "Lamp07", 1},
      {"Lamp07", "lamp07", 0},
      {"Lamp07", "Mode", -1},        // different entries: by name
      {"Zone3_10", "Lamp99", 1},
      {"beta", "ALPHA", 1},          // neither defined
      {"Lamp7", "Lamp07", 1},        // Lamp7 matches no entry
  };
  for (const Case& c : cases) {
    const int r = dict.CompareTags(c.a, c.b);
    // Only the sign is checked here, since the result may be a difference and not just -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
  // The difference of the deciding fields, 10 - 2.
  EXPECT_EQ(dict.CompareTags("Zone3_10", "Zone3_2"), 8);
  // The last fields are equal, so the first decides: the oversized number is held at INT_MAX, and
  // subtracting 0 does not overflow.
  EXPECT_EQ(dict.CompareTags("Zone99999999999_1", "Zone0_1"), INT_MAX);
}

TEST(TagFile, EntriesAndSorting) {
  CTagFile dict = Dictionary({"Gain"});
  CTagEntry e;
  e.SetName("gain");
  // The name differs from the existing one in case only and counts as a duplicate.
  EXPECT_FALSE(dict.AddTagEntry(e));
  for (const char* n : {"beta", "Alpha", "_x", "a1", "ALPHB", "Zulu"}) {
    e.SetName(n);
    EXPECT_TRUE(dict.AddTagEntry(e));
  }
  EXPECT_EQ(dict[1].GetName(), "beta");  // appended, not sorted
  // The underscore lies between the upper-case and the lower-case letters in ASCII, so folding to
  // upper case would put "_x" last.
  dict.Sort();
  // Folded to lower case: '_' sorts before the letters.
  EXPECT_EQ(Names(dict), (std::vector<std::string>{"_x", "a1", "Alpha", "ALPHB", "beta", "Gain", "Zulu"}));

  // 7 is the count, one past the last index, and removes nothing.
  dict.RemoveTagEntry(7);
  EXPECT_EQ(dict.nTagEntries(), 7u);
  dict.RemoveTagEntry(0);
  EXPECT_EQ(dict[0].GetName(), "a1");
  // Beyond the count: one shared entry that belongs to no dictionary.
  CTagEntry& none = dict[6];
  // The address is the same for any index out of range and for any dictionary, so something
  // written through it would be seen by all of them.
  EXPECT_EQ(&none, &dict.GetTagEntry(1000));
  EXPECT_EQ(&none, &CTagFile().GetTagEntry(0));
  EXPECT_EQ(dict.nTagEntries(), 6u);

  CTagEntry comment;
  comment.SetName("Note%n%");
  comment.SetCategory(CTagEntry::CategoryComment);
  // A template works for the category too: "note12" is looked up, matches this entry and takes its
  // category. "note" lacks the digits and matches nothing.
  dict.AddTagEntry(comment);
  dict.Sort();
  EXPECT_TRUE(dict.IsComment("note12"));
  EXPECT_FALSE(dict.IsComment("note"));
  EXPECT_FALSE(dict.IsComment("Gain"));

  // Text values keep their order; out-of-range indices change nothing.
  CTagEntry t;
  t.AddTextValue("a");
  t.AddTextValue("b");
  t.AddTextValue("c");
  t.RemoveTextValue(3);
  // Removing "b" moves "c" down to index 1; index 3 before it was out of range.
  t.RemoveTextValue(1);
  EXPECT_EQ(t.nTextValues(), 2u);
  EXPECT_EQ(t.GetTextValue(1), "c");
  EXPECT_EQ(t.GetTextValue(2), "");
  t.RemoveAllTextValues();
  EXPECT_EQ(t.nTextValues(), 0u);
}

TEST(TagFile, PathsAndTheProcessWideDictionary) {
  tqatest::TempDir dir;
  const std::wstring bin = tqa::towide(dir.file("tags.tagf"));
  const std::wstring xml = tqa::towide(dir.file("tags.xml"));
  CTagFile dict = Dictionary({"One", "Two"});
  ASSERT_TRUE(dict.Save(bin));
  ASSERT_TRUE(dict.SaveXML(tqa::fileSystem(), xml));
  ASSERT_TRUE(dict.SaveBinary(tqa::towide(dir.file("b.tagf"))));
  // The two files are equal, so Save without a format writes the binary form.
  EXPECT_EQ(tqatest::ReadFile(dir.file("b.tagf")), tqatest::ReadFile(dir.file("tags.tagf")));
  // The same Load call reads both files, so the caller does not name the format.
  for (const std::wstring& p : {bin, xml}) {
    CTagFile back;
    ASSERT_TRUE(back.Load(tqa::fileSystem(), p));
    EXPECT_EQ(Names(back), (std::vector<std::string>{"One", "Two"}));
  }
  CTagFile back;
  EXPECT_TRUE(back.LoadBinary(bin));
  // The format-specific loads do not fall back to the other form.
  EXPECT_FALSE(back.LoadXML(bin));
  EXPECT_TRUE(back.LoadXML(tqa::fileSystem(), xml));
  EXPECT_FALSE(back.LoadBinary(tqa::fileSystem(), xml));
  // A path that cannot be opened leaves the dictionary as it was.
  back = Dictionary({"Kept"});
  EXPECT_FALSE(back.Load(tqa::towide(dir.file("missing"))));
  // Without a file system the load fails before anything is changed.
  EXPECT_FALSE(back.Load(nullptr, bin));
  EXPECT_FALSE(back.Save(tqa::towide(dir.file("no/such/folder"))));
  // A file that never opened differs from one whose content is refused: the latter empties the
  // dictionary.
  EXPECT_EQ(Names(back), std::vector<std::string>{"Kept"});

  // Created empty on first use; one object for the whole process.
  EXPECT_EQ(&tqa::GetTagFile(), &tqa::GetTagFile());
  // Holds only while no other test in this process adds to the shared dictionary.
  EXPECT_EQ(tqa::GetTagFile().nTagEntries(), 0u);
}

TEST(TagEntryTexts, EveryEnumeration) {
  struct Table {
    std::vector<const char*> texts;
    // Taking int for every enumeration lets one table type serve all six; the lambdas cast to the
    // real type.
    std::string (*toStr)(int);
    int (*fromStr)(const std::string&, bool&);
    const char* outOfRange;
  };
// Expands to two initialisers, toStr and fromStr. The value starts at 77, so a failed conversion
// has to overwrite it with what the one-argument form returns.
#define TQA_TABLE(Name, Type)                                                           \
  [](int v) { return CTagEntry::Name##ToStr(static_cast<CTagEntry::Type>(v)); },        \
      [](const std::string& s, bool& ok) {                                              \
        CTagEntry::Type v = static_cast<CTagEntry::Type>(77);                           \
        ok = CTagEntry::StrTo##Name(s, v);                                              \
        EXPECT_EQ(v, CTagEntry::StrTo##Name(s));                                        \
        return static_cast<int>(v);                                                     \
      }
  // A text's position is its enumeration value, so the order of each list matters as much as the
  // spelling.
  const Table tables[] = {
      {{"Text", "Int16", "Int32", "Flt32", "Flt64"}, TQA_TABLE(DataType, DATA_TYPE), "Text"},
      {{"Disabled", "Use As Bounds", "Use As Suggestions"}, TQA_TABLE(TextValuesMode, TEXT_VALUES_MODE), "Disabled"},
      {{"Misc Tags", "File Info", "Classification Info", "Mission Info", "Time Info", "EUD Info", "Sensor Info",
        "Target Info", "Instrument Info", "Referenced Files", "Impact/Launch Info", "Uncertainty Info", "Imager Tags",
        "Data Tags", "Active Source Tags", "Atmospheric Tags", "QLT Tags", "Comment Tags"},
       TQA_TABLE(Category, CATEGORY), "Misc Tags"},
      {{"Prompt For Update", "Change Current Only", "Change All", "Read Only"}, TQA_TABLE(WriteMode, WRITE_MODE),
       "Prompt For Update"},
      {{"None", "Years", "Days", "Hours", "Minutes", "Seconds", "Degrees", "Meters", "Meters/Second", "Microns",
        "Microradians", "Klbf", "Percent", "Milimeters", "Hertz", "Kelvin", "Gram/Cubic Meter", "Milibar",
        "Parts/Million", "Kilometers"},
       TQA_TABLE(Units, UNITS), "None"},
      {{"Header", "Include", "Default"}, TQA_TABLE(Location, LOCATION), "Include"},
  };
#undef TQA_TABLE
  for (const Table& t : tables) {
    for (size_t i = 0; i < t.texts.size(); ++i) {
      EXPECT_EQ(t.toStr(static_cast<int>(i)), t.texts[i]);
      std::string upper = t.texts[i];
      // toupper is undefined for negative values, hence the cast to unsigned char.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      bool ok = false;
      EXPECT_EQ(t.fromStr(upper, ok), static_cast<int>(i)) << upper;
      EXPECT_TRUE(ok) << upper;
    }
    // The first number past the list and -1 both give the fallback text. For the location that is
    // "Include", which is value 1, although an unknown text converts to 0.
    EXPECT_EQ(t.toStr(static_cast<int>(t.texts.size())), t.outOfRange);
    EXPECT_EQ(t.toStr(-1), t.outOfRange);
    bool ok = true;
    // Case is ignored but blanks are not: a listed text with one trailing space is unknown.
    EXPECT_EQ(t.fromStr(std::string(t.texts[1]) + " ", ok), 0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(t.fromStr("", ok), 0);
    EXPECT_FALSE(ok);
  }
}

TEST(TagArray, NamesValuesAndTheSharedEmptyTag) {
  tqa::CTagArray a;
  a.SetTagValue("FOO", "1");
  a.Set("Bar", "2");
  a.SetTagValue("foo", "3");
  // "foo" replaced the value of "FOO" and added nothing.
  EXPECT_EQ(a.nItems(), 2u);
  EXPECT_EQ(a.Get("Foo"), "3");
  // Access by name and by position reach the same element.
  EXPECT_EQ(&a["Foo"], &a[0]);
  EXPECT_EQ(a.FindTag("bar"), 1u);
  EXPECT_EQ(a.FindTag("baz"), tqa::CTagArray::npos);
  EXPECT_FALSE(a.Exists("baz"));
  a.SetTagValue("Baz", "");
  EXPECT_EQ(a[2].name, "Baz");  // appended at the end
  // The index equals the count here. It gives the same shared tag as -1 and, unlike access by
  // name, adds nothing.
  tqa::CTagArray::TAG& none = a[3];
  EXPECT_EQ(&none, &a[-1]);
  EXPECT_EQ(a.nItems(), 3u);
  // Assigning through an unknown name appends the tag, and the number is stored as text.
  a["New"] = 2.5;
  EXPECT_EQ(a.GetTagValue("new"), "2.5");
  EXPECT_EQ(a.nItems(), 4u);
  a["New"] = 3.0;
  // A whole double is written without a decimal point.
  EXPECT_EQ(std::string(a["new"]), "3");
  a["New"] = -12;
  EXPECT_EQ(a.Get("NEW"), "-12");
  a["New"] = std::string("text");
  EXPECT_EQ(a.Get("NEW"), "text");
  a.RemoveTag("FOO");
  a.Remove("absent");
  // Removing the first tag moves the others down, and the absent name changes nothing, which
  // leaves Bar, Baz and New.
  EXPECT_EQ(a[0].name, "Bar");
  EXPECT_EQ(a.nItems(), 3u);
  a.Empty();
  EXPECT_EQ(a.nItems(), 0u);
  EXPECT_EQ(a.GetTagValue("Bar"), "");
}
