/*
 * Serves raw frames and JPEG or JPEG-LS ones, taking the time from the clock and the frame number
 * from a running counter, not from the frame's bytes. ParseFrame first fills the frame info
 * through ParseReduceObjects, then decodes or copies the pixels if the caller's view is in use.
 * Raw frames can also be viewed in place with GetPixels, without a copy. The parse methods that
 * give out a number share frameCounter and move it on, so the calls made decide how a frame is
 * numbered.
 */
#include "tqareduce/basicfilter.h"

#include <algorithm>
#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "tqa/jpeg.h"
#include "tqa/jpegls.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {

namespace {

bool IsCompressedType(SGuid type) {
  return type == kPixelTypeMJPG || type == kPixelTypeMono8MJLS || type == kPixelTypeMono16MJLS;
}

// A monochrome JPEG-LS frame of the view's size and of bits bits a sample into the view.
bool DecodeJpegLs(const TypedImageView& view, uint64_t viewBytes, filters::Bytes frame, int32_t bits) {
  // Tested before the casts below, which would cut a width of 4294967304 to 8 and so expect a
  // frame of the wrong size.
  if (view.width > UINT32_MAX || view.height > UINT32_MAX) return false;
  const SJpegLsFrame expected{static_cast<uint32_t>(view.width), static_cast<uint32_t>(view.height), bits, 1, 0};
  return JpegLsDecode(view.data, viewBytes, frame.data(), frame.size(), expected);
}

}  // namespace

CBasicFilter::CBasicFilter() = default;
CBasicFilter::CBasicFilter(const CBasicFilter& other) = default;
CBasicFilter::CBasicFilter(CBasicFilter&& other) noexcept = default;
CBasicFilter& CBasicFilter::operator=(const CBasicFilter& other) = default;
CBasicFilter& CBasicFilter::operator=(CBasicFilter&& other) noexcept = default;
CBasicFilter::~CBasicFilter() = default;

bool CBasicFilter::Register() {
  // A name or pixel type taken earlier (by an extension, or by the first filter that lists
  // the JPEG type) stays with its first owner.
  filterFactory()->Register<CBasicFilter>(
      "Basic", SFilterFactoryExtraStuff({kPixelTypeInt8, kPixelTypeUInt8, kPixelTypeInt16, kPixelTypeGrayscaleUInt16,
                                         kPixelTypeInt32, kPixelTypeUInt32, kPixelTypeInt64, kPixelTypeUInt64,
                                         kPixelTypeFlt32, kPixelTypeFlt64, kPixelTypeRGB24, kPixelTypeRGB48,
                                         kPixelTypeMono8MJLS, kPixelTypeMono16MJLS, kPixelTypeMJPG}));
  RegisterPixelType(kPixelTypeMono8MJLS, "Mono8 MJLS", 1, EDataType::UInt8, kPixelTypeUInt8);
  RegisterPixelType(kPixelTypeMono16MJLS, "Mono16 MJLS", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  RegisterPixelType(kPixelTypeMJPG, "MJPG", 3, EDataType::RGB24, kPixelTypeRoot);
  return true;
}

bool RegisterBasicFilter() { return CBasicFilter::Register(); }

const char* CBasicFilter::GetName() { return "Basic"; }

bool CBasicFilter::HasPixels(SGuid pixelType) { return !IsCompressed(pixelType); }

bool CBasicFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                             TypedImageView& view) {
  const EDataType type = PixelTypeToDataType(pixelType);
  uint64_t bytes = 0;
  // The frame must hold the bytes that its size and element type call for before a view is made;
  // on failure view stays as the caller passed it.
  if (!filters::FrameBytes(width, height, static_cast<uint64_t>(DataTypeWidth(type)), bytes) ||
      !filters::Holds(frame, bytes)) {
    return false;
  }
  // The view points into the frame's own memory, so it is usable only while that buffer lives. The
  // const_cast just fits the view's pointer type: writing through the view would change the frame.
  view = TypedImageView(const_cast<uint8_t*>(frame.data()), type, width, height);
  return true;
}

bool CBasicFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  preset = 0;
  // Comes before the pixels, so a decode that fails below still leaves the frame info filled in
  // and a number used up.
  if (!ParseReduceObjects(frame, pixelType, width, height, stream, objects, preset)) return false;
  if (!filters::InUse(view)) return true;
  uint64_t viewBytes = 0;
  if (!filters::ViewBytes(view, viewBytes)) return false;
  // Compressed bytes are not samples, so the three coded types have to return before the raw copy
  // at the end.
  if (pixelType == kPixelTypeMJPG) {
    return view.type == EDataType::RGB24 && JpegDecode(view.data, viewBytes, frame.data(), frame.size());
  }
  if (pixelType == kPixelTypeMono8MJLS) {
    return view.type == EDataType::UInt8 && DecodeJpegLs(view, viewBytes, frame, 8);
  }
  if (pixelType == kPixelTypeMono16MJLS) {
    return view.type == EDataType::UInt16 && DecodeJpegLs(view, viewBytes, frame, 16);
  }
  // A raw frame, as far as both hold, into a view of the type's own elements.
  const EDataType type = PixelTypeToDataType(pixelType);
  if (type == EDataType::None) return false;
  // The shorter side sets the limit: a view of 1000 bytes and a frame of 600 give 600.
  return filters::CopyIntoView(view, type, frame, std::min(viewBytes, frame.size()));
}

bool CBasicFilter::ParseReduceObjects(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint16_t stream,
                                      CReduceObjectArray& objects, uint8_t& preset) {
  preset = 0;
  const auto info = objects.GetFrameInfoForStream(stream, 0, true);
  if (info == nullptr) return false;
  // With frameCounter at 7, ParseBasicInfo gives 7 and a ParseFrame after it stores 8, even for
  // the same frame.
  info->frame = frameCounter++;
  info->frameTime = CDateTime::Now();
  return true;
}

bool CBasicFilter::ParsePreset(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset) {
  preset = 0;
  return true;
}

bool CBasicFilter::ParseTime(Span<const uint8_t>, SGuid, uint16_t, uint16_t, CDateTime& time) {
  time = CDateTime::Now();
  // False although time is set: the value is the clock's, not one read from the frame, in line
  // with HasTime.
  return false;
}

bool CBasicFilter::ParseFrameCounter(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint64_t& counter) {
  counter = frameCounter++;
  return false;
}

bool CBasicFilter::ParseBasicInfo(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset,
                                  uint64_t& counter, CDateTime& time) {
  preset = 0;
  counter = frameCounter++;
  time = CDateTime::Now();
  return true;
}

bool CBasicFilter::StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                              uint16_t frameCount, uint16_t frameIndex, Span<uint8_t> destination) {
  return IFilter::StoreFrame(chunk, pixelType, width, height, frameCount, frameIndex, destination);
}

bool CBasicFilter::HasTime(SGuid) { return false; }

bool CBasicFilter::HasFrameCounter(SGuid) { return false; }

uint64_t CBasicFilter::FrameCounterMaxValue(SGuid) { return 0xFFFF; }

// The length of a coded frame follows its content, so width, height and pixel type do not give it.
bool CBasicFilter::HasVariableFrameSize(SGuid pixelType) { return IsCompressedType(pixelType); }

bool CBasicFilter::IsCompressed(SGuid pixelType) { return IsCompressedType(pixelType); }

}  // namespace tqa::reduce
