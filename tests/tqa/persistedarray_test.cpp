// The persisted array: the window moves of the format's worked example, growth of the
// count, element-size conversion, removal before, inside and after the window, refused
// element sizes, and a randomised comparison with a vector over many window moves and
// block appends, and removal from a persistent array's file under every single fault, a
// full disk and a kill.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "support.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/persistedarray.h"
#include "tqa/strings.h"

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

// The elements a persistent array's file holds: all of 0 to n - 1 (removed: none), or
// all but the removed one; otherwise an empty list.
std::vector<uint32_t> FileElements(const std::string& path, uint32_t n, uint32_t removed) {
  const std::vector<uint8_t> bytes = tqatest::ReadFile(path);
  if (bytes.size() % sizeof(Entry) != 0) return {};
  std::vector<uint32_t> indices;
  for (size_t at = 0; at < bytes.size(); at += sizeof(Entry)) {
    Entry e;
    std::memcpy(&e, bytes.data() + at, sizeof e);
    if (!Same(e, Make(e.index))) return {};
    indices.push_back(e.index);
  }
  std::vector<uint32_t> all, without;
  for (uint32_t i = 0; i < n; ++i) {
    all.push_back(i);
    if (i != removed) without.push_back(i);
  }
  return indices == all || indices == without ? indices : std::vector<uint32_t>{};
}

// Removal from a persistent array (a side file of a recording), first, inside and last:
// every single failed call and a full disk give false and the file with the element, or
// true and the file without it; a kill leaves one of the two; nothing is left beside it.
TEST(PersistedArray, RemovalFromItsFileLeavesTheElementOrNotUnderEveryFault) {
  constexpr uint32_t kCount = 600;
  tqatest::TempDir dir;
  const std::string path = dir.file("index.bin");
  auto reset = [&] {
    std::vector<uint8_t> bytes(kCount * sizeof(Entry));
    for (uint32_t i = 0; i < kCount; ++i) {
      const Entry e = Make(i);
      std::memcpy(bytes.data() + i * sizeof(Entry), &e, sizeof e);
    }
    tqatest::WriteFile(path, bytes);
  };
  for (const uint32_t removed : {0u, 317u, kCount - 1}) {
    SCOPED_TRACE(removed);
    std::vector<uint32_t> all, without;
    for (uint32_t i = 0; i < kCount; ++i) {
      all.push_back(i);
      if (i != removed) without.push_back(i);
    }
    auto run = [&] {
      tqa::TPersistedArray<Entry> a;
      if (!a.Open(tqa::fileSystem(), tqa::towide(path)) || a.GetCount() != kCount) return false;
      const bool ok = a.Remove(removed);
      // The array as it now stands, whatever the removal gave.
      for (uint32_t i = 0; i < a.GetCount(); ++i)
        if (!Same(a[i], Make(ok ? (i < removed ? i : i + 1) : i))) return false;
      return ok;
    };
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
        SCOPED_TRACE(c.call);
        const std::vector<uint32_t> left = FileElements(path, kCount, removed);
        EXPECT_TRUE(left == (c.result ? without : all) || (!c.result && left == without)) << left.size();
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"index.bin"});
      });
    }
    tqatest::SweepCapacities(dir.path(), {0, 1000}, reset, run, [&](int64_t capacity, bool result, bool) {
      SCOPED_TRACE(capacity);
      EXPECT_EQ(FileElements(path, kCount, removed), result ? without : all);
    });
    tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
      SCOPED_TRACE(call);
      const std::vector<uint32_t> left = FileElements(path, kCount, removed);
      EXPECT_TRUE(left == all || left == without) << left.size();
      tqa::CFileUpdate next;
      ASSERT_TRUE(next.Begin(nullptr, tqa::towide(path), nullptr));
      next.Abort();
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"index.bin"});
    });
  }
}


// The bytes of n elements, each Make(i), or with every 97th changed to Make(i + n).
std::vector<uint8_t> ElementBytes(uint32_t n, bool changed) {
  std::vector<uint8_t> bytes(size_t{n} * sizeof(Entry));
  for (uint32_t i = 0; i < n; ++i) {
    const Entry e = Make(changed && i % 97 == 0 ? i + n : i);
    std::memcpy(bytes.data() + size_t{i} * sizeof(Entry), &e, sizeof e);
  }
  return bytes;
}

