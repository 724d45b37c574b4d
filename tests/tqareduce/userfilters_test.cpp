// The User and VarUser filters: configurations and headers of an independent Python
// writer read by the filters, what the filters write read by a Python reader, the
// configuration rules of CreateConfig, entries to header to entries for every kind, and
// hostile sizes and counts that must not reach the allocator.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shortfile.h"
#include "support.h"
#include "text_checks.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/userframeheaderfilter.h"
#include "tqareduce/variableuserframeheaderfilter.h"

using tqa::CMemFile;
using namespace tqa::reduce;

namespace {

using Bytes = std::vector<uint8_t>;

struct SEntry {
  std::string name, value, unit, type, cls;
  bool operator==(const SEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SEntry& e) {
  return out << e.name << "=" << e.value << " [" << e.unit << "|" << e.type << "|" << e.cls << "]";
}

// The peer's "CASE"/"HEADER" blocks of tab-separated entries, by the block's first word.
std::vector<std::pair<std::string, std::vector<SEntry>>> Blocks(const std::string& output,
                                                                 std::vector<std::string>* fieldLines = nullptr) {
  std::vector<std::pair<std::string, std::vector<SEntry>>> blocks;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CASE ", 0) == 0 || line.rfind("HEADER ", 0) == 0) {
      blocks.push_back({line, {}});
    } else if (line.rfind("FIELD ", 0) == 0) {
      if (fieldLines) fieldLines->push_back(line);
    } else if (line != "END" && !blocks.empty()) {
      auto f = textcheck::Fields(line, '\t');
      f.resize(5);
      blocks.back().second.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
  }
  return blocks;
}

std::vector<SEntry> Entries(CReduceObjectArray& objects, uint16_t stream = 0, uint8_t preset = 0) {
  std::vector<SEntry> out;
  const auto info = objects.GetFrameInfoForStream(stream, preset, false);
  if (info == nullptr) return out;
  for (int i = 0; i < info->frameExtra.nValues(); ++i) {
    const auto* e = info->frameExtra.EntryAt(i);
    out.push_back({e->name, e->value, e->unit, e->type, e->cls});
  }
  return out;
}

Bytes Contents(CMemFile& file) {
  Bytes b(static_cast<size_t>(file.GetSize()));
  file.SeekToBegin();
  if (!b.empty()) {
    EXPECT_EQ(file.Read(b.data(), static_cast<uint32_t>(b.size())), b.size());
  }
  return b;
}

// A record of stream 0 and the preset with the entries, in order.
std::shared_ptr<CFrameInfoReduceObject> Record(CReduceObjectArray& objects, const std::vector<SEntry>& entries,
                                               uint8_t preset = 0) {
  const auto info = objects.GetFrameInfoForStream(0, preset, true);
  for (const SEntry& e : entries) {
    info->frameExtra.Add(e.name, e.value, e.unit, e.type);
    info->frameExtra.SetClass(e.name, e.cls);
  }
  return info;
}

TEST(UserFilters, ReadTheIndependentWriter) {
  tqatest::TempDir dir;
  const auto blocks = Blocks(tqatest::Peer("user_headers.py", {"write", dir.path()}));
  ASSERT_EQ(blocks.size(), 3u);
  const Bytes fixedHeader = tqatest::ReadFile(dir.file("fixed.hdr"));
  struct Case {
    const char* config;
    const char* header;
    bool variable;
  };
  const Case cases[] = {{"fixed.cfg", "fixed.hdr", false}, {"fixed0.cfg", "fixed.hdr", false},
                        {"var.cfg", "var.hdr", true}};
  for (size_t i = 0; i < 3; ++i) {
    const Bytes config = tqatest::ReadFile(dir.file(cases[i].config));
    const Bytes header = tqatest::ReadFile(dir.file(cases[i].header));
    CUserFrameHeaderFilter user;
    CVariableUserFrameHeaderFilter varUser;
    IFilter& f = cases[i].variable ? static_cast<IFilter&>(varUser) : user;
    const tqa::SGuid type = cases[i].variable ? kStreamTypeVariableUserFrameHeader : kStreamTypeUserFrameHeader;
    ASSERT_TRUE(f.SetConfig(type, config)) << cases[i].config;
    CReduceObjectArray objects;
    uint8_t preset = 2;
    ASSERT_TRUE(f.ParseReduceObjects(header, type, 0, 0, 4, objects, preset));
    EXPECT_EQ(preset, 2);
    EXPECT_EQ(Entries(objects, 4, 2), blocks[i].second) << blocks[i].first;
    // The other form refuses the configuration by its version.
    IFilter& other = cases[i].variable ? static_cast<IFilter&>(user) : varUser;
    EXPECT_FALSE(other.SetConfig(type, config)) << cases[i].config;
  }
  for (const char* name : {"fixed.cfg", "fixed0.cfg", "fixed.hdr", "var.cfg", "var.hdr"}) std::remove(dir.file(name).c_str());
  EXPECT_EQ(fixedHeader.size(), 96u);
}

// Entries of every kind CreateConfig chooses, with the texts they read back as.
const std::vector<SEntry> kEveryKind = {
    {"Flag", "yes", "Flag", "", "c"},          {"Bool", "T", "IRIG", "Bool", ""},
    {"Int", "-17", "", "int", ""},             {"Big", "-9000000000000000000", "Counter", "integer", ""},
    {"Count", "18446744073709551615", "Counter", "", ""}, {"Float", "0.1", "", "float", ""},
    {"Secs", "2.5", "seconds", "", ""},        {"When", "200:18:30:45.123456", "IRIG", "", ""},
    {"Year", "2024:060:01:02:03.004005", "IRIG", "ascii", ""}, {"Text", "hello", "", "ascii", "k"},
    {"Long", std::string(100, 'x'), "", "", ""}, {"Zero", "", "", "", ""},
};

TEST(UserFilters, ThePythonReaderReadsWhatTheFiltersWrite) {
  tqatest::TempDir dir;
  for (bool variable : {false, true}) {
    CReduceObjectArray objects;
    const auto info = Record(objects, kEveryKind);
    CMemFile config, header;
    CUserFrameHeaderFilter user;
    CVariableUserFrameHeaderFilter varUser;
    uint32_t headerSize = 0, configSize = 0;
    ASSERT_TRUE(variable ? varUser.CreateConfig(0, objects, &config, configSize)
                         : user.CreateConfig(0, objects, &config, headerSize, configSize));
    ASSERT_TRUE(variable ? varUser.WriteFrameHeader(info, &header) : user.WriteFrameHeader(info, &header));
    const Bytes configBytes = Contents(config), headerBytes = Contents(header);
    EXPECT_EQ(configSize, configBytes.size());
    if (!variable) {
      EXPECT_EQ(headerSize, headerBytes.size());
    }
    tqatest::WriteFile(dir.file("c"), configBytes);
    tqatest::WriteFile(dir.file("h"), headerBytes);
    std::vector<std::string> fieldLines;
    const auto blocks = Blocks(tqatest::Peer("user_headers.py", {"read", variable ? "var" : "fixed", dir.file("c"),
                                                                 dir.file("h")}),
                               &fieldLines);
    std::remove(dir.file("c").c_str());
    std::remove(dir.file("h").c_str());
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(fieldLines.size(), kEveryKind.size());

    // What the filter reads back agrees with the reader, entry by entry.
    CReduceObjectArray back;
    uint8_t preset = 0;
    IFilter& f = variable ? static_cast<IFilter&>(varUser) : user;
    ASSERT_TRUE(f.SetConfig(tqa::SGuid{}, configBytes));
    ASSERT_TRUE(f.ParseReduceObjects(headerBytes, tqa::SGuid{}, 0, 0, 0, back, preset));
    EXPECT_EQ(Entries(back), blocks[0].second) << (variable ? "var" : "fixed");
    const auto value = [&](const std::string& name) {
      for (const SEntry& e : blocks[0].second) if (e.name == name) return e.value;
      return std::string("missing");
    };
    EXPECT_EQ(value("Flag"), "true");
    EXPECT_EQ(value("Bool"), "true");
    EXPECT_EQ(value("Int"), "-17");
    EXPECT_EQ(value("Big"), "-9000000000000000000");
    EXPECT_EQ(value("Count"), "18446744073709551615");
    EXPECT_EQ(value("Float"), "0.1");
    EXPECT_EQ(value("When"), "200:18:30:45.123456");
    EXPECT_EQ(value("Year"), "060:01:02:03.004005");  // the year is kept in the ticks, not the text
    EXPECT_EQ(value("Text").substr(0, 5), "hello");
    EXPECT_EQ(value("Text").size(), variable ? 5u : 32u);
    EXPECT_EQ(value("Long"), variable ? std::string(100, 'x') : std::string(100, 'x') + std::string(156, '\0'));
    EXPECT_EQ(value("Zero"), variable ? "" : std::string(32, '\0'));
  }
}

TEST(UserFilters, CreateConfigRules) {
  struct Case {
    SEntry entry;
    uint32_t fixedCode, fixedSize, varCode;
  };
  const Case cases[] = {
      {{"a", "", "IRIG", "Bool", ""}, 0, 1, 0},         // the type text comes before the unit
      {{"a", "", "counter", "int", ""}, 1, 8, 4},
      {{"a", "", "Counter", "integer", ""}, 1, 8, 4},
      {{"a", "", "x", "INT", ""}, 1, 4, 3},
      {{"a", "", "Counter", "", ""}, 2, 8, 8},
      {{"a", "", "Counter", "ascii", ""}, 4, 32, 11},   // Counter only for integer or empty type texts
      {{"a", "", "", "Float", ""}, 3, 4, 9},
      {{"a", "", "float", "", ""}, 3, 4, 9},
      {{"a", "", "Seconds", "", ""}, 3, 4, 9},
      {{"a", "", "irig", "ascii", ""}, 5, 8, 12},
      {{"a", "", "IRIG", "", ""}, 5, 8, 12},
      {{"a", "", "flag", "text", ""}, 0, 1, 0},
      {{"a", "", "Flag", "", ""}, 0, 1, 0},
      {{"a", "", "integer", "", ""}, 1, 4, 3},
      {{"a", "", "", "", ""}, 4, 32, 11},
      {{"a", std::string(16, 'v'), "", "", ""}, 4, 32, 11},
      {{"a", std::string(17, 'v'), "", "", ""}, 4, 64, 11},
      {{"a", std::string(32, 'v'), "", "", ""}, 4, 64, 11},
      {{"a", std::string(33, 'v'), "", "", ""}, 4, 128, 11},
      {{"a", std::string(64, 'v'), "", "", ""}, 4, 128, 11},
  };
  for (const Case& c : cases) {
    CReduceObjectArray objects;
    Record(objects, {c.entry});
    CUserFrameHeaderFilter user;
    CVariableUserFrameHeaderFilter varUser;
    CMemFile a, b;
    uint32_t headerSize = 0, configSize = 0, varSize = 0;
    ASSERT_TRUE(user.CreateConfig(0, objects, &a, headerSize, configSize));
    ASSERT_TRUE(varUser.CreateConfig(0, objects, &b, varSize));
    ASSERT_EQ(user.fields.size(), 1u);
    EXPECT_EQ(user.fields[0].type, c.fixedCode) << c.entry;
    EXPECT_EQ(user.fields[0].size, c.fixedSize) << c.entry;
    EXPECT_EQ(headerSize, c.fixedSize) << c.entry;  // booleans and IRIG times as they are written
    ASSERT_EQ(varUser.fields.size(), 1u);
    EXPECT_EQ(varUser.fields[0].type, c.varCode) << c.entry;
    EXPECT_EQ(varUser.fields[0].timeFlags, c.varCode == 12 ? 0x1200000u : 0u) << c.entry;
    EXPECT_EQ(varUser.fields[0].length, 28u + 1 + c.entry.unit.size() + c.entry.type.size()) << c.entry;
  }
  EXPECT_EQ(EncodeTimeFlags(tqa::CDateTime::IrigNoYear, tqa::CDateTime::Unknown, std::nullopt), 0x1200000u);
}

TEST(UserFilters, CreateConfigFindsItsRecordAndAppends) {
  // Only preset 3 has a record: its entries make the configuration.
  CReduceObjectArray objects;
  Record(objects, {{"P3", "1", "", "int", ""}}, 3);
  CUserFrameHeaderFilter user;
  CMemFile first;
  uint32_t headerSize = 0, configSize = 0;
  ASSERT_TRUE(user.CreateConfig(0, objects, &first, headerSize, configSize));
  ASSERT_EQ(user.fields.size(), 1u);
  EXPECT_EQ(user.fields[0].name, "P3");

  // A second call writes the old fields and the new ones, and reports them all.
  CMemFile second;
  second.PutUInt32(0xDEADBEEF);  // written at the file's position
  ASSERT_TRUE(user.CreateConfig(0, objects, &second, headerSize, configSize));
  EXPECT_EQ(user.fields.size(), 2u);
  EXPECT_EQ(headerSize, 8u);
  const Bytes b = Contents(second);
  EXPECT_EQ(configSize, b.size() - 4);
  uint32_t version = 0, count = 0;
  std::memcpy(&version, b.data() + 4, 4);
  std::memcpy(&count, b.data() + 8, 4);
  EXPECT_EQ(version, 0x10001u);
  EXPECT_EQ(count, 2u);

  // Loaded fields count as they are written: a boolean of size 4 takes one byte, a float
  // of size 2 none.
  CMemFile loaded;
  loaded.PutUInt32(0x10001);
  loaded.PutUInt32(2);
  for (uint32_t code : {0u, 3u}) {
    loaded.PutUInt32(code);
    loaded.PutUInt32(code == 0 ? 4 : 2);
    for (const char* text : {code == 0 ? "b" : "f", "", "", ""}) loaded.PutString(text);
  }
  const Bytes loadedBytes = Contents(loaded);
  CUserFrameHeaderFilter mixed;
  ASSERT_TRUE(mixed.SetConfig(tqa::SGuid{}, loadedBytes));
  CMemFile mixedConfig, mixedHeader;
  ASSERT_TRUE(mixed.CreateConfig(0, objects, &mixedConfig, headerSize, configSize));
  ASSERT_TRUE(mixed.WriteFrameHeader(objects.GetFrameInfoForStream(0, 3, false), &mixedHeader));
  EXPECT_EQ(headerSize, 5u);
  EXPECT_EQ(mixedHeader.GetSize(), 5);

  // No record, or one without entries: false, nothing written, the list kept.
  for (bool empty : {false, true}) {
    CReduceObjectArray none;
    if (empty) none.GetFrameInfoForStream(0, 0, true);
    CMemFile out;
    CVariableUserFrameHeaderFilter varUser;
    uint32_t size = 7;
    EXPECT_FALSE(user.CreateConfig(0, none, &out, headerSize, configSize));
    EXPECT_FALSE(varUser.CreateConfig(0, none, &out, size));
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(user.fields.size(), 2u);
  }
}

TEST(UserFilters, TheFormsExamples) {
  // A one-letter entry: the 41-byte variable configuration with its 29-byte descriptor.
  CReduceObjectArray objects;
  Record(objects, {{"a", "", "", "", ""}});
  CVariableUserFrameHeaderFilter varUser;
  CMemFile out;
  uint32_t size = 0;
  ASSERT_TRUE(varUser.CreateConfig(0, objects, &out, size));
  const Bytes config = Contents(out);
  EXPECT_EQ(config, (Bytes{41, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 29, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a',
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(size, 41u);

  // The empty variable configuration: 12 bytes, and it empties the list.
  const Bytes empty{12, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  ASSERT_TRUE(varUser.SetConfig(tqa::SGuid{}, empty));
  EXPECT_TRUE(varUser.fields.empty());
  CReduceObjectArray fresh;
  uint8_t preset = 0;
  EXPECT_TRUE(varUser.ParseReduceObjects({}, tqa::SGuid{}, 0, 0, 1, fresh, preset));
  EXPECT_NE(fresh.GetFrameInfoForStream(1, 0, false), nullptr);  // created, nothing else
  EXPECT_TRUE(Entries(fresh, 1).empty());

  // Versions: VarUser reads 0x10000 only, User both of its own.
  struct VersionCase {
    uint32_t version;
    bool user, varUser;
  };
  for (const VersionCase& c : {VersionCase{0x10000, true, true}, VersionCase{0x10001, true, false},
                               VersionCase{0x10002, false, false}, VersionCase{0, false, false}}) {
    CUserFrameHeaderFilter u;
    CVariableUserFrameHeaderFilter v;
    Bytes fixedCfg(8, 0), varCfg(12, 0);
    std::memcpy(fixedCfg.data(), &c.version, 4);
    std::memcpy(varCfg.data() + 4, &c.version, 4);
    EXPECT_EQ(u.SetConfig(tqa::SGuid{}, fixedCfg), c.user) << c.version;
    EXPECT_EQ(v.SetConfig(tqa::SGuid{}, varCfg), c.varUser) << c.version;
  }

  // A 100-byte text makes the variable header 100 bytes longer; the empty one still takes 4.
  CReduceObjectArray texts;
  const auto info = Record(texts, {{"t", "", "", "ascii", ""}});
  CVariableUserFrameHeaderFilter v;
  CMemFile c1, h1, h2;
  ASSERT_TRUE(v.CreateConfig(0, texts, &c1, size));
  ASSERT_TRUE(v.WriteFrameHeader(info, &h1));
  info->frameExtra.SetValue("t", std::string(100, 'q'));
  ASSERT_TRUE(v.WriteFrameHeader(info, &h2));
  EXPECT_EQ(h1.GetSize(), 4);
  EXPECT_EQ(h2.GetSize(), 104);
  EXPECT_FALSE(v.WriteFrameHeader(nullptr, &h1));
}

TEST(UserFilters, FixedFieldsByHand) {
  // {code, size, name} descriptors of a 0x10000 configuration and a header for them.
  struct SFieldCase {
    uint32_t code, size;
    Bytes bytes;
    std::string text, type;
  };
  const std::vector<SFieldCase> fields = {
      {1, 2, {0xFE, 0xFF}, "-2", "Int16"},
      {3, 2, {}, "", ""},                                   // no bytes for a size floats lack
      {0, 4, {2}, "false", "Bool"},                          // one byte; only 1 is true
      {0, 1, {1}, "true", "Bool"},
      {4, 32, {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       std::string("abc") + std::string(29, '\0'), ""},
      {4, 8, {1, 2, 3}, "", ""},                             // cut: its bytes are missing
  };
  tqa::CMemFile cfg;
  cfg.PutUInt32(0x10000);
  cfg.PutUInt32(static_cast<uint32_t>(fields.size()));
  Bytes header;
  for (size_t i = 0; i < fields.size(); ++i) {
    cfg.PutUInt32(fields[i].code);
    cfg.PutUInt32(fields[i].size);
    cfg.PutString("f" + std::to_string(i));
    cfg.PutString("u");
    cfg.PutString("c");
    header.insert(header.end(), fields[i].bytes.begin(), fields[i].bytes.end());
  }
  CUserFrameHeaderFilter user;
  const Bytes cfgBytes = Contents(cfg);
  ASSERT_TRUE(user.SetConfig(tqa::SGuid{}, cfgBytes));
  CReduceObjectArray objects;
  uint8_t preset = 0;
  ASSERT_TRUE(user.ParseReduceObjects(header, tqa::SGuid{}, 0, 0, 0, objects, preset));
  const auto entries = Entries(objects);
  ASSERT_EQ(entries.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(entries[i], (SEntry{"f" + std::to_string(i), fields[i].text, "u", fields[i].type, "c"})) << i;
  }

  // The same fields written from entries that are missing: zeros, one byte for booleans,
  // nothing for the float of size 2.
  const auto info = objects.GetFrameInfoForStream(1, 0, true);
  CMemFile out;
  ASSERT_TRUE(user.WriteFrameHeader(info, &out));
  EXPECT_EQ(Contents(out), Bytes(2 + 1 + 1 + 32 + 8, 0));
  // A cut text: written to its size, no terminator.
  info->frameExtra.Add("f5", "abcdefghij", "", "");
  CMemFile cut;
  ASSERT_TRUE(user.WriteFrameHeader(info, &cut));
  const Bytes cutBytes = Contents(cut);
  EXPECT_EQ(std::string(cutBytes.end() - 8, cutBytes.end()), "abcdefgh");
}

TEST(UserFilters, EntriesToHeaderToEntries) {
  for (bool variable : {false, true}) {
    CReduceObjectArray objects;
    const auto info = Record(objects, kEveryKind);
    CUserFrameHeaderFilter user;
    CVariableUserFrameHeaderFilter varUser;
    CMemFile config, header;
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(variable ? varUser.CreateConfig(0, objects, &config, a) : user.CreateConfig(0, objects, &config, a, b));
    ASSERT_TRUE(variable ? varUser.WriteFrameHeader(info, &header) : user.WriteFrameHeader(info, &header));
    // What reads back writes the same bytes again.
    CReduceObjectArray back;
    uint8_t preset = 0;
    IFilter& f = variable ? static_cast<IFilter&>(varUser) : user;
    const Bytes first = Contents(header);
    ASSERT_TRUE(f.ParseReduceObjects(first, tqa::SGuid{}, 0, 0, 0, back, preset));
    // Texts read back write what they were read from: a second round gives the same
    // bytes and texts. Only an IRIG text with a year changes in the first round, the year
    // being kept in the ticks and not in the text.
    const auto rewrite = [&](CReduceObjectArray& from) {
      CMemFile out;
      const auto record = from.GetFrameInfoForStream(0, 0, false);
      EXPECT_TRUE(variable ? varUser.WriteFrameHeader(record, &out) : user.WriteFrameHeader(record, &out));
      return Contents(out);
    };
    const Bytes second = rewrite(back);
    CReduceObjectArray back2;
    ASSERT_TRUE(f.ParseReduceObjects(second, tqa::SGuid{}, 0, 0, 0, back2, preset));
    EXPECT_EQ(Entries(back2), Entries(back));
    EXPECT_EQ(rewrite(back2), second);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);
    const auto entries = Entries(back);
    ASSERT_EQ(entries.size(), kEveryKind.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].unit, kEveryKind[i].unit);
      EXPECT_EQ(entries[i].type, kEveryKind[i].type);
      EXPECT_EQ(entries[i].cls, kEveryKind[i].cls);
    }
    // A header cut short: the fields whose bytes are missing read as empty texts.
    const Bytes cut(first.begin(), first.begin() + 9);
    CReduceObjectArray shortBack;
    ASSERT_TRUE(f.ParseReduceObjects(cut, tqa::SGuid{}, 0, 0, 0, shortBack, preset));
    const auto shortEntries = Entries(shortBack);
    ASSERT_EQ(shortEntries.size(), kEveryKind.size());
    EXPECT_EQ(shortEntries[2].value, "-17");
    for (size_t i = 4; i < shortEntries.size(); ++i) EXPECT_EQ(shortEntries[i].value, "") << shortEntries[i].name;
  }
}

TEST(UserFilters, FailuresAreReported) {
  CReduceObjectArray objects;
  const auto info = Record(objects, kEveryKind);
  // Writes that fall short: false from both operations of both filters.
  for (int64_t budget : {0, 5, 40}) {
    CUserFrameHeaderFilter user;
    CVariableUserFrameHeaderFilter varUser;
    tqatest::ShortFile a(budget), b(budget);
    uint32_t h = 0, c = 0;
    EXPECT_FALSE(user.CreateConfig(0, objects, &a, h, c)) << budget;
    EXPECT_FALSE(varUser.CreateConfig(0, objects, &b, c)) << budget;
    EXPECT_TRUE(user.fields.empty());
    CMemFile cfg;
    ASSERT_TRUE(user.CreateConfig(0, objects, &cfg, h, c));
    ASSERT_TRUE(varUser.CreateConfig(0, objects, &cfg, c));
    tqatest::ShortFile ha(budget), hb(budget);
    EXPECT_FALSE(user.WriteFrameHeader(info, &ha)) << budget;
    EXPECT_FALSE(varUser.WriteFrameHeader(info, &hb)) << budget;
  }
  // More than 4096 fields in all: refused, nothing written, the list as it was.
  CReduceObjectArray many;
  std::vector<SEntry> entries;
  for (int i = 0; i < 2049; ++i) entries.push_back({"e" + std::to_string(i), "1", "", "int", ""});
  Record(many, entries);
  CUserFrameHeaderFilter user;
  CVariableUserFrameHeaderFilter varUser;
  CMemFile out;
  uint32_t h = 0, c = 0;
  ASSERT_TRUE(user.CreateConfig(0, many, &out, h, c));
  ASSERT_TRUE(varUser.CreateConfig(0, many, &out, c));
  const int64_t before = out.GetSize();
  EXPECT_FALSE(user.CreateConfig(0, many, &out, h, c));
  EXPECT_FALSE(varUser.CreateConfig(0, many, &out, c));
  EXPECT_EQ(out.GetSize(), before);
  EXPECT_EQ(user.fields.size(), 2049u);
  EXPECT_EQ(varUser.fields.size(), 2049u);
  // Counts above 4096 are refused before anything changes; a cut configuration keeps the
  // fields read before the cut.
  Bytes cfg = Contents(out);
  CUserFrameHeaderFilter loader;
  uint32_t count = 4097;
  Bytes over(8, 0);
  over[1] = 0, over[2] = 1;
  std::memcpy(over.data() + 4, &count, 4);
  EXPECT_FALSE(loader.SetConfig(tqa::SGuid{}, over));
  CMemFile two;
  ASSERT_TRUE(CUserFrameHeaderFilter().CreateConfig(0, objects, &two, h, c));
  Bytes cut = Contents(two);
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(loader.SetConfig(tqa::SGuid{}, cut));
  EXPECT_EQ(loader.fields.size(), kEveryKind.size() - 1);
}

// Runs body in a child process that may map at most 256 MiB more than it has mapped now,
// so that an allocation of gigabytes fails there; true when the body gave true.
bool InSmallAddressSpace(const std::function<bool()>& body, bool quiet = false) {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) kib = std::stoull(line.substr(7));
  }
  const pid_t child = fork();
  if (child == 0) {
    const rlim_t limit = (kib << 10) + (rlim_t{256} << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    if (quiet && std::freopen("/dev/null", "w", stderr) == nullptr) _exit(4);
    _exit(body() ? 0 : 1);
  }
  int result = -1;
  waitpid(child, &result, 0);
  return WIFEXITED(result) && WEXITSTATUS(result) == 0;
}

TEST(UserFilters, HostileSizesAndCounts) {
  // A fixed text of size 0xFFFFFFFF over a short header, variable strings whose counts
  // claim 4 GiB in the header and in the configuration.
  const auto fixedCfg = [] {
    CMemFile f;
    f.PutUInt32(0x10001);
    f.PutUInt32(2);
    for (uint32_t size : {0xFFFFFFFFu, 4u}) {
      f.PutUInt32(4);
      f.PutUInt32(size);
      for (int i = 0; i < 4; ++i) f.PutString(i == 0 ? (size == 4 ? "b" : "a") : "");
    }
    return Contents(f);
  }();
  const auto varCfg = [] {
    CMemFile f;
    f.PutUInt32(0xFFFFFFFF);
    f.PutUInt32(0x10000);
    f.PutUInt32(1);
    f.PutUInt32(0xFFFFFFFF);
    f.PutUInt32(11);
    f.PutUInt32(0);
    for (int i = 0; i < 4; ++i) f.PutString(i == 0 ? "s" : "");
    return Contents(f);
  }();
  const Bytes hostileString{0xFF, 0xFF, 0xFF, 0xFF, 'x'};
  Bytes hostileConfig = varCfg;
  hostileConfig.resize(24 + 4);  // the name's count
  std::memset(hostileConfig.data() + 24, 0xFF, 4);
  const bool ok = InSmallAddressSpace([&] {
    CUserFrameHeaderFilter user;
    CVariableUserFrameHeaderFilter varUser;
    CReduceObjectArray objects;
    uint8_t preset = 0;
    const Bytes header(16, 'z');
    if (!user.SetConfig(tqa::SGuid{}, fixedCfg) || user.fields.size() != 2) return false;
    if (!user.ParseReduceObjects(header, tqa::SGuid{}, 0, 0, 0, objects, preset)) return false;
    const auto info = objects.GetFrameInfoForStream(0, 0, false);
    if (info->frameExtra.GetValue("a") != "" || info->frameExtra.GetValue("b") != "") return false;
    if (!varUser.SetConfig(tqa::SGuid{}, varCfg) || varUser.fields.size() != 1) return false;
    if (!varUser.ParseReduceObjects(hostileString, tqa::SGuid{}, 0, 0, 1, objects, preset)) return false;
    if (objects.GetFrameInfoForStream(1, 0, false)->frameExtra.GetValue("s") != "") return false;
    return !varUser.SetConfig(tqa::SGuid{}, hostileConfig) && varUser.fields.empty();
  });
  EXPECT_TRUE(ok);
  // The child's limit is real: a 1 GiB block fails there.
  EXPECT_FALSE(InSmallAddressSpace([] {
    std::string big;
    big.resize(size_t{1} << 30, 'x');
    return big.back() == 'x';
  }, true));
}

TEST(UserFilters, RegisteredAndOtherwiseInert) {
  struct Case {
    const char* name;
    tqa::SGuid type;
  };
  for (const Case& c : {Case{"User", kStreamTypeUserFrameHeader}, Case{"VarUser", kStreamTypeVariableUserFrameHeader}}) {
    const auto f = filterFactory()->CreateByPixelType(c.type);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_STREQ(f->GetName(), c.name);
    EXPECT_EQ(filterFactory()->GetNameFromPixelType(c.type), c.name);
    EXPECT_EQ(tqa::PixelTypeToString(c.type), tqa::PixelTypeToString(tqa::SGuid{}));  // no display name
    EXPECT_FALSE(f->HasPixels(c.type));
    EXPECT_FALSE(f->HasHeader(c.type));
    EXPECT_FALSE(f->IsHeader(c.type));
    tqa::SGuid header{1};
    uint32_t size = 9;
    EXPECT_FALSE(f->GetHeaderInfo(c.type, 1, 1, 1, header, size));
    EXPECT_EQ(header, tqa::SGuid{});
    EXPECT_EQ(size, 0u);
    size = 9;
    EXPECT_FALSE(f->GetConfigSize(c.type, size));
    EXPECT_EQ(size, 0u);
    Bytes out(4, 7);
    EXPECT_FALSE(f->GetConfig(c.type, out));
    EXPECT_FALSE(f->ExtractHeader(out, c.type, 1, 1, out));
    EXPECT_EQ(out, Bytes(4, 7));
    tqa::CDateTime time;
    EXPECT_FALSE(f->ParseTime(out, c.type, 1, 1, time));
  }
}

}  // namespace
