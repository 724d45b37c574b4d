// The pieces the frame maps of preset sets share: the merge by key (lowest key first,
// ties to the lower preset, a preset without a next frame out for good), keys read ahead
// a block at a time until a preset's keys end, map entries added a block at a time, and
// the sequence of presets kept in memory and, past its bound, in a persisted array.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/presetmerge.h"
#include "tqa/persistedarray.h"

namespace {

using tqa::file::detail::CPresetSequence;
using tqa::file::detail::kMergeBlock;
using tqa::file::detail::MergeByKey;
using tqa::file::detail::TKeysAhead;
using tqa::file::detail::TMapAppender;

// Keys of presets merged through TKeysAhead, reads logged as "preset:first+count".
struct SMerge {
  std::vector<std::vector<int>> keys;  // a preset's keys; they end there
  std::vector<std::string> reads;
  std::vector<int> order;

  uint64_t Run(uint64_t wanted, uint32_t block = 3) {
    std::vector<TKeysAhead<int>> ahead(keys.size());
    const auto head = [&](uint32_t p, int& key) {
      return ahead[p].Head(key, [&](uint32_t first, std::vector<int>& out) {
        const size_t end = std::min<size_t>(first + block, keys[p].size());
        reads.push_back(std::to_string(p) + ":" + std::to_string(first) + "+" + std::to_string(end - first));
        for (size_t k = first; k < end; ++k) out.push_back(keys[p][k]);
        return end < keys[p].size();
      });
    };
    const auto place = [&](uint32_t p) {
      order.push_back(static_cast<int>(p));
      ahead[p].Take();
    };
    return MergeByKey<int>(static_cast<uint32_t>(keys.size()), wanted, head, place);
  }
};

TEST(PresetMerge, LowestKeyFirstTiesToTheLowerPresetKeysReadABlockAtATime) {
  SMerge merge;
  merge.keys = {{0, 2, 2, 9, 10}, {}, {1, 2, 3, 3, -1}, {5}};
  EXPECT_EQ(merge.Run(100), 11u);
  EXPECT_EQ(merge.order, (std::vector<int>{0, 2, 0, 0, 2, 2, 2, 2, 3, 0, 0}));
  // Each preset's keys a block at a time, no block read again, none past a preset's end.
  EXPECT_EQ(merge.reads, (std::vector<std::string>{"0:0+3", "1:0+0", "2:0+3", "3:0+1", "0:3+2", "2:3+2"}));

  SMerge some;
  some.keys = merge.keys;
  EXPECT_EQ(some.Run(4), 4u);
  EXPECT_EQ(some.order, (std::vector<int>{0, 2, 0, 0}));
  SMerge none;
  none.keys = {{}, {}};
  EXPECT_EQ(none.Run(5), 0u);
}

TEST(PresetMerge, EntriesGoToTheMapABlockAtATime) {
  tqa::TPersistedArray<uint32_t> map;
  {
    TMapAppender<uint32_t> appender(map);
    for (uint32_t k = 0; k < kMergeBlock + 5; ++k) {
      ASSERT_TRUE(appender.Add(k * 3));
      ASSERT_EQ(appender.count(), k + 1);
    }
    EXPECT_EQ(map.GetCount(), kMergeBlock);  // one block written, five waiting
  }
  ASSERT_EQ(map.GetCount(), kMergeBlock + 5);
  for (uint32_t k = 0; k < map.GetCount(); ++k) ASSERT_EQ(map[k], k * 3) << k;
}

TEST(PresetMerge, APresetSequenceMovesFromMemoryToAPersistedArrayAtItsBound) {
  CPresetSequence presets;
  const uint32_t n = CPresetSequence::kInMemory + kMergeBlock + 17;
  const auto preset = [](uint32_t k) { return static_cast<uint8_t>((k * 7 + k / 1000) % 8); };
  for (uint32_t k = 0; k < n; ++k) ASSERT_TRUE(presets.Add(preset(k))) << k;
  presets.Flush();
  EXPECT_FALSE(presets.failed());
  ASSERT_EQ(presets.count(), n);
  for (const uint32_t k : {0u, 1u, CPresetSequence::kInMemory - 1, CPresetSequence::kInMemory, n - 1, 12345u}) {
    EXPECT_EQ(presets[k], preset(k)) << k;
  }
  for (uint32_t k = n; k-- > 0;) ASSERT_EQ(presets[k], preset(k)) << k;
  presets.Clear();
  EXPECT_EQ(presets.count(), 0u);
  ASSERT_TRUE(presets.Add(5));
  presets.Flush();
  EXPECT_EQ(presets.count(), 1u);
  EXPECT_EQ(presets[0], 5);
}

}  // namespace
