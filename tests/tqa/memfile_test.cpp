// The memory file: growth, the 1 GiB limit, non-growing writes, seeking, and memory
// attached with and without ownership.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bytes.h"
#include "tqa/memfile.h"

using tqa::CMemFile;
using Bytes = std::vector<uint8_t>;

using tqatest::Contents;

TEST(MemFile, GrowthGapsAndSeeks) {
  CMemFile f;
  uint8_t byte;
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_EQ(f.Read(&byte, 1), 0u);
  EXPECT_TRUE(f.canWrite());
  EXPECT_TRUE(f.SetSize(5));
  EXPECT_EQ(f.size(), 5u);
  EXPECT_FALSE(f.SetSize(0x40000001));
  EXPECT_FALSE(f.SetSize(-1));
  EXPECT_EQ(f.size(), 5u);

  CMemFile g;
  g.SetPosition(10);
  EXPECT_EQ(g.Write("xyz", 3), 3u);
  EXPECT_EQ(g.size(), 13u);
  EXPECT_EQ(Contents(g), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'}));
  EXPECT_EQ(g.Seek(-5, 1), 0);
  EXPECT_EQ(g.Seek(0x50000000, 1), 0x40000000);
  EXPECT_EQ(g.Seek(-3, 3), 10);
  EXPECT_EQ(g.Seek(INT64_MIN, 2), 0);
  EXPECT_EQ(g.Seek(INT64_MAX, 3), 0x40000000);
  EXPECT_EQ(g.Seek(5, 9), 0x40000000);  // unknown origin keeps the position
  EXPECT_EQ(g.Read(&byte, 1), 0u);

  // clear keeps the position: a later write fills the gap with zeros.
  g.SetPosition(2);
  g.clear();
  EXPECT_EQ(g.Read(&byte, 1), 0u);
  EXPECT_EQ(g.Write("q", 1), 1u);
  EXPECT_EQ(Contents(g), (Bytes{0, 0, 'q'}));
  g.Reset();
  EXPECT_EQ(g.size(), 0u);
  EXPECT_EQ(g.GetPosition(), 0);
  EXPECT_NE(g.data(), nullptr);  // kept for reuse
}

TEST(MemFile, LimitAndNonGrowingWrites) {
  CMemFile f;
  f.SetPosition(0x40000000 - 4);
  const char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(f.Write(ten, 10), 4u);
  EXPECT_EQ(f.size(), 0x40000000u);
  EXPECT_EQ(f.Write(ten, 10), 0u);
  f.Destroy();
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.data(), nullptr);

  CMemFile g;
  g.Write("abcd", 4);
  g.SetGrow(false);
  g.SetPosition(2);
  EXPECT_EQ(g.Write(ten, 10), 2u);
  EXPECT_EQ(g.Write(ten, 10), 0u);
  EXPECT_EQ(Contents(g), (Bytes{'a', 'b', 1, 2}));
}

TEST(MemFile, AttachDetachCopyMove) {
  uint8_t outside[4] = {'w', 'x', 'y', 'z'};
  {
    CMemFile f;
    f.Write("old", 3);
    f.Attach(outside, 4, false);
    EXPECT_FALSE(f.canWrite());
    EXPECT_EQ(f.GetPosition(), 3);  // attaching keeps the position
    f.SeekToBegin();
    uint8_t got[4];
    EXPECT_EQ(f.Read(got, 8), 4u);
    EXPECT_EQ(std::memcmp(got, "wxyz", 4), 0);
    EXPECT_EQ(f.data(), outside);  // read in place
    // Growth moves the bytes into a buffer of its own; the attached memory is not freed
    // (the sanitizer reports a free of stack memory otherwise) nor written.
    f.SeekToEnd();
    EXPECT_EQ(f.Write("!!", 2), 2u);
    EXPECT_NE(f.data(), outside);
    EXPECT_TRUE(f.canWrite());
    EXPECT_EQ(Contents(f), (Bytes{'w', 'x', 'y', 'z', '!', '!'}));
    EXPECT_EQ(outside[3], 'z');
  }
  {
    CMemFile f;
    f.Attach(outside, 4, false);
    EXPECT_TRUE(f.SetSize(9));
    EXPECT_NE(f.data(), outside);
  }
  {
    CMemFile f;
    f.Attach(outside, 4, false);
    EXPECT_EQ(f.Detach(), outside);
    EXPECT_EQ(f.size(), 0u);
  }
  // Owned memory is freed by the file.
  CMemFile owner;
  owner.Attach(new uint8_t[3]{1, 2, 3}, 3, true);
  EXPECT_TRUE(owner.canWrite());
  owner.swapBytes = true;
  owner.SetPosition(1);
  CMemFile copy(owner);
  EXPECT_FALSE(copy.swapBytes);
  EXPECT_EQ(copy.GetPosition(), 1);
  EXPECT_EQ(Contents(copy), (Bytes{1, 2, 3}));
  EXPECT_NE(copy.data(), owner.data());
  const uint8_t* buffer = owner.data();
  CMemFile moved(std::move(owner));
  EXPECT_TRUE(moved.swapBytes);
  EXPECT_EQ(moved.data(), buffer);
  EXPECT_EQ(owner.data(), nullptr);
  copy = moved;
  EXPECT_EQ(Contents(copy), (Bytes{1, 2, 3}));
  copy = CMemFile();
  EXPECT_EQ(copy.size(), 0u);
  moved.Attach(moved.data(), 2, true);  // re-attaching its own buffer keeps it alive
  EXPECT_EQ(Contents(moved), (Bytes{1, 2}));
  auto made = CMemFile::Create();
  EXPECT_EQ(made->GetSize(), 0);
  uint8_t* detached = moved.Detach();
  delete[] detached;
}
