/*
 * Reads and writes single elements of a typed buffer as doubles, and supplies two owners for the
 * memory behind it: one takes its block from the heap, the other from a pair of host callbacks.
 * Both let go of the old block before asking for a new one and record type and count only once the
 * request has succeeded. The C functions at the end pass a buffer around as an opaque handle,
 * which is a heap-allocated shared_ptr; they unwrap it, answer with an empty value when it holds
 * no buffer, and otherwise forward to the object.
 */
#include "tqa/typedbuffer.h"

#include <fmt/format.h>

#include <cstddef>
#include <new>
#include <type_traits>

#include "tqa/flatguard.h"
#include "tqa/log.h"
#include "tqa/numcast.h"
#include "tqa_typedbuffer.h"

// The C entry point hands its callbacks straight to the class's constructor, so both headers must
// declare identical function types.
static_assert(std::is_same_v<CPInvokeTypedBuffer::AllocateFn, tqaTypedBufferAllocateFn> &&
              std::is_same_v<CPInvokeTypedBuffer::ReleaseFn, tqaTypedBufferReleaseFn>);

namespace tqa {

ITypedBuffer::~ITypedBuffer() = default;

uint32_t ITypedBuffer::sizeInBytes() const {
  return static_cast<uint32_t>(DataTypeWidth(type())) * size();
}

TypedDataSpan ITypedBuffer::typedData() const { return TypedDataSpan(data(), type(), size()); }

// The shape is taken as given, so width x height must stay within size().
TypedImageView ITypedBuffer::typedImage(uint64_t width, uint64_t height) const {
  return TypedImageView(data(), type(), width, height);
}

namespace {

// (red + green + blue) / 3 of the colour at p; alpha, where present, does not count.
double ColourMean(const unsigned char* p) { return (static_cast<double>(p[0]) + p[1] + p[2]) / 3.0; }

// The offset is computed in size_t: index 600000000 of an 8-byte type lies at byte 4800000000,
// which 32 bits cannot hold.
template <class T>
double ReadElement(const unsigned char* p, uint32_t index) {
  return static_cast<double>(num::load<T>(p + std::size_t{index} * sizeof(T)));
}

template <class T>
void WriteElement(unsigned char* p, uint32_t index, T v) {
  num::store<T>(p + std::size_t{index} * sizeof(T), v);
}

}  // namespace

// A missing block, an index past the end and a type without a case, such as RGB48, all read as
// 0.0. Colours come back as a mean: RGB24 element 2 starts at byte 6, and bytes 10, 20, 60 there
// give 30. 64-bit integers beyond 2^53 may be rounded, since a double has no room for all their
// digits.
double ITypedBuffer::getAt(uint32_t index) const {
  const auto* p = static_cast<const unsigned char*>(data());
  if (p == nullptr || index >= size()) return 0.0;
  switch (type()) {
    case EDataType::Int8: return ReadElement<int8_t>(p, index);
    case EDataType::UInt8: return ReadElement<uint8_t>(p, index);
    case EDataType::Int16: return ReadElement<int16_t>(p, index);
    case EDataType::UInt16: return ReadElement<uint16_t>(p, index);
    case EDataType::Int32: return ReadElement<int32_t>(p, index);
    case EDataType::UInt32: return ReadElement<uint32_t>(p, index);
    case EDataType::Int64: return ReadElement<int64_t>(p, index);
    case EDataType::UInt64: return ReadElement<uint64_t>(p, index);
    case EDataType::Flt32: return ReadElement<float>(p, index);
    case EDataType::Flt64: return ReadElement<double>(p, index);
    case EDataType::RGB24: return ColourMean(p + std::size_t{index} * 3);
    case EDataType::RGBA32: return ColourMean(p + std::size_t{index} * 4);
    default: return 0.0;
  }
}

// Writes nothing for a null block or an index past the end. Colour types are not written either,
// although getAt reads RGB24 and RGBA32: a mean does not determine the three channels.
void ITypedBuffer::setAt(uint32_t index, double value) {
  auto* p = static_cast<unsigned char*>(data());
  if (p == nullptr || index >= size()) return;
  switch (type()) {
    case EDataType::Int8: return WriteElement(p, index, num::convert<int8_t>(value));
    case EDataType::UInt8: return WriteElement(p, index, num::convert<uint8_t>(value));
    case EDataType::Int16: return WriteElement(p, index, num::convert<int16_t>(value));
    case EDataType::UInt16: return WriteElement(p, index, num::convert<uint16_t>(value));
    case EDataType::Int32: return WriteElement(p, index, num::convert<int32_t>(value));
    case EDataType::UInt32: return WriteElement(p, index, num::convert<uint32_t>(value));
    case EDataType::Int64: return WriteElement(p, index, num::convert<int64_t>(value));
    case EDataType::UInt64: return WriteElement(p, index, num::trunc_u64(value));
    case EDataType::Flt32: return WriteElement(p, index, num::convert<float>(value));
    case EDataType::Flt64: return WriteElement(p, index, value);
    default: return;
  }
}

CTypedBuffer::~CTypedBuffer() { Release(); }

// Returns to the empty state, so it may run again at once; delete[] on null does nothing.
void CTypedBuffer::Release() {
  delete[] data_;
  data_ = nullptr;
  type_ = EDataType::None;
  count_ = 0;
}

bool CTypedBuffer::Alloc(EDataType type, uint32_t count) {
  const auto code = static_cast<uint32_t>(type);
  // The comparison is unsigned, so a negative code turns into a huge value and is refused too.
  // This happens before Release, so an unknown type leaves the present contents alone.
  if (code > static_cast<uint32_t>(EDataType::RGBA64)) {
    logger()->WriteLine(fmt::format("CTypedBuffer::Alloc: unknown element type {}", code));
    return false;
  }
  // From here on the old contents are gone, even if the allocation below fails; the buffer is then
  // empty.
  Release();
  // In size_t: count x width does not fit 32 bits for large 64-bit buffers.
  const std::size_t bytes = std::size_t{count} * static_cast<std::size_t>(DataTypeWidth(type));
  // An exhausted heap is a false result here, not an exception through the host.
  data_ = new (std::nothrow) unsigned char[bytes];
  // A count of 0 does not end here: new[] returns a non-null pointer for zero bytes, so an empty
  // buffer counts as allocated.
  if (data_ == nullptr) {
    // Counts often come from file headers: a refused size is worth a trace.
    logger()->WriteLine(fmt::format("CTypedBuffer::Alloc: cannot allocate {} elements of type {}", count, code));
    return false;
  }
  type_ = type;
  count_ = count;
  return true;
}

// Failure gives a null pointer rather than a buffer without a block.
std::shared_ptr<ITypedBuffer> AllocTypedBuffer(EDataType type, uint32_t count) {
  auto buffer = std::make_shared<CTypedBuffer>();
  if (!buffer->Alloc(type, count)) return nullptr;
  return buffer;
}

}  // namespace tqa

