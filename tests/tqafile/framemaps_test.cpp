// The formats' per-frame maps: the window moves of an 8-byte map step by step, the
// persistent mode of a map bound to a side file (opened, grown, cleared, rebound), a map
// beyond 4 GiB, a side file that cannot be opened for writing, and a randomised
// comparison with a vector over accesses, rebinding and clearing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/strings.h"
#include "tqa/filesystem.h"
#include "tqafile/framemaps.h"

namespace {

using tqa::file::SZRKPresetInfo;
using tqa::file::TRawPresetMap;
using tqa::file::TZRKPresetMap;
using tqatest::TempDir;

SZRKPresetInfo Entry(uint32_t i) { return SZRKPresetInfo{static_cast<uint8_t>(i % 8), i * 7 + 3}; }
bool Same(const SZRKPresetInfo& a, const SZRKPresetInfo& b) { return a.preset == b.preset && a.frame == b.frame; }

struct Window {
  uint32_t first, last, ringStart;
};
Window WindowOf(const tqa::CPersistedArrayBase& a) { return {a.GetWindowFirst(), a.GetWindowLast(), a.GetRingStart()}; }

TEST(FrameMaps, WindowMovesOfAnEightByteMap) {
  struct Step {
    uint32_t index;
    uint32_t count;
    Window window;
    int64_t fileSize;  // after the step
  };
  // From a fresh map (window 0 .. 65,535): up by a slide, inside, down without overlap.
  const Step slides[] = {
      {65536, 65537, {32769, 98304, 32769}, int64_t{32769} * 8},
      {40000, 65537, {32769, 98304, 32769}, int64_t{32769} * 8},
      {132768, 132769, {100000, 165535, 0}, int64_t{98305} * 8},
      {0, 132769, {0, 65535, 0}, int64_t{132769} * 8},
  };
  TZRKPresetMap a;
  EXPECT_EQ(a.GetWindowCount(), 65536u);
  for (const Step& s : slides) {
    a[s.index] = Entry(s.index);
    const Window w = WindowOf(a);
    EXPECT_EQ(a.GetCount(), s.count) << s.index;
    EXPECT_EQ(w.first, s.window.first) << s.index;
    EXPECT_EQ(w.last, s.window.last) << s.index;
    EXPECT_EQ(w.ringStart, s.window.ringStart) << s.index;
    EXPECT_EQ(a.GetFileSize(), s.fileSize) << s.index;
  }
  for (uint32_t i : {65536u, 40000u, 132768u, 0u}) EXPECT_TRUE(Same(a[i], Entry(i))) << i;

  // Element 65,536 of the first slide sits at buffer position 0: the map's bytes are its
  // buffer, so a neighbour one below it lies at the far end of the ring.
  TZRKPresetMap b;
  b[65536] = Entry(65536);
  b[98304] = Entry(98304);
  EXPECT_EQ(b.GetRingStart(), 32769u);
  EXPECT_EQ(&b[98304] - &b[65536], 32768) << "65,536 at position 0, 98,304 at 32,768";
  EXPECT_EQ(&b[65535] - &b[65536], 65535) << "65,535 at the end of the ring";

  TZRKPresetMap c;
  c[100000] = Entry(100000);
  EXPECT_EQ(c.GetCount(), 100001u);
  EXPECT_EQ(c.GetWindowFirst(), 67232u);
  EXPECT_EQ(c.GetWindowLast(), 132767u);
}

TEST(FrameMaps, ClearKeepsATemporaryFileAndTheWindow) {
  TZRKPresetMap a;
  a[0] = Entry(1);
  a[200000] = Entry(2);  // element 0 goes to the file
  a[0] = Entry(3);       // back in the window, newer than the file
  const int64_t size = a.GetFileSize();
  ASSERT_GT(size, 0);
  a.Clear();
  EXPECT_EQ(a.GetCount(), 0u);
  EXPECT_EQ(a.GetFileSize(), size) << "a temporary file is not cut";
  EXPECT_TRUE(Same(a[0], Entry(3))) << "element 0 was not read again";
  EXPECT_EQ(a.GetCount(), 1u);
  a[1] = Entry(4);
  a[70000] = Entry(5);
  EXPECT_TRUE(Same(a[0], Entry(3)));
  EXPECT_TRUE(Same(a[1], Entry(4)));
  EXPECT_TRUE(Same(a[70000], Entry(5)));
}

TEST(FrameMaps, PresetMapFileHoldsExactlyTheCount) {
  TempDir dir;
  const std::string path = dir.file("rec.psmap");
  tqatest::WriteFile(path, std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1});
  {
    TRawPresetMap map;
    ASSERT_TRUE(map.Open(tqa::fileSystem(), tqa::towide(path)));
    EXPECT_TRUE(map.GetTrimFile());
    EXPECT_EQ(map.GetCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(map[i], i % 8) << i;
    map[10] = 2;
    map[11] = 3;
  }
  EXPECT_EQ(tqatest::ReadFile(path), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3}));

  // Clear writes back and keeps the file; rebinding to a scratch file cuts it to the
  // count and lets it go, and the map goes on as a fresh one.
  TRawPresetMap map;
  ASSERT_TRUE(map.Open(tqa::fileSystem(), tqa::towide(path)));
  map[3] = 7;
  map.Clear();
  EXPECT_EQ(tqatest::ReadFile(path).size(), 12u);
  EXPECT_EQ(tqatest::ReadFile(path)[3], 7);
  map[0] = 5;
  map[1] = 6;
  ASSERT_TRUE(map.Open(nullptr, L""));
  EXPECT_EQ(tqatest::ReadFile(path), (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(map.GetCount(), 0u);
  map[600000] = 9;
  EXPECT_EQ(map[600000], 9);
  EXPECT_EQ(tqatest::ReadFile(path), (std::vector<uint8_t>{5, 6})) << "the side file is no longer bound";
}

TEST(FrameMaps, SideFileThatCannotBeWrittenLeavesAUsableMap) {
  TempDir dir;
  const std::string path = dir.file("ro.psmap");
  tqatest::WriteFile(path, std::vector<uint8_t>{1, 2, 3});
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TRawPresetMap map;
  map[4] = 1;
  EXPECT_FALSE(map.Open(tqa::fileSystem(), tqa::towide(path)));
  EXPECT_FALSE(map.GetTrimFile());
  EXPECT_EQ(map.GetCount(), 0u);
  for (uint32_t i = 0; i < 1200000; i += 1000) map[i] = static_cast<uint8_t>(i / 1000);
  for (uint32_t i = 0; i < 1200000; i += 1000) ASSERT_EQ(map[i], static_cast<uint8_t>(i / 1000)) << i;
  EXPECT_FALSE(map.Open(tqa::fileSystem(), tqa::towide(dir.file("missing/x.psmap")))) << "no such folder";
  map[7] = 4;
  EXPECT_EQ(map[7], 4);
  EXPECT_EQ(tqatest::ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(FrameMaps, PositionsBeyondFourGibibytes) {
  TempDir dir;
  const std::string path = dir.file("big.map");
  constexpr uint32_t kIndex = 1u << 30;  // byte 8 GiB: 0 when positions wrap at 32 bits
  const off_t bytes = static_cast<off_t>(kIndex + 1) * 8;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no sparse file of 8 GiB here";
  }
  {
    TZRKPresetMap map;
    ASSERT_TRUE(map.Open(tqa::fileSystem(), tqa::towide(path)));
    EXPECT_EQ(map.GetCount(), kIndex + 1);
    map[kIndex] = Entry(77);
    map[kIndex / 2] = Entry(55);  // byte 4 GiB
    map[5] = Entry(5);
    EXPECT_TRUE(Same(map[kIndex], Entry(77)));
    EXPECT_TRUE(Same(map[kIndex / 2], Entry(55)));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  SZRKPresetInfo at0{}, atHalf{}, atEnd{};
  EXPECT_EQ(::pread(fd, &at0, 8, 0), 8);
  EXPECT_EQ(::pread(fd, &atHalf, 8, static_cast<off_t>(kIndex / 2) * 8), 8);
  EXPECT_EQ(::pread(fd, &atEnd, 8, static_cast<off_t>(kIndex) * 8), 8);
  ::close(fd);
  EXPECT_EQ(at0.frame, 0u) << "nothing landed at a wrapped position";
  EXPECT_TRUE(Same(atHalf, Entry(55)));
  EXPECT_TRUE(Same(atEnd, Entry(77)));
}

// Elements as bytes beside a vector; the side file's own model is what it holds while the
// map is bound elsewhere.
template <typename T>
void CompareWithVector(uint32_t span, uint32_t seed) {
  TempDir dir;
  const std::wstring path = tqa::towide(dir.file("side.map"));
  std::mt19937 rng(seed);
  tqa::TPersistedArray<T> a;
  std::vector<T> model, sideFile;
  bool bound = false;
  auto value = [&] {
    T v{};
    const uint64_t r = (uint64_t{rng()} << 32) | rng();
    std::memcpy(&v, &r, sizeof(T));
    return v;
  };
  auto same = [](const T& x, const T& y) { return std::memcmp(&x, &y, sizeof(T)) == 0; };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t op = rng() % 1000;
    if (op < 4) {
      if (bound) sideFile = model;
      ASSERT_TRUE(a.Open(tqa::fileSystem(), path));
      model = sideFile;
      bound = true;
    } else if (op < 7) {
      if (bound) sideFile = model;
      ASSERT_TRUE(a.Open(nullptr, L""));
      model.clear();
      bound = false;
    } else if (op < 10) {
      a.Clear();
      model.clear();
    } else if (op < 500) {
      // Anywhere within the span, often far from the window; the gap below is filled.
      const uint32_t i = op < 250 ? static_cast<uint32_t>(model.size()) : rng() % span;
      if (i >= model.size()) {
        const size_t from = model.size();
        model.resize(i + 1);
        for (size_t k = from; k < i; ++k) model[k] = value();
        if (i > from) {
          ASSERT_TRUE(a.Append(model.data() + from, static_cast<uint32_t>(i - from)));
        }
      }
      model[i] = value();
      a[i] = model[i];
    } else if (!model.empty()) {
      const uint32_t i = rng() % model.size();
      ASSERT_TRUE(same(a[i], model[i])) << "step " << step << " element " << i;
    }
    ASSERT_EQ(a.GetCount(), model.size()) << "step " << step;
  }
  for (uint32_t i = 0; i < model.size(); ++i) ASSERT_TRUE(same(a[i], model[i])) << i;
  if (bound) sideFile = model;
  ASSERT_TRUE(a.Open(nullptr, L""));
  const std::vector<uint8_t> bytes = tqatest::ReadFile(dir.file("side.map"));
  ASSERT_EQ(bytes.size(), sideFile.size() * sizeof(T));
  EXPECT_TRUE(sideFile.empty() || std::memcmp(bytes.data(), sideFile.data(), bytes.size()) == 0);
}

TEST(FrameMaps, MatchesAVectorOverAccessesRebindingAndClearing) {
  CompareWithVector<uint8_t>(3 * TRawPresetMap::kWindowCount, 90);
  CompareWithVector<uint64_t>(3 * TZRKPresetMap::kWindowCount, 91);
}

}  // namespace