// Changes spread over a persistent array longer than its window, so that they go back on
// window moves as well as at the end, written back by Flush or by the destructor alone:
// under every single failed call, a disk filling at each call and a kill before each, the
// file holds every change or none; a Flush that says true has them all, a failure is
// logged, and nothing is left beside the file.
TEST(PersistedArray, WriteBackToItsFileIsAllOrNothingUnderEveryFault) {
  constexpr uint32_t kCount = 40000;
  static_assert(kCount * sizeof(Entry) > tqa::CPersistedArrayBase::kCacheBytes);
  tqatest::TempDir dir;
  const std::string path = dir.file("index.bin");
  const std::vector<uint8_t> before = ElementBytes(kCount, false), after = ElementBytes(kCount, true);
  std::optional<tqatest::LogCapture> log;
  auto reset = [&] {
    tqatest::WriteFile(path, before);
    log.emplace();
  };
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "Flush" : "destructor");
    auto run = [&] {
      tqa::TPersistedArray<Entry> a;
      if (!a.Open(tqa::fileSystem(), tqa::towide(path)) || a.GetCount() != kCount) return false;
      for (uint32_t i = 0; i < kCount; i += 97) a[i] = Make(i + kCount);
      return !flush || a.Flush();
    };
    auto check = [&](bool result, bool struck) {
      const std::string lines = log->Take();
      const std::vector<uint8_t> left = tqatest::ReadFile(path);
      EXPECT_TRUE(left == before || left == after);
      if (flush && result) {
        EXPECT_TRUE(left == after);
      }
      // A change that did not reach the file is never silent.
      if (struck && left == before) {
        EXPECT_NE(lines, "");
      }
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"index.bin"});
    };
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
        SCOPED_TRACE(c.call);
        check(c.result, c.struck);
      });
    }
    tqatest::SweepCapacities(dir.path(), {0, 4096, 1 << 20}, reset, run, [&](int64_t capacity, bool result, bool struck) {
      SCOPED_TRACE(capacity);
      check(result, struck);
    });
    tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
      SCOPED_TRACE(call);
      log->Take();
      const std::vector<uint8_t> left = tqatest::ReadFile(path);
      EXPECT_TRUE(left == before || left == after);
      tqa::CFileUpdate next;
      ASSERT_TRUE(next.Begin(nullptr, tqa::towide(path), nullptr));
      next.Abort();
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"index.bin"});
    });
  }
  log.reset();
}

// A failure sticks until the array is bound again: on a dead disk the Flush that fails is
// logged once, and every later Flush, append and removal says false; a scratch array
// whose file fails (in TMPDIR) tells it the same way, and a new binding starts afresh.
TEST(PersistedArray, AFailedWriteBackStaysReportedUntilTheArrayIsBoundAgain) {
  constexpr uint32_t kCount = 100000;
  tqatest::TempDir dir;
  const std::string path = dir.file("index.bin");
  const std::vector<uint8_t> before = ElementBytes(kCount, false);
  tqatest::WriteFile(path, before);
  for (const bool persistent : {true, false}) {
    SCOPED_TRACE(persistent ? "persistent" : "scratch");
    tqatest::LogCapture log;
    tqa::TPersistedArray<Entry> a;
    if (persistent) {
      ASSERT_TRUE(a.Open(tqa::fileSystem(), tqa::towide(path)));
    }
    tqa::SIoFaultPlan dead;
    dead.capacity = 0;
    dead.folder = persistent ? dir.path() : tqatest::ScratchDir();
    tqa::SetIoFaultPlan(dead);
    for (uint32_t i = 0; i < kCount; i += 97) a[i] = Make(i + kCount);
    const bool flushed = a.Flush();
    const Entry more[2] = {Make(1), Make(2)};
    const bool appended = a.Append(more, 2);
    tqa::ClearIoFaultPlan();
    EXPECT_FALSE(flushed);
    EXPECT_FALSE(appended);
    EXPECT_TRUE(a.Failed());
    EXPECT_FALSE(a.Flush()) << "the disk works again, the lost changes stay lost";
    EXPECT_FALSE(a.Append(more, 2));
    EXPECT_FALSE(a.Remove(0));
    EXPECT_EQ(tqatest::ReadFile(path), before);
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find(persistent ? path : std::string("CPersistedArray: Error:")), std::string::npos) << lines;
    ASSERT_TRUE(a.Open(nullptr, {}));
    EXPECT_FALSE(a.Failed());
    EXPECT_TRUE(a.Append(more, 2));
    EXPECT_TRUE(a.Flush());
  }
}

}  // namespace