CPInvokeTypedBuffer::CPInvokeTypedBuffer(AllocateFn allocate, ReleaseFn release)
    : allocate_(allocate), release_(release) {}

CPInvokeTypedBuffer::~CPInvokeTypedBuffer() { Free(); }

// Only forgets the block and never calls release_, so a block still owned has to go through Free
// instead.
void CPInvokeTypedBuffer::Clear() {
  type_ = tqa::EDataType::None;
  data_ = nullptr;
  object_ = nullptr;
  count_ = 0;
}

void CPInvokeTypedBuffer::Free() {
  // Also run by the destructor, where a host callback that throws would end the process.
  if (data_ != nullptr && release_ != nullptr) tqa::flat::Guarded([&] { release_(data_, object_); });
  // With the pointers forgotten, a later Free, such as the destructor's, cannot release the same
  // block twice.
  Clear();
}

// The callback writes straight into data_ and object_, which Free has just set to null. A missing
// callback counts as a refusal.
bool CPInvokeTypedBuffer::Alloc(tqa::EDataType type, uint32_t count) {
  Free();
  if (allocate_ == nullptr || !allocate_(static_cast<int32_t>(type), count, &data_, &object_)) {
    // Whatever a refusing callback stored is dropped without a call to release_, so it must not
    // hand over anything that needs releasing.
    Clear();
    return false;
  }
  type_ = type;
  count_ = count;
  return true;
}

