/*
 * Handles plain frames without a header: 16-bit and 8-bit greyscale, RGB24 and YUY2. ParseFrame
 * numbers and stamps each accepted frame itself, then fills the caller's view by a straight byte
 * copy or by AdjustFrameData with the stream's source settings. An empty view skips the pixels and
 * needs no source settings.
 */
#include "tqareduce/genericfilter.h"

#include <algorithm>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/adjustframe.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

namespace {

// Whether a view of this element type suits the pixel type.
bool ViewSuits(SGuid pixelType, EDataType view) {
  // The base type is compared, so pixel types derived from these two follow the same rule; the
  // colour formats below must match exactly.
  if (IsPixelBaseType(pixelType, kPixelTypeGrayscaleUInt16)) {
    return view == EDataType::UInt8 || view == EDataType::UInt16;
  }
  if (IsPixelBaseType(pixelType, kPixelTypeUInt8)) return view == EDataType::UInt8;
  if (pixelType == kPixelTypeRGB24 || pixelType == kPixelTypeYUY2) return view == EDataType::RGB24;
  return true;
}

// The low adBits bits, adBits taken as 0 to 16.
int MaskOf(int32_t adBits) { return 0xFFFF >> (16 - std::clamp(adBits, 0, 16)); }

}  // namespace

CGenericFilter::~CGenericFilter() = default;

bool CGenericFilter::Register() {
  return filterFactory()->Register<CGenericFilter>(
      "Generic", SFilterFactoryExtraStuff({kPixelTypeGrayscaleUInt16, kPixelTypeRGB24, kPixelTypeYUY2, kPixelTypeUInt8}));
}

bool RegisterGenericFilter() { return CGenericFilter::Register(); }

const char* CGenericFilter::GetName() { return "Generic"; }

bool CGenericFilter::HasPixels(SGuid) { return false; }

bool CGenericFilter::GetPixels(Span<const uint8_t>, SGuid, uint16_t, uint16_t, TypedImageView& view) {
  view = filters::EmptyView();
  return false;
}

bool CGenericFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  // Every check comes before anything changes: a refused frame leaves the records and the
  // count as they were.
  const bool inUse = filters::InUse(view);
  // Held until the conversion below, so that the offset the sizes were worked out from belongs to
  // the object the conversion reads.
  std::shared_ptr<CSourceInfoReduceObject> source;
  bool copyBytes = false;
  SFrameDataSizes sizes;
  if (inUse) {
    if (!ViewSuits(pixelType, view.type)) return false;
    source = objects.GetSourceInfoForStream(stream, false);
    if (source == nullptr) return false;
    copyBytes = view.type == EDataType::UInt8;
    if (copyBytes) {
      // A byte view takes one byte per pixel with no adjustment: 640 x 480 needs 307200 bytes in
      // the frame and in the view.
      const uint64_t n = filters::FramePixels(width, height);
      sizes = SFrameDataSizes{static_cast<int64_t>(n), static_cast<int64_t>(n)};
    } else {
      // What the adjustment reads from the frame (its window with the margins) and writes.
      sizes = AdjustFrameDataSizes(width, height, pixelType, source->offset);
      // A size of 0 would pass the length check with any non-null frame, and a negative one would
      // turn huge in the unsigned cast.
      if (sizes.source <= 0) return false;
    }
    if (!filters::Holds(frame, static_cast<uint64_t>(sizes.source)) ||
        !filters::ViewHolds(view, view.type, static_cast<uint64_t>(sizes.destination))) {
      return false;
    }
  }

  const auto info = objects.GetFrameInfoForStream(stream, 0, true);
  if (info == nullptr) return false;
  info->preset = 0;
  // The record gets the count before the increment, so the number left in the counter is that of
  // the next frame.
  info->frame = frameCounter++;
  info->frameTime = CDateTime::Now();
  info->timeSource = ETimeSource::PC;
  info->frameExtra.Clear();

  if (inUse) {
    if (copyBytes) {
      // The result can be dropped because the same type and sizes were checked above.
      filters::CopyIntoView(view, EDataType::UInt8, frame, static_cast<uint64_t>(sizes.source));
    } else {
      AdjustFrameData(view.data, frame.data(), width, height, pixelType, source->offset, source->adBitShift,
                      MaskOf(source->adBits), source->interlaced, false, false);
    }
  }
  preset = 0;
  return true;
}

}  // namespace tqa::reduce
