// The file window: clamping of reads, writes and seeks to the window, windows sharing
// one inner file, and starts and sizes taken from hostile headers.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tqa/boundedfile.h"
#include "tqa/memfile.h"

using tqa::CBoundedFile;
using tqa::CMemFile;

namespace {

std::shared_ptr<CMemFile> Inner(size_t size) {
  auto f = std::make_shared<CMemFile>();
  for (size_t i = 0; i < size; ++i) f->PutUInt8(static_cast<uint8_t>(i));
  return f;
}

}  // namespace

TEST(BoundedFile, ReadsSeeksAndWritesStayInside) {
  auto inner = Inner(1000);
  CBoundedFile w(inner, 100, 10);
  EXPECT_EQ(w.GetSize(), 10);
  EXPECT_EQ(w.GetStartPos(), 100);
  uint8_t buffer[50];
  EXPECT_EQ(w.Read(buffer, 50), 10u);
  EXPECT_EQ(buffer[0], 100);
  EXPECT_EQ(buffer[9], 109);
  EXPECT_EQ(w.GetPosition(), 10);
  EXPECT_EQ(w.Read(buffer, 50), 0u);
  EXPECT_EQ(w.Seek(-3, 3), 7);
  EXPECT_EQ(w.Seek(20, 1), 10);
  EXPECT_EQ(w.Seek(0, 1), 0);
  EXPECT_EQ(w.Seek(-1, 2), 0);
  EXPECT_EQ(w.Seek(INT64_MAX, 2), 10);
  EXPECT_EQ(w.Seek(3, 7), 10);

  w.SetPosition(5);
  const std::vector<uint8_t> twenty(20, 0xEE);
  EXPECT_EQ(w.Write(twenty.data(), 20), 5u);
  EXPECT_EQ(inner->size(), 1000u);
  EXPECT_EQ(inner->data()[109], 0xEE);
  EXPECT_EQ(inner->data()[110], 110);
  EXPECT_FALSE(w.SetSize(5));
  EXPECT_EQ(w.GetSize(), 10);
  EXPECT_TRUE(w.canRead());
  EXPECT_TRUE(w.canWrite());

  // The typed helpers work through the window.
  w.SetPosition(0);
  EXPECT_EQ(w.GetUInt16(), 0x6564u);
}

TEST(BoundedFile, SharedInnerAndShortInner) {
  auto inner = Inner(300);
  CBoundedFile a(inner, 0, 100), b(inner, 200, 100);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.GetUInt8(), i);
    EXPECT_EQ(b.GetUInt8(), 200 + i);
  }
  CBoundedFile copy(b);
  EXPECT_EQ(copy.GetPosition(), 5);
  EXPECT_EQ(copy.GetUInt8(), 205);
  EXPECT_EQ(b.GetUInt8(), 205);  // each keeps its own position

  auto small = Inner(105);
  CBoundedFile w(small, 100, 10);
  uint8_t buffer[10];
  EXPECT_EQ(w.Read(buffer, 10), 5u);
  EXPECT_EQ(w.Read(buffer, 10), 0u);
  EXPECT_EQ(w.GetSize(), 10);
  // A hostile length inside the window is refused by what the window holds.
  CBoundedFile s(small, 0, 105);
  s.PutUInt32(0);  // overwrites the inner file's first bytes: length 0xFFFFFFFF below
  s.SetPosition(0);
  s.PutUInt32(0xFFFFFFFF);
  s.SetPosition(0);
  std::string text;
  EXPECT_FALSE(s.GetString(text));
}

TEST(BoundedFile, HostileStartAndSizeAndNoInner) {
  auto inner = Inner(50);
  struct Case {
    int64_t start, size, wantStart, wantSize;
  };
  const Case cases[] = {
      {10, -5, 10, 0},
      {-10, 5, 0, 5},
      {INT64_MAX - 3, 100, INT64_MAX - 3, 3},
      {40, INT64_MAX, 40, INT64_MAX - 40},
  };
  for (const Case& c : cases) {
    CBoundedFile w;
    w.Create(inner, c.start, c.size);
    EXPECT_EQ(w.GetStartPos(), c.wantStart);
    EXPECT_EQ(w.GetSize(), c.wantSize);
    EXPECT_EQ(w.Seek(0, 3), c.wantSize);
    w.SeekToBegin();
    uint8_t buffer[32];
    const uint32_t got = w.Read(buffer, 32);
    EXPECT_LE(got, 32u);
    if (c.wantStart == 40) {
      EXPECT_EQ(got, 10u);
      EXPECT_EQ(buffer[0], 40);
      std::string text;
      EXPECT_FALSE(w.GetString(text));  // short inner file: fails, no huge allocation
    }
  }
  CBoundedFile none;
  uint8_t byte = 0;
  EXPECT_EQ(none.Read(&byte, 1), 0u);
  EXPECT_EQ(none.Write(&byte, 1), 0u);
  EXPECT_FALSE(none.canRead());
  EXPECT_FALSE(none.canWrite());
  none.Flush();
}
