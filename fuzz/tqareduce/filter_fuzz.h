#pragma once
// One operation of a frame filter over arbitrary bytes, shared by the filters' targets.
// The first bytes choose the case:
//   0-1 width, 2-3 height (little-endian), 4 pixel type (an index into the target's list),
//   5 element type of the view, 6 operation, 7 an argument (frame count, trigger, preset),
// and the rest is the frame. The frame and every buffer handed to the filter sit in heap
// blocks of exactly their size, so AddressSanitizer sees any read or write past them.
// A view is made only when its pixels fit in 4 MiB; larger sizes ask for metadata only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/log.h"
#include "tqa/typedimage.h"
#include "tqareduce/filter.h"
#include "tqareduce/reduceobjectarray.h"

namespace filterfuzz {

using Bytes = tqa::Span<const uint8_t>;
// Lets a target add records (a source-info record, say) from the frame's bytes.
using Prepare = std::function<void(tqa::reduce::CReduceObjectArray&, Bytes)>;

enum EOperation : uint8_t {
  ParseFrame,
  ParseReduceObjects,
  ParsePreset,
  ParseTime,
  ParseFrameCounter,
  ParseBasicInfo,
  StoreFrame,
  CheckForTrigger,
  CountPresets,
  GetPixels,
  ExtractHeader,
  Config,
  Operations
};

// A heap block of exactly n bytes (a one-byte block stands for none, never read).
struct SBlock {
  explicit SBlock(uint64_t n) : size(n), bytes(new uint8_t[n == 0 ? 1 : n]) { std::memset(bytes.get(), 0xA5, size); }
  tqa::Span<uint8_t> span() const { return {size == 0 ? nullptr : bytes.get(), size}; }
  uint64_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

// Reads every byte of a block, so that a description past the frame is seen.
inline void Touch(const uint8_t* p, uint64_t n) {
  volatile uint8_t sink = 0;
  for (uint64_t i = 0; i < n; ++i) sink = sink ^ p[i];
  (void)sink;
}

inline int Run(const std::function<std::shared_ptr<tqa::reduce::IFilter>()>& make,
               const std::vector<tqa::SGuid>& types, const uint8_t* data, size_t size,
               const Prepare& prepare = {}) {
  if (size < 8 || types.empty()) return 0;
  tqa::logger()->Clear();
  const uint16_t width = static_cast<uint16_t>(data[0] | data[1] << 8);
  const uint16_t height = static_cast<uint16_t>(data[2] | data[3] << 8);
  const tqa::SGuid type = types[data[4] % types.size()];
  const auto viewType = static_cast<tqa::EDataType>(data[5] % 15);
  const uint8_t op = data[6] % Operations;
  const uint8_t arg = data[7];
  SBlock frame(size - 8);
  if (frame.size > 0) std::memcpy(frame.bytes.get(), data + 8, frame.size);
  const Bytes bytes(frame.span());

  const std::shared_ptr<tqa::reduce::IFilter> filter = make();
  if (filter == nullptr) std::abort();
  tqa::reduce::CReduceObjectArray objects;
  if (prepare) prepare(objects, bytes);

  const uint64_t element = static_cast<uint64_t>(tqa::DataTypeWidth(viewType));
  const uint64_t viewBytes = uint64_t{width} * height * element;
  SBlock pixels(viewBytes <= (uint64_t{4} << 20) ? viewBytes : 0);
  tqa::TypedImageView view;
  if (pixels.size > 0) {
    view = tqa::TypedImageView(pixels.bytes.get(), viewType, width, height);
    view.planes = 1;
  }

  uint8_t preset = arg;
  uint64_t counter = 0;
  tqa::CDateTime time;
  switch (op) {
    case ParseFrame:
      (void)filter->ParseFrame(bytes, type, width, height, arg, view, objects, preset);
      break;
    case ParseReduceObjects:
      (void)filter->ParseReduceObjects(bytes, type, width, height, arg, objects, preset);
      break;
    case ParsePreset:
      (void)filter->ParsePreset(bytes, type, width, height, preset);
      break;
    case ParseTime:
      (void)filter->ParseTime(bytes, type, width, height, time);
      break;
    case ParseFrameCounter:
      filter->ParseFrameCounter(bytes, type, width, height, counter);
      break;
    case ParseBasicInfo:
      filter->ParseBasicInfo(bytes, type, width, height, preset, counter, time);
      break;
    case StoreFrame: {
      SBlock out(uint64_t{width} * height * 2 <= (uint64_t{4} << 20) ? uint64_t{width} * height * 2 : 0);
      filter->StoreFrame(bytes, type, width, height, arg, static_cast<uint16_t>(arg / 2), out.span());
      break;
    }
    case CheckForTrigger: {
      bool triggered = false;
      uint16_t index = 0;
      filter->CheckForTrigger(bytes, type, width, height, arg, arg % 8, triggered, index);
      break;
    }
    case CountPresets: {
      // The eight counts a writer keeps, and nothing beyond them.
      SBlock counts(8 * sizeof(uint32_t));
      std::memset(counts.bytes.get(), 0, counts.size);
      filter->CountPresets(bytes, type, width, height, arg % 2, reinterpret_cast<uint32_t*>(counts.bytes.get()));
      break;
    }
    case GetPixels: {
      tqa::TypedImageView described;
      if (filter->GetPixels(bytes, type, width, height, described)) {
        const uint64_t n = described.rowStride * described.planes * described.height;
        if (n > 0 && described.data == nullptr) std::abort();
        Touch(static_cast<const uint8_t*>(described.data), n);
      }
      break;
    }
    case ExtractHeader: {
      tqa::SGuid headerType;
      uint32_t headerSize = 0;
      if (filter->GetHeaderInfo(type, width, height, static_cast<uint32_t>(frame.size), headerType, headerSize) &&
          headerSize <= (1u << 20)) {
        SBlock header(headerSize);
        filter->ExtractHeader(bytes, type, width, height, header.span());
      }
      break;
    }
    case Config: {
      filter->SetConfig(type, bytes);
      uint32_t configSize = 0;
      if (filter->GetConfigSize(type, configSize) && configSize <= (1u << 20)) {
        SBlock config(configSize);
        filter->GetConfig(type, config.span());
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

// Every metadata and pixel operation of a header-row filter on one frame or extracted
// header, a uint16 view of width x height pixels and a 300-byte header span.
inline void EveryOperation(tqa::reduce::IFilter& filter, tqa::SGuid type, Bytes bytes, uint16_t width,
                           uint16_t height) {
  tqa::reduce::CReduceObjectArray objects;
  uint8_t preset = 0;
  uint64_t counter = 0;
  tqa::CDateTime time;
  tqa::TypedImageView view;
  std::vector<uint16_t> pixels(uint64_t{width} * height);
  (void)filter.ParseFrame(bytes, type, width, height, 0,
                          tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, width, height), objects, preset);
  (void)filter.ParseReduceObjects(bytes, type, width, height, 1, objects, preset);
  (void)filter.ParsePreset(bytes, type, width, height, preset);
  (void)filter.ParseTime(bytes, type, width, height, time);
  filter.ParseFrameCounter(bytes, type, width, height, counter);
  filter.ParseBasicInfo(bytes, type, width, height, preset, counter, time);
  uint32_t counts[8] = {};
  filter.CountPresets(bytes, type, width, height, 0, counts);
  if (filter.GetPixels(bytes, type, width, height, view)) Touch(static_cast<const uint8_t*>(view.data), 2 * pixels.size());
  SBlock header(300);
  filter.ExtractHeader(bytes, type, width, height, header.span());
}

}  // namespace filterfuzz
