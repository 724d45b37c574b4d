// Correction table files: files of both header sizes built with Python's struct load and
// save back byte for byte, ours parse in Python with the fields the writers promise,
// the substitution search against a brute-force Python model (tests/peers/badpixels.py),
// the table functions' size rules, hostile headers and cut streams, failed writes, and
// the object's life (new, copy, move, destroy).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "refusal_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/strings.h"

#include <fmt/format.h>

namespace {

using tqa::CNormFile;
using tqatest::Bytes;

// Checks CNormFile, which holds one gain, offset or bad-pixel table, against Python peers that
// write and parse the same files on their own. A peer writes a file and prints its description;
// the test loads the file, puts the object into the same words with Describe, and compares both
// that text and the bytes saved back. In the other direction the library writes and the peer
// reads. Substitution indexes go through ModelSubstitutions, which runs a second implementation
// over the same masks. The remaining tests feed in damaged streams and streams with a write
// budget, and follow one object through copies, moves and Destroy.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Puts single blanks between the values, as the peers print them, so that a whole table compares
// as one string. With n of 0 the loop never reads v, so a null pointer is fine then. Flags of type
// uint8_t come out as numbers, because fmt treats unsigned char as an integer.
template <class T>
std::string Join(const T* v, uint64_t n) {
  std::string s;
  for (uint64_t i = 0; i < n; ++i) s += fmt::format("{}{}", i ? " " : "", v[i]);
  return s;
}

// The peer's description of a loaded object (tests/peers/normfile_struct.py).
std::string Describe(const CNormFile& t) {
  const CNormFile::SFileHeader& h = t.header();
  std::vector<std::string> lines = {fmt::format("version {}", h.version), fmt::format("type {}", h.type),
                                    fmt::format("size {} {}", h.xPixels, h.yPixels),
                                    fmt::format("subframe {}", h.subframe), "time " + h.timeText()};
  // Files below version 2 end their header after the time, so these fields have nothing in the
  // file to be compared with.
  if (h.version >= 2) {
    lines.push_back(fmt::format("calType {}", h.calType));
    lines.push_back(fmt::format("flags {} {}", h.flags[0], h.flags[1]));
    lines.push_back(fmt::format("numAvg {}", h.numAvg));
    // The tolerance is printed as its raw bytes in memory order, so no decimal rounding can hide a
    // difference: 0.5f is 0x3f000000 and appears as 0000003f.
    lines.push_back("bpTol " + tqatest::Hex(&h.bpTol, 4));
    lines.push_back("texts " + tqatest::Hex(h.texts[0], 128) + " " + tqatest::Hex(h.texts[1], 128) + " " +
                    tqatest::Hex(h.texts[2], 128));
  }
  const uint64_t n = uint64_t{t.xPixels()} * t.yPixels();
  // The getters return null for a table of another kind, and that picks the branch. Gains are
  // printed as bit patterns, which tells apart floats that would look the same in short decimal
  // form; 1.0f gives 3f800000.
  if (t.GetGains()) {
    std::string table = "table ";
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &t.GetGains()[i], 4);
      table += fmt::format("{}{:08x}", i ? " " : "", bits);
    }
    lines.push_back(table);
  } else if (t.GetOffsets()) {
    lines.push_back("table " + Join(t.GetOffsets(), n));
  } else {
    lines.push_back("table " + Join(t.GetBadPixels().flags, n));
    // A version-1 file stores flags alone, so the computed substitutions are left out of the
    // description here and checked separately by the caller.
    if (h.version >= 2) lines.push_back("subs " + Join(t.GetBadPixels().substitutions, n));
  }
  // The peer's line for bytes left after the table. Describe has no such count, so it states the 0
  // that a file of exact length must give.
  lines.push_back("rest 0");
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  // The peer strips trailing blanks of an empty table line the same way.
  return out;
}

