// What libtqafile.so sets up at load: the built-in tag dictionary in GetTagFile(),
// checked against an independent writer of the dictionary's layout (Python struct) run
// over the same checked-in table.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "startup/builtintags.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/tagfile.h"

namespace {

struct SPeerDictionary {
  std::string hex;
  std::vector<std::pair<std::string, int>> locations;
};

const SPeerDictionary& Peer() {
  static const SPeerDictionary peer = [] {
    SPeerDictionary p;
    std::string output;
    const int rc = tqatest::Run(std::string(TQA_PYTHON) + " " +
                                    tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) + "/peers/builtin_tags.py") + " " +
                                    tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) +
                                                        "/../tqafile/src/startup/builtintags.txt"),
                                &output);
    EXPECT_EQ(rc, 0) << output;
    std::istringstream in(output);
    std::getline(in, p.hex);
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) p.locations.emplace_back(line.substr(0, tab), std::stoi(line.substr(tab + 1)));
    }
    return p;
  }();
  return peer;
}

}  // namespace

TEST(BuiltinTagDictionary, IsTheTableInTheDictionaryForm) {
  ASSERT_GE(tqa::file::kBuiltinTagDictionarySize, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tqa::file::kBuiltinTagDictionary), 4), "TAGF");
  EXPECT_EQ(tqa::file::kBuiltinTagDictionary[4], 3);
  EXPECT_EQ(tqatest::Hex(tqa::file::kBuiltinTagDictionary, tqa::file::kBuiltinTagDictionarySize), Peer().hex);
}

TEST(BuiltinTagDictionary, LoadedAtStartUpAndSavedBackUnchanged) {
  tqa::CTagFile& tags = tqa::GetTagFile();
  ASSERT_EQ(tags.nTagEntries(), Peer().locations.size());
  tqa::CMemFile saved;
  ASSERT_TRUE(tags.Save(&saved));
  EXPECT_EQ(tqatest::Hex(saved.data(), saved.size()),
            tqatest::Hex(tqa::file::kBuiltinTagDictionary, tqa::file::kBuiltinTagDictionarySize));
}

TEST(BuiltinTagDictionary, EveryKeyResolvesToItsLocation) {
  tqa::CTagFile& tags = tqa::GetTagFile();
  ASSERT_FALSE(Peer().locations.empty());
  for (const auto& [name, location] : Peer().locations) {
    // The readers compare keys ignoring ASCII case, and the writers spell some of them
    // their own way ("BgType_1").
    std::string upper = name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (const std::string& key : {name, upper}) {
      unsigned index = 0;
      ASSERT_TRUE(tags.FindTag(key, index)) << key;
      EXPECT_EQ(tags.GetTagEntry(index).GetLocation(), location) << key;
    }
  }
  // The keys each data file reads from its own header are placed there.
  for (const char* key : {"SUBFRAME", "BytOrd", "Include", "xPixls", "yPixls", "DaType", "BPFile", "CGFile", "COFile",
                          "REFile", "KeyWrd", "NumDPs", "Multi", "HDSize"}) {
    unsigned index = 0;
    ASSERT_TRUE(tags.FindTag(key, index)) << key;
    EXPECT_EQ(tags.GetTagEntry(index).GetLocation(), tqa::CTagEntry::LocationHeader)
        << key;
  }
  unsigned index = 0;
  EXPECT_FALSE(tags.FindTag("NoSuchKey", index));
  EXPECT_FALSE(tags.FindTag("FRate_8", index));
}
