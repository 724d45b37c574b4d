// Typed buffers: library-owned and host-owned memory, element access and the flat functions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "logcapture.h"
#include "tqa/typedbuffer.h"
#include "tqa_typedbuffer.h"

using tqa::EDataType;

namespace {

// A host whose allocator hands out its own blocks and records every callback.
struct Host {
  struct Call {
    bool release;
    void* data;
    void* object;
  };
  std::vector<Call> calls;
  bool refuse = false;
  bool fake = false;  // hand out a marker address without memory behind it
  int nextObject = 1;
};
Host* gHost = nullptr;

bool HostAllocate(int32_t type, uint32_t count, void** data, void** object) {
  if (gHost->refuse) return false;
  *data = gHost->fake ? reinterpret_cast<void*>(uintptr_t{0x1000})
                      : new unsigned char[size_t{count} * static_cast<size_t>(tqa::DataTypeWidth(static_cast<EDataType>(type))) + 1];
  *object = reinterpret_cast<void*>(static_cast<uintptr_t>(gHost->nextObject++));
  gHost->calls.push_back({false, *data, *object});
  return true;
}

void HostRelease(void* data, void* object) {
  gHost->calls.push_back({true, data, object});
  if (!gHost->fake) delete[] static_cast<unsigned char*>(data);
}

class TypedBufferHost : public ::testing::Test {
 protected:
  void SetUp() override { gHost = &host; }
  void TearDown() override { gHost = nullptr; }
  Host host;
};

}  // namespace

