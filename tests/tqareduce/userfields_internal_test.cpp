// The field rules the two user frame-header filters share, where a value's size alone
// makes the case: text widths of values of a gigabyte and more, and the bytes of a field
// a header lacks.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filters/user/userfields.h"

namespace uh = tqa::reduce::userheader;

namespace {

TEST(UserFields, TextWidthsDoNotWrap) {
  struct Case {
    uint64_t n;
    bool ok;
    uint32_t width;
  };
  const Case cases[] = {
      {0, true, 32},
      {16, true, 32},
      {17, true, 64},
      {100, true, 256},
      {(uint64_t{1} << 30) - 1, true, uint32_t{1} << 31},
      {uint64_t{1} << 30, true, uint32_t{1} << 31},
      {(uint64_t{1} << 30) + 1, false, 0},  // 2^32 does not fit the size field
      {uint64_t{1} << 31, false, 0},
      {UINT64_MAX / 4, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t width = 7;
    EXPECT_EQ(uh::TextWidth(c.n, width), c.ok) << c.n;
    if (c.ok) {
      EXPECT_EQ(width, c.width) << c.n;
    }
  }
}

TEST(UserFields, MissingBytesDecodeAsEmptyTexts) {
  const std::vector<uint8_t> header{1, 0x34, 0x12, 'a', 'b'};
  uh::CBytesFile bytes(header);
  tqa::IFile& f = bytes.file();
  EXPECT_EQ(uh::Decode(f, {uh::EKind::Bool, 1}), "true");
  EXPECT_EQ(uh::Decode(f, {uh::EKind::Unsigned, 2}), "4660");
  EXPECT_EQ(uh::Decode(f, {uh::EKind::FixedText, 3}), "");  // two of three bytes
  EXPECT_EQ(uh::Decode(f, {uh::EKind::Unsigned, 1}), "");   // and nothing after it
  EXPECT_EQ(uh::Decode(f, {uh::EKind::None, 0}), "");
  EXPECT_EQ(uh::EncodedWidth({uh::EKind::Irig, 3}), 8u);
  EXPECT_EQ(uh::EncodedWidth({uh::EKind::Bool, 4}), 1u);
  EXPECT_EQ(uh::EncodedWidth({uh::EKind::None, 8}), 0u);
}

}  // namespace