namespace {

using SharedBuffer = std::shared_ptr<tqa::ITypedBuffer>;

// A handle points to a shared_ptr, not to the buffer itself, so each handle holds its own
// reference.
SharedBuffer* Handle(tqaTypedBufferHandle handle) { return reinterpret_cast<SharedBuffer*>(handle); }

// The handle's buffer, or null for a null handle and a handle that holds none.
tqa::ITypedBuffer* Buffer(tqaTypedBufferHandle handle) {
  return handle == nullptr ? nullptr : Handle(handle)->get();
}

}  // namespace

// The accessors call the buffer's virtual functions, which a native host may implement
// itself; every one of them gives its empty result when something throws.
extern "C" {

// A refused allocation still returns a non-null handle, one that holds no buffer; the accessors
// then give their empty results, and the handle must be freed like any other. Null comes back only
// when something throws.
tqaTypedBufferHandle tqaPInvokeTypedBuffer_Alloc(int32_t type, uint32_t count,
                                                 tqaTypedBufferAllocateFn allocate,
                                                 tqaTypedBufferReleaseFn release) {
  return tqa::flat::Guarded(
      nullptr,
      [&] {
        // The unique_ptr owns the handle until the final release(), so an exception from
        // make_shared or the host callback does not leak it.
        auto handle = std::make_unique<SharedBuffer>();
        auto buffer = std::make_shared<CPInvokeTypedBuffer>(allocate, release);
        if (buffer->Alloc(static_cast<tqa::EDataType>(type), count)) *handle = std::move(buffer);
        return reinterpret_cast<tqaTypedBufferHandle>(handle.release());
      },
      "tqaPInvokeTypedBuffer_Alloc");
}

// The cast gives null both for an empty handle and for a buffer that is not backed by host
// callbacks.
void* tqaPInvokeTypedBuffer_object(tqaTypedBufferHandle handle) {
  const auto* host = dynamic_cast<const CPInvokeTypedBuffer*>(Buffer(handle));
  return host == nullptr ? nullptr : host->object();
}

int32_t tqaTypedBufer_type(tqaTypedBufferHandle handle) {
  constexpr auto kNone = static_cast<int32_t>(tqa::EDataType::None);
  const auto* b = Buffer(handle);
  return b == nullptr ? kNone : tqa::flat::Guarded(kNone, [&] { return static_cast<int32_t>(b->type()); });
}

void* tqaTypedBuffer_data(tqaTypedBufferHandle handle) {
  const auto* b = Buffer(handle);
  return b == nullptr ? nullptr : tqa::flat::Guarded(nullptr, [&] { return b->data(); });
}

uint32_t tqaTypedBuffer_size(tqaTypedBufferHandle handle) {
  const auto* b = Buffer(handle);
  return b == nullptr ? 0 : tqa::flat::Guarded(0u, [&] { return b->size(); });
}

uint32_t tqaTypedBuffer_sizeInBytes(tqaTypedBufferHandle handle) {
  const auto* b = Buffer(handle);
  return b == nullptr ? 0 : tqa::flat::Guarded(0u, [&] { return b->sizeInBytes(); });
}

double tqaTypedBuffer_getAt(tqaTypedBufferHandle handle, uint32_t index) {
  const auto* b = Buffer(handle);
  return b == nullptr ? 0.0 : tqa::flat::Guarded(0.0, [&] { return b->getAt(index); });
}

void tqaTypedBuffer_setAt(tqaTypedBufferHandle handle, uint32_t index, double value) {
  if (auto* b = Buffer(handle)) tqa::flat::Guarded([&] { b->setAt(index, value); });
}

// Drops this handle's reference; the buffer itself goes only with the last one. A null handle is
// allowed, since deleting null does nothing.
void tqaTypedBuffer_Free(tqaTypedBufferHandle handle) { delete Handle(handle); }

}  // extern "C"
