// The typed stream helpers: byte layouts in both orders, string encodings at their
// length thresholds, lines, UTF-8, arrays, gap moves, failure paths on short streams, and
// zip archives through minizip checked by unzip and Python's zipfile.

#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "childcost.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/boundedfile.h"
#include "tqa/ifile.h"
#include "tqa/memfile.h"

using tqa::CMemFile;
using tqa::IFile;
using Bytes = std::vector<uint8_t>;

namespace {

using tqatest::Contents;
using tqatest::FileOf;
using tqatest::ShortFile;

struct LayoutCase {
  const char* name;
  std::function<bool(IFile&)> put;
  Bytes little;
  std::function<bool(IFile&)> getMatches;  // reads back and compares
};

std::vector<LayoutCase> LayoutCases() {
  tqa::SGuid g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  return {
      {"UInt8", [](IFile& f) { return f.PutUInt8(0xAB); }, {0xAB}, [](IFile& f) { return f.GetUInt8() == 0xAB; }},
      {"Char", [](IFile& f) { return f.PutChar('z'); }, {'z'}, [](IFile& f) { return f.GetChar() == 'z'; }},
      {"Int8", [](IFile& f) { return f.PutInt8(-2); }, {0xFE}, [](IFile& f) { return f.GetInt8() == -2; }},
      {"Bool", [](IFile& f) { return f.PutBool(true); }, {1}, [](IFile& f) { return f.GetBool(); }},
      {"Int16", [](IFile& f) { return f.PutInt16(-2); }, {0xFE, 0xFF}, [](IFile& f) { return f.GetShort() == -2; }},
      {"WORD", [](IFile& f) { return f.PutWORD(0x0102); }, {2, 1}, [](IFile& f) { return f.GetUInt16() == 0x0102; }},
      {"UInt32", [](IFile& f) { return f.PutUInt32(0x01020304); }, {4, 3, 2, 1},
       [](IFile& f) { return f.GetDWORD() == 0x01020304; }},
      {"Long", [](IFile& f) { return f.PutLong(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}, [](IFile& f) { return f.GetInt32() == -2; }},
      {"BOOL", [](IFile& f) { return f.PutBOOL(1); }, {1, 0, 0, 0}, [](IFile& f) { return f.GetBOOL() == 1; }},
      {"Float", [](IFile& f) { return f.PutFloat(1.0f); }, {0, 0, 0x80, 0x3F}, [](IFile& f) { return f.GetFlt32() == 1.0f; }},
      {"Int64", [](IFile& f) { return f.PutInt64(-0x0102030405060708); }, {0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE},
       [](IFile& f) { return f.GetInt64() == -0x0102030405060708; }},
      {"QWORD", [](IFile& f) { return f.PutQWORD(0x0102030405060708); }, {8, 7, 6, 5, 4, 3, 2, 1},
       [](IFile& f) { return f.GetUInt64() == 0x0102030405060708; }},
      {"Double", [](IFile& f) { return f.PutDouble(-2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0},
       [](IFile& f) { return f.GetFlt64() == -2.0; }},
      {"GUID", [g](IFile& f) { return f.PutGUID(g); }, {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16},
       [g](IFile& f) { return f.GetGUID() == g; }},
  };
}

// The big-endian form: each field of a GUID reversed on its own, Data4 as it is.
Bytes Swapped(const LayoutCase& c) {
  Bytes b = c.little;
  if (std::string(c.name) == "GUID") {
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
  } else {
    std::reverse(b.begin(), b.end());
  }
  return b;
}

}  // namespace

TEST(IFileScalars, LayoutsInBothByteOrders) {
  for (const LayoutCase& c : LayoutCases()) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swap ? " swapped" : ""));
      CMemFile f;
      f.swapBytes = swap;
      ASSERT_TRUE(c.put(f));
      EXPECT_EQ(Contents(f), swap ? Swapped(c) : c.little);
      f.SeekToBegin();
      EXPECT_TRUE(c.getMatches(f));
      EXPECT_EQ(f.GetPosition(), static_cast<int64_t>(c.little.size()));
      // One byte short: the reference read fails, the value read gives 0, the skip moves on.
      CMemFile shorter = FileOf(Bytes(c.little.begin(), c.little.end() - 1));
      shorter.swapBytes = swap;
      EXPECT_FALSE(c.getMatches(shorter));
    }
  }
}

