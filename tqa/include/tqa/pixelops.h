#pragma once
// Small operations on pixel memory: minimum and maximum of a typed array, mirroring,
// reordering the rows of interleaved and field-sequential frames, exchanging bytes.

#include <cstdint>

#include "tqa/export.h"
#include "tqa/typeddata.h"

namespace tqa {

// Minimum and maximum of count elements, each first converted to the result type as
// ConvertArray converts it (UInt64 data: its low bits to integer results, rounded to
// nearest to floating-point ones). Strict comparisons: the first of equal values stays
// and NaN after the first element never replaces a result. For a count of 0, or data
// whose type is not Int8 to Flt64, min and max are left unchanged.
TQA_API void MinMax(STypedData data, uint64_t count, uint8_t& min, uint8_t& max);
TQA_API void MinMax(STypedData data, uint64_t count, int16_t& min, int16_t& max);
TQA_API void MinMax(STypedData data, uint64_t count, uint16_t& min, uint16_t& max);
TQA_API void MinMax(STypedData data, uint64_t count, int32_t& min, int32_t& max);
TQA_API void MinMax(STypedData data, uint64_t count, uint32_t& min, uint32_t& max);
TQA_API void MinMax(STypedData data, uint64_t count, float& min, float& max);
TQA_API void MinMax(STypedData data, uint64_t count, double& min, double& max);
TQA_API void MinMax(STypedData data, uint64_t count, int64_t& min, int64_t& max);

// Image operations on raw pixels of pixelBytes bytes. A stride is the distance in bytes
// from one row to the next; -1 stands for width x pixelBytes. Only width x pixelBytes
// bytes of each row are written. Sizes of zero or less do nothing.

// Copying mirrors (source and destination must not overlap): flip turns by 180 degrees,
// hflip exchanges left and right, vflip top and bottom. Destination stride first.
TQA_API void flip(void* dst, void* src, int width, int height, int pixelBytes, int dstStride,
                  int srcStride);
TQA_API void hflip(void* dst, void* src, int width, int height, int pixelBytes, int dstStride,
                   int srcStride);
TQA_API void vflip(void* dst, void* src, int width, int height, int pixelBytes, int dstStride,
                   int srcStride);
// The same in place.
TQA_API void flip(void* image, int width, int height, int pixelBytes, int stride);
TQA_API void hflip(void* image, int width, int height, int pixelBytes, int stride);
TQA_API void vflip(void* image, int width, int height, int pixelBytes, int stride);

// interlace: the even rows of an interleaved frame first, then its odd rows;
// deinterlace: the reverse. The copying forms take the source stride first and do
// nothing for an odd height; the in-place forms move whole rows of stride bytes and do
// nothing for an odd height or one below 4.
TQA_API void interlace(void* dst, const void* src, int width, int height, int pixelBytes,
                       int srcStride, int dstStride);
TQA_API void deinterlace(void* dst, const void* src, int width, int height, int pixelBytes,
                         int srcStride, int dstStride);
TQA_API void interlace(void* image, int width, int height, int pixelBytes, int stride);
TQA_API void deinterlace(void* image, int width, int height, int pixelBytes, int stride);

// Exchanges the first n bytes of a and b, from the first byte on; nothing for n < 1.
TQA_API void swap(void* a, void* b, int n);

}  // namespace tqa
