#pragma once
// Typed buffers: a block of pixel elements that knows its element type and count,
// shared between the libraries and with hosts through std::shared_ptr.

#include <cstdint>
#include <memory>

#include "tqa/export.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"

namespace tqa {

class TQA_API ITypedBuffer {
 public:
  virtual ~ITypedBuffer();
  virtual EDataType type() const = 0;
  // The first element, or null when the buffer holds no memory.
  virtual void* data() const = 0;
  // Element count.
  virtual uint32_t size() const = 0;

  ITypedBuffer() = default;
  ITypedBuffer(const ITypedBuffer&) = delete;
  ITypedBuffer& operator=(const ITypedBuffer&) = delete;

  // Element width x count, formed in 32 bits as hosts have always received it.
  uint32_t sizeInBytes() const;
  TypedDataSpan typedData() const;
  // A one-plane view with a packed row stride; not checked against size().
  TypedImageView typedImage(uint64_t width, uint64_t height) const;

  // data() as the element type named; the buffer's type is not checked.
  signed char* int8() const { return static_cast<signed char*>(data()); }
  unsigned char* uint8() const { return static_cast<unsigned char*>(data()); }
  short* int16() const { return static_cast<short*>(data()); }
  unsigned short* uint16() const { return static_cast<unsigned short*>(data()); }
  int* int32() const { return static_cast<int*>(data()); }
  unsigned int* uint32() const { return static_cast<unsigned int*>(data()); }
  int64_t* int64() const { return static_cast<int64_t*>(data()); }
  uint64_t* uint64() const { return static_cast<uint64_t*>(data()); }
  float* flt32() const { return static_cast<float*>(data()); }
  double* flt64() const { return static_cast<double*>(data()); }
  SRGB* rgb24() const { return static_cast<SRGB*>(data()); }
  SRGBA* rgba32() const { return static_cast<SRGBA*>(data()); }

  // The element at index as a double; 0.0 without memory, for the 16-bit colour types
  // and for an index at or beyond size().
  double getAt(uint32_t index) const;
  // Stores value converted to the element type; nothing for the colour types, without
  // memory, or for an index at or beyond size().
  void setAt(uint32_t index, double value);
};

// A typed buffer whose block comes from the library's heap.
class TQA_API CTypedBuffer : public ITypedBuffer {
 public:
  CTypedBuffer() = default;
  ~CTypedBuffer() override;

  // Replaces the block by an uninitialised one of count elements of type. A type above
  // RGBA64 fails and keeps the old block; an exhausted heap leaves the buffer empty.
  bool Alloc(EDataType type, uint32_t count);

  EDataType type() const override { return type_; }
  void* data() const override { return data_; }
  uint32_t size() const override { return count_; }

 private:
  void Release();

  EDataType type_ = EDataType::None;
  unsigned char* data_ = nullptr;
  uint32_t count_ = 0;
};

// A CTypedBuffer of count elements, or an empty pointer when Alloc fails.
TQA_API std::shared_ptr<ITypedBuffer> AllocTypedBuffer(EDataType type, uint32_t count);

}  // namespace tqa

// A typed buffer whose memory belongs to the host: obtained and given back through
// the host's two callbacks, never freed by the library itself.
class TQA_API CPInvokeTypedBuffer : public tqa::ITypedBuffer {
 public:
  // On true the host has stored at least count x element-width bytes in *data and an
  // object of its own (for example what keeps a managed array pinned) in *object. The
  // type is the EDataType's 32-bit value, so that C hosts' functions are called through
  // their own signature.
  using AllocateFn = bool (*)(int32_t type, uint32_t count, void** data, void** object);
  using ReleaseFn = void (*)(void* data, void* object);

  CPInvokeTypedBuffer(AllocateFn allocate, ReleaseFn release);
  ~CPInvokeTypedBuffer() override;

  // Gives the old memory back, then asks the host for count elements of type.
  bool Alloc(tqa::EDataType type, uint32_t count);
  void Free();
  void* object() const { return object_; }

  tqa::EDataType type() const override { return type_; }
  void* data() const override { return data_; }
  uint32_t size() const override { return count_; }

 private:
  void Clear();

  tqa::EDataType type_ = tqa::EDataType::None;
  void* data_ = nullptr;
  uint32_t count_ = 0;
  void* object_ = nullptr;
  AllocateFn allocate_ = nullptr;
  ReleaseFn release_ = nullptr;
};