TEST(IFileScalars, ShortReadsBoolAndSkips) {
  CMemFile f = FileOf(Bytes{2, 1});
  bool b = true;
  EXPECT_TRUE(f.GetBool(b));
  EXPECT_FALSE(b);  // only the byte 1 is true
  EXPECT_TRUE(f.GetBool(b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(f.GetBool(b));
  EXPECT_TRUE(b);  // untouched on failure

  CMemFile g = FileOf(Bytes{1, 2, 3});
  uint32_t v = 0;
  EXPECT_FALSE(g.GetUInt32(v));
  EXPECT_EQ(v, 0x030201u);  // what arrived stays
  g.SeekToBegin();
  EXPECT_EQ(g.GetUInt32(), 0u);
  g.SeekToBegin();
  EXPECT_EQ(g.GetUInt16(), 0x0201u);
  EXPECT_EQ(g.GetUInt16(), 0u);
  g.SeekToBegin();
  EXPECT_TRUE(g.SkipUInt16());
  EXPECT_EQ(g.GetPosition(), 2);

  ShortFile w;
  w.writeBudget = 3;
  EXPECT_FALSE(w.PutUInt32(7));
  EXPECT_FALSE(w.PutGUID(tqa::SGuid{}));
  EXPECT_EQ(CMemFile(FileOf(Bytes(15, 1))).GetGUID(), tqa::SGuid{});
}

TEST(IFileStrings, LengthPrefixed) {
  CMemFile f;
  EXPECT_TRUE(f.PutString(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(f.PutString(std::string("ab\0cd", 5)));  // up to the NUL
  f.swapBytes = true;
  EXPECT_TRUE(f.PutString("xyz"));
  EXPECT_EQ(Contents(f), (Bytes{0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 3, 'x', 'y', 'z'}));
  f.swapBytes = false;
  f.SeekToBegin();
  EXPECT_EQ(f.GetString(), "");
  std::string s;
  EXPECT_TRUE(f.GetString(s));
  EXPECT_EQ(s, "ab");
  f.swapBytes = true;
  EXPECT_TRUE(f.SkipString());
  EXPECT_EQ(f.GetRemaining(), 0);

  // Into a buffer: a length equal to the size is refused, one less accepted.
  for (uint32_t length : {8u, 7u}) {
    CMemFile g;
    g.PutUInt32(length);
    g.WriteString(std::string(length, 'q'));
    g.SeekToBegin();
    char buffer[8];
    EXPECT_EQ(g.GetString(buffer, 8), length == 7);
    EXPECT_EQ(g.GetPosition(), length == 7 ? 11 : 0);
    if (length == 7) {
      EXPECT_STREQ(buffer, "qqqqqqq");
    }
  }
}

TEST(IFileStrings, HostileAndShortLengths) {
  // A stored length beyond what the stream holds is refused before anything is allocated,
  // 0xFFFFFFFF included, and the record is left where it began.
  for (uint32_t length : {5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    CMemFile f;
    f.PutUInt8(0);
    f.PutUInt32(length);
    f.WriteString("abcd");
    f.SetPosition(1);
    std::string s = "old";
    EXPECT_FALSE(f.GetString(s));
    EXPECT_EQ(f.GetPosition(), 1);
    EXPECT_LE(s.size(), 4u);
    if (length < 8) continue;  // a fixed field of 5 fits in the 8 bytes left
    f.SetPosition(1);
    EXPECT_FALSE(f.GetFixedLengthString(s, length));
    EXPECT_EQ(f.GetPosition(), 1);
  }
  // A stream that cannot tell its size: the string grows with the bytes that arrive.
  ShortFile u;
  u.PutUInt32(0xFFFFFFF0u);
  u.WriteString("abcd");
  u.SeekToBegin();
  u.hideSize = true;
  std::string s;
  EXPECT_FALSE(u.GetString(s));
  EXPECT_EQ(s, "abcd");
  EXPECT_EQ(u.GetPosition(), 0);  // rewound over the length and the bytes read
  EXPECT_FALSE(u.GetString(s)) << "rewound, the same failure again";
  u.SetPosition(4);
  EXPECT_FALSE(u.GetFixedLengthString(s, 100));
  EXPECT_EQ(s[0], '\0');
  // Short writes: the record is rewound to where it began.
  ShortFile w;
  w.writeBudget = 6;
  EXPECT_FALSE(w.PutString("abcdef"));
  EXPECT_EQ(w.GetPosition(), 0);
  ShortFile w2;
  w2.writeBudget = 2;
  EXPECT_FALSE(w2.PutString("abcdef"));
  ShortFile r;
  r.PutUInt32(3);
  r.SeekToBegin();
  r.readBudget = 2;
  EXPECT_FALSE(r.GetString(s));
  char buffer[8];
  r.readBudget = 5;
  EXPECT_FALSE(r.GetString(buffer, 8));
}

TEST(IFileStrings, ReadIntoAllocatesByNeed) {
  // A stream that tells its size costs a block of what it holds, however much n claims;
  // one that cannot tell grows in steps of at most 1 MiB beyond what has arrived.
  constexpr size_t kStep = size_t{1} << 20;
  struct Case {
    size_t held;
    size_t n;
    bool hideSize;
    size_t capacityAtMost;
  } cases[] = {
      {9, 9, false, 30},
      {9, 0xFFFFFFFFu, false, 30},
      {9, size_t{1} << 40, false, 30},
      {0, 1000, false, 30},
      {kStep + 5, kStep + 5, false, kStep + 5},
      {kStep + 5, 0xFFFFFFFFu, false, kStep + 5},
      {9, 9, true, 30},
      {9, 0xFFFFFFFFu, true, 2 * kStep + 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " bytes held, " << c.n << " asked" << (c.hideSize ? ", size hidden" : ""));
    ShortFile f;
    const std::string payload(c.held, 'x');
    if (c.held) f.Write(payload.data(), static_cast<uint32_t>(c.held));
    f.SeekToBegin();
    f.hideSize = c.hideSize;
    std::string s;
    EXPECT_EQ(f.ReadInto(s, c.n), c.n == c.held);
    EXPECT_EQ(s, payload);
    EXPECT_LE(s.capacity(), c.capacityAtMost);
  }
  // A stream whose reads fall short of its size gives what arrived.
  ShortFile cut;
  cut.WriteString("abcdefgh");
  cut.SeekToBegin();
  cut.readBudget = 3;
  std::string s;
  EXPECT_FALSE(cut.ReadInto(s, 8));
  EXPECT_EQ(s, "abc");
}

// A stream whose stated size is a claim its bytes do not back (a window onto a short
// file, as a container's header states it): a length prefix of up to 4 GiB costs what the
// bytes under the window hold, not what the claim allows. Each reader in a child whose
// memory growth and processor time are measured.
TEST(IFileStrings, ASizeClaimedBeyondTheBytesCostsOnlyTheBytes) {
  struct Case {
    const char* name;
    Bytes prefix;
    std::function<bool(IFile&, std::string&)> read;
  } cases[] = {
      {"GetString", {0xF0, 0xFF, 0xFF, 0xFF}, [](IFile& f, std::string& s) { return f.GetString(s); }},
      {"GetArchiveString", {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF},
       [](IFile& f, std::string& s) { return f.GetArchiveString(s); }},
      {"GetFixedLengthString", {}, [](IFile& f, std::string& s) { return f.GetFixedLengthString(s, 0xFFFFFFF0u); }},
      {"ReadInto", {}, [](IFile& f, std::string& s) { return f.ReadInto(s, size_t{1} << 34); }},
  };
  for (const Case& c : cases) {
    for (const int64_t claim : {int64_t{0xFFFFFFFF}, int64_t{1} << 40, int64_t{1} << 62}) {
      SCOPED_TRACE(testing::Message() << c.name << ", a window of " << claim << " bytes");
      const tqatest::SChildCost cost = tqatest::CostInChild([&] {
        auto inner = std::make_shared<CMemFile>();
        inner->Write(c.prefix.data(), static_cast<uint32_t>(c.prefix.size()));
        inner->WriteString("abc");
        tqa::CBoundedFile window(inner, 0, claim);
        std::string s;
        const bool all = c.read(window, s);
        // Nothing beyond the three bytes there can have arrived.
        return all ? 2 : s.size() <= 3 ? 0 : 1;
      });
      ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
      EXPECT_EQ(cost.result, 0);
      EXPECT_LT(cost.cpuSeconds, 1.0);
      EXPECT_LT(cost.peakGrowth, int64_t{64} << 20);
    }
  }
}

TEST(IFileStrings, ArchiveLengthThresholds) {
  struct Case {
    size_t n;
    Bytes little, big;
  };
  const Case cases[] = {
      {0, {0}, {0}},
      {254, {0xFE}, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}},
      {65534, {0xFF, 0xFE, 0xFF}, {0xFF, 0xFF, 0xFE}},
      {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 1, 0}, {0xFF, 0xFF, 0xFF, 0, 1, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::to_string(c.n) + (swap ? " swapped" : ""));
      const std::string text(c.n, 'k');
      CMemFile f;
      f.swapBytes = swap;
      ASSERT_TRUE(f.PutArchiveString(text.c_str()));
      const Bytes& head = swap ? c.big : c.little;
      ASSERT_EQ(f.size(), head.size() + c.n);
      EXPECT_EQ(Bytes(f.data(), f.data() + head.size()), head);
      f.SeekToBegin();
      EXPECT_EQ(f.GetArchiveString(), text);
      f.SeekToBegin();
      EXPECT_TRUE(f.SkipArchiveString());
      EXPECT_EQ(f.GetRemaining(), 0);
      // The same record cut one byte short of its text or inside its length.
      for (size_t cut : {f.size() - 1, head.size() - 1}) {
        if (c.n == 0) continue;
        CMemFile g = FileOf(Bytes(f.data(), f.data() + cut));
        g.swapBytes = swap;
        std::string s;
        EXPECT_FALSE(g.GetArchiveString(s));
      }
    }
  }
  // Embedded NUL: the text ends there. A hostile 0xFFFFFFFF length fails without wrapping.
  CMemFile f = FileOf(Bytes{4, 'a', 0, 'b', 'c'});
  EXPECT_EQ(f.GetArchiveString(), "a");
  CMemFile h = FileOf(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  std::string s;
  EXPECT_FALSE(h.GetArchiveString(s));
  h.SeekToBegin();
  EXPECT_TRUE(h.SkipArchiveString());  // the skip only moves (clamped by the file)
  ShortFile w;
  w.writeBudget = 2;
  EXPECT_FALSE(w.PutArchiveString(std::string(300, 'a').c_str()));
  CMemFile trunc = FileOf(Bytes{0xFF, 0xFF});
  EXPECT_FALSE(trunc.SkipArchiveString());
}

TEST(IFileStrings, FixedLengthAndPlain) {
  CMemFile f;
  EXPECT_TRUE(f.PutFixedLengthString("ab", 4));
  EXPECT_TRUE(f.PutFixedLengthString("abcdef", 4));
  EXPECT_TRUE(f.PutFixedLengthString(nullptr, 2));
  EXPECT_EQ(Contents(f), (Bytes{'a', 'b', 0, 0, 'a', 'b', 'c', 'd', 0, 0}));
  f.SeekToBegin();
  std::string s;
  EXPECT_TRUE(f.GetFixedLengthString(s, 4));
  EXPECT_EQ(s, std::string("ab\0\0", 4));  // the padding stays
  char buffer[5];
  EXPECT_TRUE(f.GetFixedLengthString(buffer, 4));
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_FALSE(f.ReadString(buffer, 4));
  EXPECT_STREQ(buffer, "");

  CMemFile g;
  EXPECT_TRUE(g.WriteString(std::string("a\0b", 3)));
  EXPECT_TRUE(g.WriteString("cd"));
  EXPECT_TRUE(g.WriteString(""));
  EXPECT_EQ(Contents(g), (Bytes{'a', 0, 'b', 'c', 'd'}));
  ShortFile w;
  w.writeBudget = 3;
  EXPECT_FALSE(w.PutFixedLengthString("ab", 8));  // the padding falls short
  EXPECT_FALSE(w.WriteString("abc"));
}

TEST(IFileLines, CrLfCrlfAndFit) {
  struct Case {
    std::string bytes;
    int size;
    std::vector<std::string> lines;  // then false
  };
  const Case cases[] = {
      {"ab\r\ncd", 16, {"ab", "cd"}},
      {"ab\ncd\n", 16, {"ab", "cd"}},
      {"ab\rcd\n", 16, {std::string("ab\0cd", 5)}},  // a lone CR is dropped, the line goes on
      {"\n\nx", 16, {"", "", "x"}},
      {"abcdefgh", 8, {}},        // does not fit: false, position unchanged
      {"abcdefg", 8, {"abcdefg"}},
      {"abcdefg\n", 8, {"abcdefg"}},
      {"", 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    CMemFile f = FileOf(c.bytes);
    std::vector<char> buffer(c.size + 1);
    for (const std::string& line : c.lines) {
      ASSERT_TRUE(f.GetLine(buffer.data(), c.size));
      EXPECT_EQ(std::string(buffer.data(), line.size()), line);
      EXPECT_EQ(buffer[line.size()], '\0');
    }
    const int64_t before = f.GetPosition();
    EXPECT_FALSE(f.GetLine(buffer.data(), c.size));
    EXPECT_EQ(f.GetPosition(), before);
  }
  CMemFile f = FileOf(std::string("ab\r\ncd"));
  char buffer[16];
  ASSERT_TRUE(f.GetLine(buffer, 16));
  EXPECT_EQ(f.GetPosition(), 4);  // at the c
  EXPECT_EQ(std::memcmp(buffer, "ab\0\0", 4), 0);
  EXPECT_FALSE(f.GetLine(buffer, 0));
}

TEST(IFileUtf8, EncodeDecodeAndFailures) {
  const std::pair<char32_t, Bytes> cases[] = {
      {0x41, {0x41}},
      {0xE9, {0xC3, 0xA9}},
      {0x7FF, {0xDF, 0xBF}},
      {0x20AC, {0xE2, 0x82, 0xAC}},
      {0xD800, {0xED, 0xA0, 0x80}},  // surrogates pass as they decode
      {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
      {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
  };
  for (const auto& [c, bytes] : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    CMemFile f;
    EXPECT_TRUE(f.PutUTF8Character(c));
    EXPECT_EQ(Contents(f), bytes);
    f.SeekToBegin();
    EXPECT_EQ(f.GetUTF8Character(), c);
    CMemFile cut = FileOf(Bytes(bytes.begin(), bytes.end() - 1));
    char32_t out = 0;
    EXPECT_FALSE(cut.GetUTF8Character(out));
  }
  for (uint8_t bad : {0x80, 0xBF, 0xFE, 0xFF}) {
    CMemFile f = FileOf(Bytes{bad, 0x80});
    char32_t out = 0;
    EXPECT_FALSE(f.GetUTF8Character(out));
    EXPECT_EQ(f.GetPosition(), 1);
  }
  CMemFile overlong = FileOf(Bytes{0xC0, 0x80});
  EXPECT_EQ(overlong.GetUTF8Character(), 0u);
}

TEST(IFileArrays, SwapAndShortTransfers) {
  const uint16_t words[] = {0x0102, 0x0304};
  for (bool swap : {false, true}) {
    CMemFile f;
    f.swapBytes = swap;
    EXPECT_TRUE(f.WriteArray(words, 2, 2));
    EXPECT_EQ(Contents(f), swap ? (Bytes{1, 2, 3, 4}) : (Bytes{2, 1, 4, 3}));
    EXPECT_EQ(words[0], 0x0102);  // the caller's data is untouched
    f.SeekToBegin();
    uint16_t back[2] = {};
    EXPECT_TRUE(f.ReadArray(back, 2, 2));
    EXPECT_EQ(back[1], 0x0304);
  }
  // Odd widths, and more elements than one swap block.
  std::vector<uint8_t> triples(3 * 30000);
  for (size_t i = 0; i < triples.size(); ++i) triples[i] = static_cast<uint8_t>(i * 7);
  CMemFile f;
  f.swapBytes = true;
  EXPECT_TRUE(f.WriteArray(triples.data(), 30000, 3));
  ASSERT_EQ(f.size(), triples.size());
  EXPECT_EQ(f.data()[0], triples[2]);
  EXPECT_EQ(f.data()[3 * 29999 + 2], triples[3 * 29999]);
  f.SeekToBegin();
  std::vector<uint8_t> back(triples.size());
  EXPECT_TRUE(f.ReadArray(back.data(), 30000, 3));
  EXPECT_EQ(back, triples);

  EXPECT_TRUE(f.ReadArray(nullptr, 0, 4));
  EXPECT_TRUE(f.WriteArray(nullptr, 5, 0));
  // The count times the width does not wrap in 32 bits: 0x10000 × 0x10000 is not 0.
  CMemFile small = FileOf(Bytes(16, 1));
  std::vector<uint8_t> sink(16);
  EXPECT_FALSE(small.ReadArray(sink.data(), 0x10000, 0x10000));
  ShortFile w;
  w.writeBudget = 3;
  EXPECT_FALSE(w.WriteArray(words, 2, 2));
  w.writeBudget = 3;
  w.swapBytes = true;
  EXPECT_FALSE(w.WriteArray(words, 2, 2));
  CMemFile r = FileOf(Bytes{1, 2, 3});
  EXPECT_FALSE(r.ReadArray(sink.data(), 2, 2));
  r.SeekToBegin();
  EXPECT_FALSE(r.ReadBytes(sink.data(), 4));
  EXPECT_TRUE(r.ReadBytes(sink.data(), 0));
}

TEST(IFileArrays, WriteZeros) {
  CMemFile f;
  f.PutUInt8(9);
  EXPECT_TRUE(f.WriteZeros(0));
  EXPECT_TRUE(f.WriteZeros(1300));
  EXPECT_EQ(f.size(), 1301u);
  EXPECT_EQ(Contents(f), [] { Bytes b(1301); b[0] = 9; return b; }());
  ShortFile w;
  w.writeBudget = 700;
  EXPECT_FALSE(w.WriteZeros(1300));
  EXPECT_EQ(w.size(), 700u);
}

TEST(IFileGaps, SmallCases) {
  CMemFile f = FileOf(std::string("abcde"));
  EXPECT_TRUE(f.Insert(0, 3));
  EXPECT_EQ(Contents(f), Bytes({'a', 'b', 'c', 'a', 'b', 'c', 'd', 'e'}));
  CMemFile g = FileOf(std::string("abcde"));
  EXPECT_TRUE(g.Remove(1, 2));
  EXPECT_EQ(Contents(g), Bytes({'a', 'd', 'e'}));
  EXPECT_TRUE(g.Insert(3, 10));  // at the end: nothing moves, nothing grows
  EXPECT_TRUE(g.Insert(9, 10));
  EXPECT_EQ(g.size(), 3u);
  EXPECT_TRUE(g.Remove(2, 100));  // through the end
  EXPECT_EQ(Contents(g), Bytes({'a', 'd'}));
  EXPECT_TRUE(g.Remove(7, 1));  // beyond the end: nothing removed, nothing grown
  EXPECT_EQ(g.size(), 2u);
  EXPECT_FALSE(g.Insert(-1, 1));
  EXPECT_FALSE(g.Remove(-1, 1));
}

TEST(IFileGaps, AcrossChunkBoundaries) {
  // 1.2 MB: three transfer chunks of 512 KiB.
  Bytes original(1200000);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  for (uint64_t count : {1ull, 700001ull}) {
    SCOPED_TRACE(count);
    CMemFile f = FileOf(original);
    const int64_t at = 1000;
    ASSERT_TRUE(f.Insert(at, count));
    ASSERT_EQ(f.size(), original.size() + count);
    EXPECT_TRUE(std::equal(original.begin() + at, original.end(), f.data() + at + count));
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + at, f.data()));
    ASSERT_TRUE(f.Remove(at, count));
    EXPECT_EQ(Contents(f), original);
  }
  // Short transfers part way: false.
  ShortFile w;
  w.Write(original.data(), static_cast<uint32_t>(original.size()));
  w.writeBudget = 600000;
  EXPECT_FALSE(w.Insert(10, 5));
  w.writeBudget = std::numeric_limits<int64_t>::max();
  w.readBudget = 600000;
  EXPECT_FALSE(w.Remove(10, 5));
  w.readBudget = 100;
  EXPECT_FALSE(w.Insert(10, 5));
}

namespace {

// Adds the entries to a zip written by minizip through the stream table into f.
bool WriteZip(CMemFile& f, const std::vector<std::pair<std::string, std::string>>& entries) {
  zlib_filefunc64_def table;
  tqa::FillZipFileFunctions(&table, &f, false);
  zipFile zip = zipOpen2_64("archive.zip", APPEND_STATUS_CREATE, nullptr, &table);
  if (!zip) return false;
  bool ok = true;
  for (const auto& [name, text] : entries) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string ReadEntry(unzFile unz, const std::string& name) {
  if (unzLocateFile(unz, name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(unz) != UNZ_OK) return "<missing>";
  std::string out;
  char buffer[4096];
  int n;
  while ((n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  unzCloseCurrentFile(unz);
  return out;
}

}  // namespace

TEST(IFileZip, MinizipWritesAnArchiveThatUnzipAndPythonAccept) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "row " + std::to_string(i) + "\n";
  CMemFile f;
  ASSERT_TRUE(WriteZip(f, {{"gain.txt", "1.25\n"}, {"dir/offset.bin", big}}));
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("a.zip"), Contents(f));
  std::string out;
  EXPECT_EQ(tqatest::Run("unzip -t " + tqatest::ShellQuote(dir.file("a.zip")), &out), 0) << out;
  const std::string py = tqatest::Python(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(z.read('gain.txt').decode(), len(z.read('dir/offset.bin')), sorted(z.namelist()))\n",
      {dir.file("a.zip")});
  EXPECT_EQ(py, "1.25\n " + std::to_string(big.size()) + " ['dir/offset.bin', 'gain.txt']\n");

  // And read it back through the same table, from a copy owned by the archive.
  auto* copy = new CMemFile(f);
  zlib_filefunc64_def table;
  tqa::FillZipFileFunctions(&table, copy, true);
  unzFile unz = unzOpen2_64("archive.zip", &table);
  ASSERT_NE(unz, nullptr);
  EXPECT_EQ(ReadEntry(unz, "dir/offset.bin"), big);
  EXPECT_EQ(unzClose(unz), UNZ_OK);  // destroys the copy (the sanitizer would see a leak)
}

TEST(IFileZip, ReadsAnArchiveMadeByZip) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("one.txt"), std::string("first entry\n"));
  std::string two;
  for (int i = 0; i < 5000; ++i) two += std::to_string(i * i) + ",";
  tqatest::WriteFile(dir.file("two.csv"), two);
  ASSERT_EQ(tqatest::Run("cd " + tqatest::ShellQuote(dir.path()) + " && zip -q -9 pack.zip one.txt two.csv"), 0);
  const Bytes bytes = tqatest::ReadFile(dir.file("pack.zip"));
  CMemFile f = FileOf(bytes);
  zlib_filefunc64_def table;
  tqa::FillZipFileFunctions(&table, &f, false);
  unzFile unz = unzOpen2_64("pack.zip", &table);
  ASSERT_NE(unz, nullptr);
  unz_global_info64 info;
  ASSERT_EQ(unzGetGlobalInfo64(unz, &info), UNZ_OK);
  EXPECT_EQ(info.number_entry, 2u);
  EXPECT_EQ(ReadEntry(unz, "one.txt"), "first entry\n");
  EXPECT_EQ(ReadEntry(unz, "two.csv"), two);
  EXPECT_EQ(unzClose(unz), UNZ_OK);
  EXPECT_EQ(f.size(), bytes.size());  // not owned: still here
  // An unknown origin is refused without moving.
  f.SetPosition(5);
  EXPECT_EQ(table.zseek64_file(table.opaque, &f, 0, 7), -1);
  EXPECT_EQ(f.GetPosition(), 5);
}