// Has the peer write a table file from the given seed and returns the description it prints, which
// is the expected value for Describe. With badsubs the stored substitutions include an index
// outside the image.
std::string PeerWrite(const std::string& path, int version, int type, int w, int h, int subframe, int seed,
                      bool badsubs = false) {
  std::vector<std::string> args = {"write",
                                   path,
                                   std::to_string(version),
                                   std::to_string(type),
                                   std::to_string(w),
                                   std::to_string(h),
                                   std::to_string(subframe),
                                   std::to_string(seed)};
  if (badsubs) args.push_back("badsubs");
  return Trimmed(tqatest::Peer("normfile_struct.py", args));
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function returning void. A failed save
// is reported, and the caller then compares whatever bytes were written.
Bytes SavedBytes(CNormFile& t) {
  tqa::CMemFile f;
  EXPECT_TRUE(t.Save(&f));
  return tqatest::Contents(f);
}

// The model's substitutions for each mask.
std::vector<std::string> ModelSubstitutions(const std::vector<std::tuple<int, int, Bytes>>& masks) {
  tqatest::TempDir dir;
  std::string input;
  // One line per mask, so that a single peer run answers for the whole list; line k of the output
  // belongs to mask k.
  for (const auto& [w, h, flags] : masks)
    input += fmt::format("{} {} {}\n", w, h, tqatest::Hex(flags.data(), flags.size()));
  tqatest::WriteFile(dir.file("masks.txt"), input);
  std::istringstream out(tqatest::Peer("badpixels.py", {dir.file("masks.txt")}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

TEST(NormFilePeer, StructFilesOfBothHeaderSizesLoadAndSaveBackUnchanged) {
  tqatest::TempDir dir;
  struct Case {
    int version, type, w, h;
  };
  // Version 3 is here to show that versions from 2 upward share the long header, and the 0 x 3
  // image to show that an empty table still loads and saves.
  const Case cases[] = {{1, 0, 3, 2}, {1, 1, 5, 4}, {1, 2, 4, 3}, {2, 0, 3, 2}, {2, 1, 5, 4},
                        {2, 2, 4, 3}, {2, 0, 1, 1}, {2, 2, 0, 3}, {3, 1, 2, 2}};
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("version {} type {} {} x {}", c.version, c.type, c.w, c.h));
    const std::string path = dir.file("t.tbl");
    // The subframe and the seed change from case to case, so values left over from an earlier file
    // at the same path would not match.
    const std::string expected = PeerWrite(path, c.version, c.type, c.w, c.h, 40 + seed, seed);
    ++seed;
    CNormFile t;
    ASSERT_TRUE(t.Load(tqa::fileSystem(), tqa::towide(path)));
    EXPECT_EQ(t.GetType(), c.type);
    EXPECT_EQ(t.version(), c.version);
    // Below version 2 a bad-pixel file has no substitutions: they are computed.
    if (c.version < 2 && c.type == 2) {
      const Bytes flags(t.GetBadPixels().flags, t.GetBadPixels().flags + c.w * c.h);
      EXPECT_EQ(Join(t.GetBadPixels().substitutions, c.w * c.h), ModelSubstitutions({{c.w, c.h, flags}})[0]);
    }
    EXPECT_EQ(Describe(t), expected);
    EXPECT_EQ(SavedBytes(t), tqatest::ReadFile(path)) << "Save writes the header of the object's version";
    const uint64_t header = c.version >= 2 ? CNormFile::kHeaderBytes : CNormFile::kHeaderBytesV1;
    // Bytes per pixel: 4 for a float gain, 2 for a short offset, 1 for a flag, and 5 for a flag
    // with its 4-byte substitution. A version-2 bad-pixel file of 4 x 3 thus has 419 + 12 * 5 =
    // 479 bytes, the version-1 file 26 + 12 = 38.
    const uint64_t perPixel = c.type == 0 ? 4 : c.type == 1 ? 2 : c.version >= 2 ? 5 : 1;
    EXPECT_EQ(SavedBytes(t).size(), header + uint64_t(c.w) * c.h * perPixel);
  }
}

TEST(NormFilePeer, StoredSubstitutionsOutsideTheImageAreRecomputed) {
  tqatest::TempDir dir;
  const std::string path = dir.file("bad.kbp");
  // A 7 x 5 image has 35 pixels with indexes 0 to 34, so the stored 35 is the first value out of
  // range.
  const std::string described = PeerWrite(path, 2, 2, 7, 5, 0, 9, true);
  CNormFile t;
  ASSERT_TRUE(t.Load(tqa::fileSystem(), tqa::towide(path)));
  const auto [flags, subs] = t.GetBadPixels();
  // The complete table is compared with the model, because one bad index makes the loader
  // recompute the whole table and not just that entry.
  EXPECT_EQ(Join(subs, 35), ModelSubstitutions({{7, 5, Bytes(flags, flags + 35)}})[0]);
  EXPECT_NE(described.find(" 35"), std::string::npos) << "the fixture stores index 35";

  // The static reader recomputes them too.
  Bytes f(35), before(35 * 4, 0xAB);
  std::vector<uint32_t> s(35);
  tqa::CMemFile file = tqatest::FileOf(tqatest::ReadFile(path));
  ASSERT_TRUE(CNormFile::LoadBadPixelTable(&file, 7, 5, f.data(), s.data()));
  EXPECT_EQ(Join(s.data(), 35), Join(subs, 35));
}

TEST(NormFilePeer, OurTablesParseInPythonWithTheWrittenFields) {
  tqatest::TempDir dir;
  // 2001-02-03 04:05:06.789 UTC; the peer turns it into local time as the C library does.
  const int64_t when = 126257307067890000;
  // Holds the clock still for the whole test, so that each file written below carries the same
  // time text and can be compared as a string.
  const tqa::CScopedClockOverride clock(when);
  const std::string time = Trimmed(tqatest::Peer("normfile_struct.py", {"timetext", std::to_string(when)}));
  ASSERT_EQ(time.size(), 17u);
  // 256 hex digits stand for the 128 zero bytes of one text field.
  const std::string zeros(256, '0');
  // The doubled braces survive this first formatting as a single pair, which takes the table type
  // later. The other values are what the static writers fill in by themselves: calType 3, both
  // flags 1, numAvg 10 and a tolerance of 0.5.
  const std::string v2 = fmt::format(
      "version 2\ntype {{}}\nsize 2 2\nsubframe 6\ntime {}\ncalType 3\nflags 1 1\nnumAvg 10\nbpTol 0000003f\n"
      "texts {} {} {}\n",
      time, zeros, zeros, zeros);

  const float gains[4] = {1.0f, -0.5f, 2.25f, 3e-9f};
  // Both ends of the 16-bit range, with -1 and 0 between them, would show a lost sign or a wrong
  // width.
  const short offsets[4] = {-32768, -1, 0, 32767};
  const uint8_t flags[4] = {0, 1, 2, 1};
  const uint32_t subs[4] = {0, 0, 2, 3};
  struct Case {
    int type;
    size_t size;
    std::string table;
  };
  // The expected size is the 419-byte header plus four elements: 16 bytes of floats, 8 of shorts,
  // or 4 flags followed by 16 bytes of substitutions.
  const Case cases[] = {{0, 419 + 16, "table 3f800000 bf000000 40100000 314e288f"},
                        {1, 419 + 8, "table -32768 -1 0 32767"},
                        {2, 419 + 4 + 16, "table 0 1 2 1\nsubs 0 0 2 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string path = dir.file("ours.tbl");
    const std::wstring wpath = tqa::towide(path);
    bool ok = false;
    if (c.type == 0) ok = CNormFile::SaveGainTable(tqa::fileSystem(), wpath, 2, 2, 6, gains);
    if (c.type == 1) ok = CNormFile::SaveOffsetTable(tqa::fileSystem(), wpath, 2, 2, 6, offsets);
    if (c.type == 2) ok = CNormFile::SaveBadPixelTable(tqa::fileSystem(), wpath, 2, 2, 6, flags, subs);
    ASSERT_TRUE(ok);
    EXPECT_EQ(tqatest::ReadFile(path).size(), c.size);
    // The format string is built at run time, so fmt needs runtime() to accept it without its
    // compile-time check.
    const std::string expected = fmt::format(fmt::runtime(v2), c.type) + c.table + "\nrest 0";
    EXPECT_EQ(Trimmed(tqatest::Peer("normfile_struct.py", {"read", path})), expected);

    // New and Save: the same layout, with the object's own settings.
    CNormFile t;
    ASSERT_TRUE(t.New(static_cast<uint8_t>(c.type), 2, 2, 6, 9, 77, 0.25f));
    ASSERT_TRUE(t.Save(tqa::fileSystem(), wpath));
    // Only the three settings given to New and the table differ from the expected text above. Each
    // replaced piece has the length of its successor, and 0.25f is 0x3e800000, hence 0000803e.
    std::string fresh = expected;
    fresh.replace(fresh.find("calType 3"), 9, "calType 9");
    fresh.replace(fresh.find("numAvg 10"), 9, "numAvg 77");
    fresh.replace(fresh.find("bpTol 0000003f"), 14, "bpTol 0000803e");
    // The contents of a fresh object change nothing in an image: gains of 1, offsets of 0, no
    // flags, and each pixel as its own substitute.
    const std::string table = c.type == 0   ? "table 3f800000 3f800000 3f800000 3f800000"
                              : c.type == 1 ? "table 0 0 0 0"
                                            : "table 0 0 0 0\nsubs 0 1 2 3";
    // Replaces as many characters as the old table text has, so the closing rest line stays in
    // place.
    fresh.replace(fresh.find("table"), c.table.size(), table);
    EXPECT_EQ(Trimmed(tqatest::Peer("normfile_struct.py", {"read", path})), fresh);
  }
}

TEST(NormFile, SubstitutionsMatchABruteForceModelOnRandomMasks) {
  // The fixed seed repeats the same masks on each run, so a mismatch can be reproduced from the
  // mask number in the trace.
  std::mt19937 rng(104);
  std::vector<std::tuple<int, int, Bytes>> masks;
  // The rules' own examples (3 x 3): the centre alone, the centre and the pixel above, all
  // but the bottom-right corner.
  masks.push_back({3, 3, Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0}});
  masks.push_back({3, 3, Bytes{0, 1, 0, 0, 1, 0, 0, 0, 0}});
  masks.push_back({3, 3, Bytes{1, 1, 1, 1, 1, 1, 1, 1, 0}});
  // Thin and tiny images, sparse to nearly full masks, other flag values, and a large
  // cluster whose centre reaches rings past 20.
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {16, 9}, {33, 21}, {47, 45}, {60, 3}};
  for (const auto& s : sizes)
    for (const double density : {0.05, 0.4, 0.8, 0.97}) {
      Bytes flags(s[0] * s[1]);
      std::bernoulli_distribution bad(density);
      // A pixel not drawn as bad gets, one time in eight, a value from 2 to 201, and otherwise 0.
      // The upper bound 2 + 199 still fits in a uint8_t.
      for (auto& f : flags) f = bad(rng) ? 1 : (rng() % 8 == 0 ? 2 + rng() % 200 : 0);
      masks.push_back({s[0], s[1], flags});
    }
  // The flagged square covers columns and rows 3 to 57. Its centre at 30 is 28 steps from the
  // nearest unflagged column on either side, 2 and 58, so the search has to go that far.
  Bytes cluster(61 * 61, 0);
  for (int y = 3; y < 58; ++y)
    for (int x = 3; x < 58; ++x) cluster[y * 61 + x] = 1;
  masks.push_back({61, 61, cluster});

  const std::vector<std::string> model = ModelSubstitutions(masks);
  // The loop below indexes the model by mask number, so a missing output line has to stop the test
  // here.
  ASSERT_EQ(model.size(), masks.size());
  // These three fix the model itself to answers worked out by hand, so that the comparison below
  // does not rest on the peer alone. In the first the centre, index 4, takes pixel 1 above it.
  EXPECT_EQ(model[0], "0 1 2 3 1 5 6 7 8");
  EXPECT_EQ(model[1].substr(0, 10), "0 0 2 3 3 ");
  // Pixel 8 is the one unflagged pixel. Its neighbours 4, 5 and 7 take it, while 0, 1, 2, 3 and 6,
  // two steps away, keep their own index.
  EXPECT_EQ(model[2], "0 1 2 3 8 8 6 8 8");
  for (size_t k = 0; k < masks.size(); ++k) {
    auto [w, h, flags] = masks[k];
    SCOPED_TRACE(fmt::format("mask {} ({} x {})", k, w, h));
    // The fill value lies far beyond the largest image here, 61 x 61, so an element the function
    // leaves unwritten cannot pass as an index.
    std::vector<uint32_t> subs(flags.size(), 0xDEADBEEF);
    CNormFile::SetupBPSubs(flags.data(), subs.data(), static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    EXPECT_EQ(Join(subs.data(), subs.size()), model[k]);

    // The member form over the object's own flags.
    CNormFile t;
    ASSERT_TRUE(t.New(2, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 3, 10, 0.5f));
    // Writing flags through the pointer does not touch the substitutions, which New set to each
    // pixel's own index. SetupBPSubs has to run after the flags are in place.
    std::memcpy(t.GetBadPixels().flags, flags.data(), flags.size());
    ASSERT_TRUE(t.SetupBPSubs());
    EXPECT_EQ(Join(t.GetBadPixels().substitutions, subs.size()), model[k]);
  }
  CNormFile gains;
  ASSERT_TRUE(gains.New(0, 2, 2, 0, 3, 10, 0.5f));
  // A gain table has no flags to search, so the member form reports false.
  EXPECT_FALSE(gains.SetupBPSubs());
}

// A version-2 gain table of 4 x 6 whose element k is k, as SaveGainTable writes it.
Bytes GainFile4x6() {
  float gains[24];
  for (int k = 0; k < 24; ++k) gains[k] = static_cast<float>(k);
  tqa::CMemFile f;
  EXPECT_TRUE(CNormFile::SaveGainTable(&f, 4, 6, 0, gains));
  return tqatest::Contents(f);
}

TEST(NormFile, TableFunctionsTakeTheCallersWidthAndAtMostTheFilesHeight) {
  const Bytes gainFile = GainFile4x6();
  struct Case {
    uint16_t w, h;
    bool ok;
  };
  // The width has to equal the file's 4 exactly, because another width would shift the rows. The
  // height may be anything up to 6, including 0.
  for (const Case& c : {Case{4, 6, true}, Case{4, 5, true}, Case{4, 0, true}, Case{4, 7, false}, Case{5, 6, false},
                        Case{3, 6, false}}) {
    SCOPED_TRACE(fmt::format("{} x {}", c.w, c.h));
    // The buffer holds more than the largest request, 5 x 6 = 30, and -1 is no value of the file,
    // so writes past w * h show up, and so do writes made by a refused load.
    std::vector<float> got(40, -1.0f);
    tqa::CMemFile f = tqatest::FileOf(gainFile);
    EXPECT_EQ(CNormFile::LoadGainTable(&f, c.w, c.h, got.data()), c.ok);
    for (int k = 0; k < 40; ++k)
      EXPECT_EQ(got[k], c.ok && k < c.w * c.h ? static_cast<float>(k) : -1.0f) << "element " << k;
  }
  // Another kind of table, and a table cut short.
  short offsets[24];
  tqa::CMemFile f = tqatest::FileOf(gainFile);
  EXPECT_FALSE(CNormFile::LoadOffsetTable(&f, 4, 6, offsets));
  // One byte less leaves 95 of the 96 table bytes. Six rows no longer fit, but five rows need just
  // 80 bytes.
  Bytes cut(gainFile.begin(), gainFile.end() - 1);
  std::vector<float> got(24);
  tqa::CMemFile g = tqatest::FileOf(cut);
  EXPECT_FALSE(CNormFile::LoadGainTable(&g, 4, 6, got.data()));
  tqa::CMemFile g5 = tqatest::FileOf(cut);
  EXPECT_TRUE(CNormFile::LoadGainTable(&g5, 4, 5, got.data())) << "the last row is not read";

  // Offsets through a path.
  tqatest::TempDir dir;
  const std::wstring path = tqa::towide(dir.file("o.kqo"));
  short stored[6] = {1, -2, 3, -4, 5, -6};
  ASSERT_TRUE(CNormFile::SaveOffsetTable(tqa::fileSystem(), path, 3, 2, 1, stored));
  short back[6] = {};
  ASSERT_TRUE(CNormFile::LoadOffsetTable(tqa::fileSystem(), path, 3, 2, back));
  EXPECT_EQ(Join(back, 6), "1 -2 3 -4 5 -6");
  EXPECT_FALSE(CNormFile::LoadOffsetTable(tqa::fileSystem(), path + L".missing", 3, 2, back));
}

TEST(NormFile, BadPixelTablesReadTheRowsAskedForAndSkipTheRest) {
  // 4 x 6: flag k % 3 == 1, substitutions naming pixels of the first five rows only.
  uint8_t flags[24];
  uint32_t subs[24];
  for (uint32_t k = 0; k < 24; ++k) {
    flags[k] = k % 3 == 1 ? 1 : 0;
    // The indexes stay below 20, so they are valid for five rows of 4. For three rows, 12 pixels,
    // they are not: k = 2 gives 14.
    subs[k] = (k * 7) % 20;
  }
  tqa::CMemFile f;
  ASSERT_TRUE(CNormFile::SaveBadPixelTable(&f, 4, 6, 0, flags, subs));
  const Bytes file = tqatest::Contents(f);
  uint8_t gotFlags[20];
  uint32_t gotSubs[20];
  tqa::CMemFile a = tqatest::FileOf(file);
  // The file holds 24 flags before the substitutions. The reader takes 20 and must step over the
  // other 4, or the first index would be read from flag bytes.
  ASSERT_TRUE(CNormFile::LoadBadPixelTable(&a, 4, 5, gotFlags, gotSubs));
  EXPECT_EQ(Join(gotFlags, 20), Join(flags, 20));
  EXPECT_EQ(Join(gotSubs, 20), Join(subs, 20)) << "the first 20 stored indexes, kept as they are valid";

  // Asked for fewer rows where a stored index names a row not read: all recomputed.
  tqa::CMemFile b = tqatest::FileOf(file);
  uint8_t f3[12];
  uint32_t s3[12];
  ASSERT_TRUE(CNormFile::LoadBadPixelTable(&b, 4, 3, f3, s3));
  std::vector<uint32_t> expected(12);
  CNormFile::SetupBPSubs(f3, expected.data(), 4, 3);
  EXPECT_EQ(Join(s3, 12), Join(expected.data(), 12));

  // Substitutions cut short, a version-1 file (flags only, substitutions computed).
  uint8_t f24[24];
  uint32_t s24[24];
  // Removes 17 bytes, which leaves 79 bytes of substitutions where 96 are needed.
  Bytes cut(file.begin(), file.end() - 4 * 4 - 1);
  tqa::CMemFile c = tqatest::FileOf(cut);
  EXPECT_FALSE(CNormFile::LoadBadPixelTable(&c, 4, 6, f24, s24));
  // Builds a version-1 file from the first 26 bytes of the long header, with the version byte
  // changed and the bare flags after it.
  Bytes v1(file.begin(), file.begin() + 26);
  v1[0] = 1;
  v1.insert(v1.end(), flags, flags + 24);
  tqa::CMemFile d = tqatest::FileOf(v1);
  ASSERT_TRUE(CNormFile::LoadBadPixelTable(&d, 4, 6, f24, s24));
  std::vector<uint32_t> model(24);
  CNormFile::SetupBPSubs(flags, model.data(), 4, 6);
  EXPECT_EQ(Join(s24, 24), Join(model.data(), 24));

  // An empty table needs no buffers, in either version.
  for (const uint8_t version : {1, 2}) {
    tqa::CMemFile e;
    ASSERT_TRUE(CNormFile::SaveBadPixelTable(&e, 0, 5, 0, nullptr, nullptr));
    // The version is the first byte of the file, so changing it here tries the version-1 path on
    // the same empty table.
    e.data()[0] = version;
    e.SeekToBegin();
    EXPECT_TRUE(CNormFile::LoadBadPixelTable(&e, 0, 5, nullptr, nullptr)) << int{version};
  }
}

TEST(NormFile, HostileHeadersAndCutStreamsFailWithoutATable) {
  const Bytes good = GainFile4x6();
  // Builds a header without a table: the version and type bytes, then width and height with the
  // low byte first. The remaining bytes are zero.
  auto header = [](uint8_t version, uint8_t type, uint16_t w, uint16_t h) {
    Bytes b(version >= 2 ? 419 : 26, 0);
    b[0] = version, b[1] = type;
    b[2] = static_cast<uint8_t>(w), b[3] = static_cast<uint8_t>(w >> 8);
    b[4] = static_cast<uint8_t>(h), b[5] = static_cast<uint8_t>(h >> 8);
    return b;
  };
  struct Case {
    std::string what;
    Bytes bytes;
    std::string line;
  };
  // A gain table of 65535 x 65535 needs 17179344900 bytes, more than 32 bits can count, so the
  // size check has to work in 64 bits.
  std::vector<Case> cases = {
      {"type 3", header(2, 3, 1, 1), "CNormFile::Load: unknown table type 3"},
      {"type 200", header(1, 200, 1, 1), "CNormFile::Load: unknown table type 200"},
      {"huge gain table", header(2, 0, 65535, 65535),
       "CNormFile::Load: the gain table of 65535 x 65535 is larger than the file"},
      {"huge bad-pixel table", header(1, 2, 65535, 65535),
       "CNormFile::Load: the bad-pixel flag table of 65535 x 65535 is larger than the file"},
      {"empty", Bytes{}, "CNormFile::Load: the header is cut short"},
  };
  // Flags there, substitutions missing.
  Bytes flagsOnly = header(2, 2, 2, 2);
  flagsOnly.insert(flagsOnly.end(), 4, 0);
  cases.push_back(
      {"substitutions missing", flagsOnly, "CNormFile::Load: the substitution table of 2 x 2 is larger than the file"});
  // The cuts lie next to the limits: 26 bytes would be a whole version-1 header, but the version
  // byte says 2, and 418 is one byte short of the long header.
  for (const size_t cut : {1, 25, 26, 418})
    cases.push_back(
        {"header cut", Bytes(good.begin(), good.begin() + cut), "CNormFile::Load: the header is cut short"});
  cases.push_back({"table cut", Bytes(good.begin(), good.end() - 1),
                   "CNormFile::Load: the gain table of 4 x 6 is larger than the file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNormFile t;
    // The object holds an offset table before the load, so the checks below also show that a
    // failed load drops the old table.
    ASSERT_TRUE(t.New(1, 2, 2, 0, 3, 10, 0.5f));
    tqa::CMemFile f = tqatest::FileOf(c.bytes);
    tqatest::LogCapture log;
    EXPECT_FALSE(t.Load(&f));
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), refusalcheck::Lines{c.line});
    EXPECT_EQ(t.GetType(), CNormFile::NoTable);
    EXPECT_EQ(t.GetOffsets(), nullptr);
  }

  // A stream that hides its size: a whole table loads, one cut anywhere in the table
  // fails as a short read.
  for (size_t keep : {good.size(), good.size() - 1, size_t{419 + 3}}) {
    SCOPED_TRACE(keep);
    tqatest::ShortFile f;
    tqatest::Fill(f, Bytes(good.begin(), good.begin() + keep));
    f.hideSize = true;
    CNormFile t;
    tqatest::LogCapture log;
    EXPECT_EQ(t.Load(&f), keep == good.size());
    if (keep != good.size())
      EXPECT_EQ(refusalcheck::LoggedLines(log.Take()),
                refusalcheck::Lines{"CNormFile::Load: the gain table of 4 x 6 is cut short"});
    else
      EXPECT_EQ(t.GetGains()[23], 23.0f);
  }
}

TEST(NormFile, WritersReportEveryShortWrite) {
  CNormFile t;
  ASSERT_TRUE(t.New(2, 3, 2, 0, 3, 10, 0.5f));
  const size_t full = SavedBytes(t).size();
  ASSERT_EQ(full, 419u + 6 + 24);
  const float gains[6] = {};
  const short offsets[6] = {};
  const uint8_t flags[6] = {};
  const uint32_t subs[6] = {};
  // Budgets at the borders of the parts: around the first 26 bytes, around the 419-byte header,
  // after the flags (425), and one byte short of the full 449.
  for (size_t budget : {size_t{0}, size_t{1}, size_t{25}, size_t{26}, size_t{418}, size_t{419}, full - 24, full - 1}) {
    SCOPED_TRACE(budget);
    tqatest::ShortFile a(budget), b(budget), c(budget), d(budget);
    EXPECT_FALSE(t.Save(&a));
    EXPECT_FALSE(CNormFile::SaveBadPixelTable(&b, 3, 2, 0, flags, subs));
    // Gain and offset files of 3 x 2 are shorter, 443 and 431 bytes, so the budget of 448 is
    // enough for them although the bad-pixel file fails.
    EXPECT_EQ(CNormFile::SaveGainTable(&c, 3, 2, 0, gains), budget >= 419 + 24);
    EXPECT_EQ(CNormFile::SaveOffsetTable(&d, 3, 2, 0, offsets), budget >= 419 + 12);
  }
  // With a budget of exactly the file's size the save succeeds, so the failures above come from
  // the missing bytes and not from the stream.
  tqatest::ShortFile exact(full);
  EXPECT_TRUE(t.Save(&exact));
}

TEST(NormFile, LifeOfAnObject) {
  CNormFile empty;
  EXPECT_EQ(empty.GetType(), CNormFile::NoTable);
  tqa::CMemFile sink;
  EXPECT_FALSE(empty.Save(&sink));
  EXPECT_EQ(sink.size(), 0u);
  tqatest::TempDir dir;
  EXPECT_FALSE(empty.Save(tqa::fileSystem(), tqa::towide(dir.file("none.kqg"))));
  EXPECT_FALSE(tqatest::Exists(dir.file("none.kqg"))) << "nothing is created for an empty object";

  CNormFile t;
  // An unknown type is refused and the object stays without a table.
  EXPECT_FALSE(t.New(5, 2, 2, 0, 3, 10, 0.5f));
  EXPECT_EQ(t.GetType(), CNormFile::NoTable);
  ASSERT_TRUE(t.New(0, 3, 1, 7, 4, 12, 0.75f));
  EXPECT_EQ(t.GetOffsets(), nullptr);
  EXPECT_EQ(t.GetBadPixels().flags, nullptr);
  EXPECT_EQ(t.subframe(), 7);
  EXPECT_EQ(t.calType(), 4);
  EXPECT_EQ(t.numAvg(), 12);
  EXPECT_EQ(t.bpTol(), 0.75f);
  EXPECT_EQ(Join(t.GetGains(), 3), "1 1 1");

  // A copy owns its table; a move leaves the source empty.
  CNormFile copy(t);
  // Changing the copy must leave t at 1, which would fail if the two shared one table.
  copy.GetGains()[0] = 5.0f;
  EXPECT_EQ(t.GetGains()[0], 1.0f);
  CNormFile moved(std::move(copy));
  EXPECT_EQ(moved.GetGains()[0], 5.0f);
  EXPECT_EQ(copy.GetType(), CNormFile::NoTable);  // NOLINT(bugprone-use-after-move)
  t = moved;
  EXPECT_EQ(t.GetGains()[0], 5.0f);

  t.Destroy();
  EXPECT_EQ(t.GetType(), CNormFile::NoTable);
  EXPECT_EQ(t.GetGains(), nullptr);
  EXPECT_FALSE(t.Save(&sink));
  EXPECT_FALSE(t.Load(tqa::fileSystem(), tqa::towide(dir.file("missing.kqg"))));

  // A file's time need not end in a NUL: the text stops after 18 characters.
  tqa::CMemFile f;
  ASSERT_TRUE(moved.Save(&f));
  // The time text takes bytes 8 to 25 of the header. Filling them with x removes any terminator,
  // so timeText has to stop at the field's end and not run into the next field.
  std::memset(f.data() + 8, 'x', 18);
  f.SeekToBegin();
  ASSERT_TRUE(t.Load(&f));
  EXPECT_EQ(t.header().timeText(), std::string(18, 'x'));
}

}  // namespace