TEST(TypedBuffer, AllocAndViews) {
  auto empty = tqa::AllocTypedBuffer(EDataType::UInt16, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(empty->sizeInBytes(), 0u);
  EXPECT_EQ(tqa::AllocTypedBuffer(EDataType::None, 10), nullptr);
  EXPECT_EQ(tqa::AllocTypedBuffer(static_cast<EDataType>(15), 10), nullptr);
  EXPECT_EQ(tqa::AllocTypedBuffer(static_cast<EDataType>(-1), 10), nullptr);

  auto b = tqa::AllocTypedBuffer(EDataType::UInt16, 7);
  const auto view = b->typedImage(640, 480);
  EXPECT_EQ(view.rowStride, 1280u);
  EXPECT_EQ(view.planeStride, 614400u);
  EXPECT_EQ(view.planes, 1u);
  EXPECT_EQ(view.data, b->data());
  const auto span = b->typedData();
  EXPECT_EQ(span.type, EDataType::UInt16);
  EXPECT_EQ(span.count, 7u);
  EXPECT_EQ(b->sizeInBytes(), 14u);

  tqa::CTypedBuffer keep;
  ASSERT_TRUE(keep.Alloc(EDataType::Flt32, 4));
  for (uint32_t i = 0; i < 4; ++i) keep.setAt(i, i + 0.5);
  void* const old = keep.data();
  EXPECT_FALSE(keep.Alloc(EDataType::None, 8));
  EXPECT_EQ(keep.type(), EDataType::Flt32);
  EXPECT_EQ(keep.size(), 4u);
  EXPECT_EQ(keep.data(), old);
  EXPECT_EQ(keep.getAt(3), 3.5);
}

// count x width is formed in size_t: 2^29 + 1 doubles are 4 GiB + 8 bytes, not 8 bytes.
// Under the test's allocation limit the block cannot be had and the buffer stays empty;
// without one it is all there, last element included.
TEST(TypedBuffer, AllocSizeDoesNotWrapAt32Bits) {
  tqa::CTypedBuffer b;
  const uint32_t count = (1u << 29) + 1;
  if (b.Alloc(EDataType::Flt64, count)) {
    EXPECT_EQ(b.size(), count);
    b.setAt(count - 1, 7.0);
    EXPECT_EQ(b.getAt(count - 1), 7.0);
  } else {
    EXPECT_EQ(b.type(), EDataType::None);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
  }
}

TEST(TypedBuffer, GetAtReadsEveryType) {
  auto rgb = tqa::AllocTypedBuffer(EDataType::RGB24, 2);
  const uint8_t rgbBytes[] = {0, 0, 0, 10, 20, 40};
  std::memcpy(rgb->data(), rgbBytes, 6);
  EXPECT_DOUBLE_EQ(rgb->getAt(1), 70.0 / 3.0);
  auto rgba = tqa::AllocTypedBuffer(EDataType::RGBA32, 2);
  const uint8_t rgbaBytes[] = {0, 0, 0, 0, 10, 20, 40, 255};
  std::memcpy(rgba->data(), rgbaBytes, 8);
  EXPECT_DOUBLE_EQ(rgba->getAt(1), 70.0 / 3.0);
  auto rgb48 = tqa::AllocTypedBuffer(EDataType::RGB48, 1);
  std::memset(rgb48->data(), 0x7F, 6);
  EXPECT_EQ(rgb48->getAt(0), 0.0);

  auto u64 = tqa::AllocTypedBuffer(EDataType::UInt64, 1);
  *u64->uint64() = ~uint64_t{0};
  EXPECT_EQ(u64->getAt(0), 1.8446744073709552e19);
  auto i64 = tqa::AllocTypedBuffer(EDataType::Int64, 1);
  *i64->int64() = (int64_t{1} << 53) + 1;
  EXPECT_EQ(i64->getAt(0), 9007199254740992.0);
  auto f = tqa::AllocTypedBuffer(EDataType::Flt32, 1);
  *f->flt32() = 0.1f;
  EXPECT_EQ(f->getAt(0), static_cast<double>(0.1f));
  auto i8 = tqa::AllocTypedBuffer(EDataType::Int8, 1);
  *i8->int8() = -128;
  EXPECT_EQ(i8->getAt(0), -128.0);
}

TEST(TypedBuffer, SetAtConvertsThroughTheTruncationIntermediates) {
  struct Case {
    EDataType type;
    double value;
    uint64_t bits;  // the stored element, zero-extended
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {EDataType::UInt8, 300.7, 44},
      {EDataType::UInt8, -1.5, 255},
      {EDataType::Int8, 200.0, 0xC8},  // -56
      {EDataType::Int16, 70000.0, 4464},
      {EDataType::UInt16, 3e9, 0},
      {EDataType::UInt32, 5e9, 705032704},
      {EDataType::Int32, nan, 0x80000000u},
      {EDataType::Int32, -2.9, 0xFFFFFFFEu},
      {EDataType::Int64, 1e19, 0x8000000000000000ull},
      {EDataType::UInt64, -1.0, ~uint64_t{0}},
      {EDataType::UInt64, 1e20, 0x8000000000000000ull},
      {EDataType::UInt64, nan, 0x8000000000000000ull},
      {EDataType::UInt64, 18446744073709549568.0, 18446744073709549568ull},
      {EDataType::UInt64, 9223372036854775808.0, 0x8000000000000000ull},
      {EDataType::UInt64, 12345678901234567168.0, 12345678901234567168ull},
      {EDataType::Flt32, 0.1, 0x3DCCCCCDu},
      {EDataType::Flt64, 0.1, 0x3FB999999999999Aull},
  };
  for (const auto& c : cases) {
    auto b = tqa::AllocTypedBuffer(c.type, 2);
    std::memset(b->data(), 0, b->sizeInBytes());
    b->setAt(1, c.value);
    uint64_t bits = 0;
    std::memcpy(&bits, static_cast<uint8_t*>(b->data()) + tqa::DataTypeWidth(c.type), static_cast<size_t>(tqa::DataTypeWidth(c.type)));
    EXPECT_EQ(bits, c.bits) << "type " << static_cast<int>(c.type) << " value " << c.value;
  }
  auto rgb = tqa::AllocTypedBuffer(EDataType::RGB24, 1);
  std::memset(rgb->data(), 9, 3);
  rgb->setAt(0, 100.0);
  EXPECT_EQ(rgb->getAt(0), 9.0);
}

TEST_F(TypedBufferHost, HostCallbacksOncePerAllocation) {
  {
    CPInvokeTypedBuffer b(&HostAllocate, &HostRelease);
    EXPECT_EQ(b.type(), EDataType::None);
    ASSERT_TRUE(b.Alloc(EDataType::Int16, 10));
    ASSERT_TRUE(b.Alloc(EDataType::Flt64, 3));
    ASSERT_EQ(host.calls.size(), 3u);
    // The first pair went back before the second allocation.
    EXPECT_FALSE(host.calls[0].release);
    EXPECT_TRUE(host.calls[1].release);
    EXPECT_EQ(host.calls[1].data, host.calls[0].data);
    EXPECT_EQ(host.calls[1].object, host.calls[0].object);
    EXPECT_FALSE(host.calls[2].release);
    EXPECT_EQ(b.object(), host.calls[2].object);
    EXPECT_EQ(b.type(), EDataType::Flt64);
    EXPECT_EQ(b.size(), 3u);
  }
  ASSERT_EQ(host.calls.size(), 4u);
  EXPECT_TRUE(host.calls[3].release);
  EXPECT_EQ(host.calls[3].data, host.calls[2].data);
  EXPECT_EQ(host.calls[3].object, host.calls[2].object);

  // Free gives the memory back once; a second Free and the destructor call nothing.
  CPInvokeTypedBuffer f(&HostAllocate, &HostRelease);
  ASSERT_TRUE(f.Alloc(EDataType::UInt8, 1));
  f.Free();
  f.Free();
  EXPECT_EQ(host.calls.size(), 6u);
  EXPECT_EQ(f.data(), nullptr);
  EXPECT_EQ(f.object(), nullptr);
}

TEST_F(TypedBufferHost, FlatFunctions) {
  tqaTypedBufferHandle h = tqaPInvokeTypedBuffer_Alloc(3, 4, &HostAllocate, &HostRelease);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(tqaPInvokeTypedBuffer_object(h), host.calls[0].object);
  EXPECT_EQ(tqaTypedBufer_type(h), 3);
  EXPECT_EQ(tqaTypedBuffer_data(h), host.calls[0].data);
  EXPECT_EQ(tqaTypedBuffer_size(h), 4u);
  EXPECT_EQ(tqaTypedBuffer_sizeInBytes(h), 8u);
  tqaTypedBuffer_setAt(h, 2, 65537.9);
  EXPECT_EQ(tqaTypedBuffer_getAt(h, 2), 1.0);
  // Indices at or beyond the size are refused, not read or written (the host's block
  // has one spare byte after the four elements).
  auto* bytes = static_cast<uint8_t*>(tqaTypedBuffer_data(h));
  std::memset(bytes, 0, 9);
  tqaTypedBuffer_setAt(h, 4, 5.0);
  tqaTypedBuffer_setAt(h, 0xFFFFFFFFu, 5.0);
  EXPECT_EQ(tqaTypedBuffer_getAt(h, 4), 0.0);
  EXPECT_EQ(tqaTypedBuffer_getAt(h, 0xFFFFFFFFu), 0.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], 0) << i;
  tqaTypedBuffer_Free(h);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_TRUE(host.calls[1].release);
  EXPECT_EQ(host.calls[1].data, host.calls[0].data);
  tqaTypedBuffer_Free(nullptr);

  // A refused allocation: no release, a handle without a buffer that reads as empty.
  host.refuse = true;
  tqaTypedBufferHandle none = tqaPInvokeTypedBuffer_Alloc(3, 4, &HostAllocate, &HostRelease);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(tqaPInvokeTypedBuffer_object(none), nullptr);
  EXPECT_EQ(tqaTypedBufer_type(none), 14);
  EXPECT_EQ(tqaTypedBuffer_size(none), 0u);
  tqaTypedBuffer_Free(none);
  EXPECT_EQ(host.calls.size(), 2u);
}

