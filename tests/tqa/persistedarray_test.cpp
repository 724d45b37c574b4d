// The persisted array: the window moves of the format's worked example, growth of the
// count, element-size conversion, removal before, inside and after the window, refused
// element sizes, and a randomised comparison with a vector over many window moves and
// block appends.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tqa/persistedarray.h"

namespace {

// Packed: after a change of element size, elements lie at any byte.
#pragma pack(push, 1)
struct Entry {
  uint32_t index;
  uint32_t check;
  uint64_t tag;
};
#pragma pack(pop)
static_assert(sizeof(Entry) == 16);

Entry Make(uint32_t i) { return Entry{i, i * 2654435761u, uint64_t{i} << 20 | 0xABCu}; }
bool Same(const Entry& a, const Entry& b) { return std::memcmp(&a, &b, sizeof(Entry)) == 0; }

TEST(PersistedArray, WindowSlidesAndMovesCentredOnTheTouchedElement) {
  tqa::TPersistedArray<Entry> a;
  ASSERT_EQ(a.GetWindowCount(), 32768u);
  EXPECT_EQ(a.GetWindowFirst(), 0u);
  EXPECT_EQ(a.GetWindowLast(), 32767u);
  for (uint32_t i = 0; i < 32768; ++i) a.Append() = Make(i);
  EXPECT_EQ(a.GetFileSize(), 0) << "inside the window nothing reaches the file";

  a[40000] = Make(40000);
  EXPECT_EQ(a.GetWindowFirst(), 23617u);
  EXPECT_EQ(a.GetWindowLast(), 56384u);
  EXPECT_EQ(a.GetFileSize(), 23617 * 16) << "elements 0 to 23,616 written back";
  EXPECT_EQ(a.GetCount(), 40001u);

  a[100000] = Make(100000);
  EXPECT_EQ(a.GetWindowFirst(), 83616u);
  EXPECT_EQ(a.GetWindowLast(), 116383u);
  for (uint32_t i = 32768; i < 100000; ++i)
    if (i != 40000) a[i] = Make(i);
  for (uint32_t i : {0u, 1u, 23616u, 23617u, 32767u, 40000u, 56384u, 99999u, 100000u})
    EXPECT_TRUE(Same(a[i], Make(i))) << i;
  // Backwards through the whole array: slides down.
  for (uint32_t i = 100001; i-- > 0;) ASSERT_TRUE(Same(a[i], Make(i))) << i;
}

TEST(PersistedArray, TouchingBeyondTheCountRaisesIt) {
  tqa::TPersistedArray<Entry> a;
  EXPECT_EQ(a.GetCount(), 0u);
  a[10].index = 7;
  EXPECT_EQ(a.GetCount(), 11u);
  a[3].index = 1;
  EXPECT_EQ(a.GetCount(), 11u);
  a.SetCount(4);
  EXPECT_EQ(a.GetCount(), 4u);
  a.Clear();
  EXPECT_EQ(a.GetCount(), 0u);
}

TEST(PersistedArray, GrowingAndShrinkingTheElementKeepsItsLeadingBytes) {
  tqa::TPersistedArray<Entry> a;
  constexpr uint32_t n = 70000;  // beyond one window
  for (uint32_t i = 0; i < n; ++i) a.Append() = Make(i);
  EXPECT_EQ(a.SetElementSize(26), 16u);
  EXPECT_EQ(a.GetElementSize(), 26u);
  EXPECT_EQ(a.GetWindowCount(), 20164u);
  for (uint32_t i = 0; i < n; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&a[i]);
    ASSERT_TRUE(Same(*reinterpret_cast<const Entry*>(bytes), Make(i))) << i;
    for (int k = 16; k < 26; ++k) ASSERT_EQ(bytes[k], 0) << i;
  }
  EXPECT_EQ(a.SetElementSize(8), 26u);
  for (uint32_t i = 0; i < n; i += 997) {
    const Entry m = Make(i);
    ASSERT_EQ(std::memcmp(&a[i], &m, 8), 0) << i;
  }
  EXPECT_EQ(a.GetFileSize(), int64_t{n} * 8) << "a shrunk array leaves no stale tail";
}

