// The checks every frame filter makes before it reads a frame or writes a caller's view.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "filters/filterchecks.h"

namespace fc = tqa::reduce::filters;
using tqa::EDataType;
using tqa::TypedImageView;

namespace {

TEST(FilterChecks, FrameAndViewSizesDoNotWrap) {
  uint64_t bytes = 0;
  // 65535 x 65535 x 2 passes 2^31 (and 2^32 for wider pixels).
  ASSERT_TRUE(fc::FrameBytes(65535, 65535, 2, bytes));
  EXPECT_EQ(bytes, uint64_t{65535} * 65535 * 2);
  ASSERT_TRUE(fc::FrameBytes(65535, 65535, 8, bytes));
  EXPECT_EQ(bytes, uint64_t{65535} * 65535 * 8);
  // 65535 x 65535 is just under 2^32 pixels; times 2^40 bytes that is about 2^72, more than 64
  // bits hold, so the size is refused.
  EXPECT_FALSE(fc::FrameBytes(65535, 65535, uint64_t{1} << 40, bytes));
  EXPECT_FALSE(fc::FitsInt(uint64_t{65535} * 65535));
  EXPECT_TRUE(fc::FitsInt(std::numeric_limits<int>::max()));
  EXPECT_FALSE(fc::FitsInt(uint64_t{std::numeric_limits<int>::max()} + 1));

  uint8_t pixel = 0;
  struct Case {
    uint64_t rowStride, planes, height;
    bool ok;
    uint64_t bytes;
  };
  // The third and fourth cases both multiply to exactly 2^64, which wraps to 0 and would pass for
  // an empty view; in the fourth, stride times planes already overflows. A real stride of 0 is
  // accepted and gives 0 bytes.
  for (const Case& c : {Case{8, 1, 4, true, 32}, Case{8, 2, 4, true, 64}, Case{uint64_t{1} << 40, 1, 1 << 24, false, 0},
                        Case{uint64_t{1} << 32, uint64_t{1} << 32, 1, false, 0}, Case{0, 1, 4, true, 0}}) {
    TypedImageView v;
    v.data = &pixel;
    v.rowStride = c.rowStride;
    v.planes = c.planes;
    v.height = c.height;
    uint64_t n = 7;
    EXPECT_EQ(fc::ViewBytes(v, n), c.ok) << c.rowStride;
    if (c.ok) {
      EXPECT_EQ(n, c.bytes);
    }
  }
  TypedImageView none;
  EXPECT_FALSE(fc::ViewBytes(none, bytes));  // no data
  EXPECT_FALSE(fc::InUse(none));
}

TEST(FilterChecks, CopiesIntoAViewOfTheTypeThatHoldsThem) {
  const std::vector<uint8_t> frame{1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    EDataType viewType;
    uint64_t width, height;
    uint64_t count;
    size_t frameSize;
    bool ok;
  };
  // A count of 6 for an 8-byte view is allowed: six bytes are copied and the view's last two keep
  // their fill.
  for (const Case& c : {Case{EDataType::UInt16, 2, 2, 8, 8, true}, Case{EDataType::UInt16, 2, 2, 6, 8, true},
                        Case{EDataType::Int16, 2, 2, 8, 8, false},   // another element type
                        Case{EDataType::UInt16, 2, 1, 8, 8, false},  // a view too small
                        Case{EDataType::UInt16, 2, 2, 8, 7, false}}) {  // a frame too short
    // Sixteen bytes are twice what the 2 x 2 view of 16-bit pixels covers, so a write past the
    // view's end changes a fill byte. A refused copy must leave all sixteen alone.
    std::vector<uint8_t> out(16, 0xEE);
    TypedImageView v(out.data(), c.viewType, c.width, c.height);
    v.planes = 1;
    const tqa::Span<const uint8_t> bytes(frame.data(), c.frameSize);
    EXPECT_EQ(fc::CopyIntoView(v, EDataType::UInt16, bytes, c.count), c.ok);
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], c.ok && i < c.count ? frame[i] : 0xEE) << i;
    }
  }
}

TEST(FilterChecks, ReadsStayInsideTheFrame) {
  const std::vector<uint8_t> frame{0x01, 0x02, 0x03, 0x04, 0x05};
  const tqa::Span<const uint8_t> bytes(frame);
  uint32_t v = 0xDEADBEEF;
  ASSERT_TRUE(fc::ReadAt(bytes, 0, v));
  EXPECT_EQ(v, 0x04030201u);
  // The last argument reads the bytes in big-endian order: 02 03 04 05 from offset 1, ending
  // exactly on the frame's last byte.
  ASSERT_TRUE(fc::ReadAt(bytes, 1, v, true));
  EXPECT_EQ(v, 0x02030405u);
  v = 0xDEADBEEF;
  EXPECT_FALSE(fc::ReadAt(bytes, 2, v));
  EXPECT_FALSE(fc::ReadAt(bytes, 5, v));
  // Offset 2^64 - 2 plus the 4 bytes of the value wraps to 2, which a plain comparison with the
  // frame size of 5 would accept.
  EXPECT_FALSE(fc::ReadAt(bytes, ~uint64_t{0} - 1, v));  // no offset + size wrap
  EXPECT_EQ(v, 0xDEADBEEFu);
  uint16_t w = 0;
  ASSERT_TRUE(fc::ReadAt(bytes, 3, w, true));
  EXPECT_EQ(w, 0x0405);
  double d = 1.5;
  EXPECT_FALSE(fc::ReadAt(tqa::Span<const uint8_t>(), 0, d));
  EXPECT_EQ(d, 1.5);

  const auto whole = fc::PaddedCopy<8>(bytes);
  EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // One byte is left from offset 4 and the rest is filled with zeros; an offset past the end gives
  // zeros alone.
  const auto tail = fc::PaddedCopy<3>(bytes, 4);
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.end()), (std::vector<uint8_t>{5, 0, 0}));
  const auto past = fc::PaddedCopy<2>(bytes, 9);
  EXPECT_EQ(std::vector<uint8_t>(past.begin(), past.end()), (std::vector<uint8_t>{0, 0}));
}

}  // namespace
