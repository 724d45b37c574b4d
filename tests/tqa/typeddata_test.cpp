/*
 * Checks element widths, non-owning data and image views, an owning image, and the byte layouts of
 * colours and GUIDs. Element widths feed the stride checks: a default row stride is width times
 * element width, and a plane stride is row stride times height. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "tqa/guid.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"

using namespace tqa;

TEST(DataTypeWidth, EveryValue) {
  // Indexed by the enum's numeric value; 14 is None, and values outside 0 to 14 also give width 1.
  const int32_t expected[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 3, 6, 4, 8, 1};
  for (int t = 0; t <= 14; ++t) EXPECT_EQ(DataTypeWidth(static_cast<EDataType>(t)), expected[t]) << t;
  EXPECT_EQ(DataTypeWidth(static_cast<EDataType>(15)), 1);
  EXPECT_EQ(DataTypeWidth(static_cast<EDataType>(255)), 1);
  EXPECT_EQ(DataTypeWidth(static_cast<EDataType>(-1)), 1);
}

TEST(TypedData, ConstructionAndProxy) {
  STypedData empty;
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.type, EDataType::None);
  int buffer[100];
  STypedData s(TypedDataSpan(buffer, EDataType::Flt32, 100));
  EXPECT_EQ(s.data, buffer);
  EXPECT_EQ(s.type, EDataType::Flt32);
  TypedDataSpanIsh ish{EDataType::UInt16, buffer, 3};
  STypedData t(ish);
  EXPECT_EQ(t.type, EDataType::UInt16);
  // Indexing yields a proxy holding owner and signed index, so -1 is kept as given and no element
  // is read.
  auto v = s[-1];
  EXPECT_EQ(v.owner, &s);
  EXPECT_EQ(v.index, -1);
}

TEST(TypedImageView, Strides) {
  TypedImageView d;
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(d.type, EDataType::None);
  uint8_t px[128];
  TypedImageView a(px, EDataType::RGB24, 10, 4);
  EXPECT_EQ(a.rowStride, 30u);
  EXPECT_EQ(a.planes, 1u);
  EXPECT_EQ(a.planeStride, 120u);
  // An explicit stride replaces 10 * 3 = 30, so the plane takes 32 * 4 = 128 bytes, padding
  // included.
  TypedImageView b(px, EDataType::RGB24, 10, 4, 32);
  EXPECT_EQ(b.planeStride, 128u);
}

TEST(TypedImage, OwnershipCopyAndMove) {
  TypedImage img(EDataType::UInt16, 3, 2);
  ASSERT_NE(img.data, nullptr);
  EXPECT_EQ(img.rowStride, 6u);
  EXPECT_EQ(img.planeStride, 12u);
  std::memset(img.data, 0xAB, 12);

  TypedImage copy(img);
  ASSERT_NE(copy.data, img.data);
  EXPECT_EQ(std::memcmp(copy.data, img.data, 12), 0);

  const TypedImage& alias = copy;
  copy = alias;  // self-assignment changes nothing
  EXPECT_EQ(static_cast<uint8_t*>(copy.data)[11], 0xAB);

  TypedImage moved;
  moved = std::move(copy);
  EXPECT_EQ(moved.width, 3u);
  EXPECT_EQ(copy.type, EDataType::None);
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.width + copy.height + copy.planes + copy.rowStride + copy.planeStride, 0u);

  // Describes an image without memory; copying must keep the description and not read from the
  // null block.
  TypedImage blockless;
  blockless.type = EDataType::Flt32;
  blockless.width = 7;
  blockless.height = 5;
  TypedImage c2(blockless);
  EXPECT_EQ(c2.data, nullptr);
  EXPECT_EQ(c2.type, EDataType::Flt32);
  EXPECT_EQ(c2.width, 7u);
}

TEST(TypedImage, OverflowingSizeTakesNoBlock) {
  // 2^62 * 16 * 8 is 2^69 bytes, which would wrap to 0 in 64 bits.
  TypedImage img(EDataType::Flt64, uint64_t{1} << 62, 16);
  EXPECT_EQ(img.data, nullptr);
}

TEST(Colours, PackedLayouts) {
  SRGB c;
  // Red is the lowest byte; the top byte is dropped and reads back as zero.
  c = 0xFF332211u;
  EXPECT_EQ(c.red, 0x11);
  EXPECT_EQ(c.green, 0x22);
  EXPECT_EQ(c.blue, 0x33);
  EXPECT_EQ(static_cast<uint32_t>(c), 0x00332211u);
  SRGBA a{1, 2, 3, 4};
  EXPECT_EQ(static_cast<uint32_t>(a), 0x04030201u);
  SRGB row[2];
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&row[1]) - reinterpret_cast<uint8_t*>(&row[0]), 3);
}

TEST(Guid, EqualityIsByteEquality) {
  SGuid a{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  SGuid b = a;
  EXPECT_EQ(a, b);
  b.Data4[7] = 9;
  EXPECT_NE(a, b);
  EXPECT_TRUE(SGuid{}.isNull());
  // The first three fields are stored little-endian, Data4 in plain byte order.
  const uint8_t le[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(&a, le, 16), 0);
}