TEST(PersistedArray, RefusesElementSizeZeroAndKeepsOneElementInTheWindow) {
  tqa::TPersistedArray<Entry> a;
  for (uint32_t i = 0; i < 5; ++i) a.Append() = Make(i);
  EXPECT_EQ(a.SetElementSize(0), 16u);
  EXPECT_EQ(a.GetElementSize(), 16u);
  EXPECT_EQ(a.SetElementSize(tqa::CPersistedArrayBase::kMaxElementSize + 1), 16u);
  EXPECT_EQ(a.GetElementSize(), 16u);
  EXPECT_TRUE(Same(a[4], Make(4)));

  // Larger than the window's budget: a window of one element, every access a move.
  EXPECT_EQ(a.SetElementSize(0x100000), 16u);
  EXPECT_EQ(a.GetWindowCount(), 1u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(Same(a[i], Make(i))) << i;
  for (uint32_t i = 5; i-- > 0;) {
    a[i].tag = i + 100;
    EXPECT_EQ(a[(i + 3) % 5].index, (i + 3) % 5);
  }
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(a[i].tag, i + 100u);
}

TEST(PersistedArray, RemoveMovesLaterElementsDownWhereverTheWindowIs) {
  struct Case {
    uint32_t count, windowAt, removed;
  };
  for (const Case& c : {Case{10, 0, 5}, Case{100000, 90000, 5}, Case{100000, 90000, 95000}, Case{100000, 0, 60000}}) {
    tqa::TPersistedArray<Entry> a;
    for (uint32_t i = 0; i < c.count; ++i) a.Append() = Make(i);
    (void)a[c.windowAt];
    ASSERT_TRUE(a.Remove(c.removed));
    EXPECT_EQ(a.GetCount(), c.count - 1);
    for (uint32_t i = 0; i + 1 < c.count; i += (c.count > 100 ? 61 : 1))
      ASSERT_TRUE(Same(a[i], Make(i < c.removed ? i : i + 1))) << c.count << " " << c.removed << " " << i;
    EXPECT_TRUE(Same(a[c.removed], Make(c.removed + 1)));
    EXPECT_TRUE(a.Remove(c.count + 5)) << "beyond the count: nothing";
    EXPECT_EQ(a.GetCount(), c.count - 1);
  }
}

TEST(PersistedArray, MatchesAVectorUnderRandomAccessResizesAndRemovals) {
  std::mt19937 rng(20261215);
  tqa::TPersistedArray<Entry> a;
  std::vector<std::vector<uint8_t>> model;
  uint32_t size = 16;
  auto bytesOf = [&](uint32_t i) { return reinterpret_cast<uint8_t*>(&a[i]); };
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(rng() % 1000);
    if (op < 3) {
      const uint32_t next = 12 + rng() % 40;
      a.SetElementSize(next);
      for (auto& e : model) e.resize(next, 0);
      size = next;
    } else if (op < 8 && !model.empty()) {
      const uint32_t i = rng() % model.size();
      a.Remove(i);
      model.erase(model.begin() + i);
    } else if (op < 500) {
      // Writes, mostly near the end (appends), sometimes anywhere.
      uint32_t i = op < 300 ? static_cast<uint32_t>(model.size()) : static_cast<uint32_t>(rng() % (model.size() + 1));
      if (step % 5000 == 2500) i = static_cast<uint32_t>(model.size() + 40000 + rng() % 2000);  // a jump past the end
      if (i >= model.size()) {
        // Elements before the new count that were never written are given a value.
        const size_t from = model.size();
        model.resize(i + 1, std::vector<uint8_t>(size, 0));
        for (size_t k = from; k < i; ++k) std::memcpy(bytesOf(static_cast<uint32_t>(k)), model[k].data(), size);
      }
      for (uint32_t k = 0; k < size; ++k) model[i][k] = static_cast<uint8_t>(rng());
      std::memcpy(bytesOf(i), model[i].data(), size);
    } else if (op < 515) {
      // A block appended in one call, wherever the window is.
      const uint32_t n = 1 + rng() % 3000;
      std::vector<uint8_t> block(size_t{n} * size);
      for (auto& b : block) b = static_cast<uint8_t>(rng());
      ASSERT_TRUE(a.Append(block.data(), n));
      for (uint32_t k = 0; k < n; ++k) model.emplace_back(block.begin() + k * size, block.begin() + (k + 1) * size);
    } else if (!model.empty()) {
      const uint32_t i = rng() % model.size();
      ASSERT_EQ(std::memcmp(bytesOf(i), model[i].data(), size), 0) << "step " << step << " element " << i;
    }
    ASSERT_EQ(a.GetCount(), model.size());
  }
  for (uint32_t i = 0; i < model.size(); ++i) ASSERT_EQ(std::memcmp(bytesOf(i), model[i].data(), size), 0) << i;
  std::vector<uint8_t> one(size);
  EXPECT_FALSE(a.Append(one.data(), UINT32_MAX)) << "a count past UINT32_MAX";
  EXPECT_EQ(a.GetCount(), model.size());
}

}  // namespace