// sizeInBytes is formed in 32 bits; the host hands out an address without memory,
// which nothing here reads.
TEST_F(TypedBufferHost, SizeInBytesIsThirtyTwoBits) {
  host.fake = true;
  CPInvokeTypedBuffer b(&HostAllocate, &HostRelease);
  ASSERT_TRUE(b.Alloc(EDataType::Flt64, 600000000));
  EXPECT_EQ(b.sizeInBytes(), 505032704u);
  b.Free();
  EXPECT_EQ(host.calls.size(), 2u);
}

// A refused element type, and a block the heap refuses (under the test's allocation
// limit), each leave one line in the log.
TEST(TypedBuffer, RefusalsAreLogged) {
  const struct {
    uint32_t type;
    uint32_t count;
    const char* line;
  } cases[] = {
      {14, 10, "CTypedBuffer::Alloc: unknown element type 14"},
      {200, 1, "CTypedBuffer::Alloc: unknown element type 200"},
      {13, 0xFFFFFFFFu, "CTypedBuffer::Alloc: cannot allocate 4294967295 elements of type 13"},
  };
  for (const auto& c : cases) {
    tqatest::LogCapture log;
    tqa::CTypedBuffer b;
    const bool allocated = b.Alloc(static_cast<EDataType>(c.type), c.count);
    const std::string text = log.Take();
    if (allocated) continue;  // no limit: the heap may grant 32 GiB of untouched memory
    EXPECT_TRUE(tqatest::IsStampedLine(text, c.line)) << c.line;
  }
}
