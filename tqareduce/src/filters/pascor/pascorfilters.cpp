/*
 * Reads the frames of two cameras that share one trailer layout, with a series table choosing
 * between their differences. An infrared frame passes from a size check to an in-place byte-order
 * conversion, after which its fields are copied into a record and spread over the stream's reduce
 * objects. Video frames have no trailer, so ParseFrame numbers them from frameCounter, which MV9
 * infrared frames draw on too. ParseFrame advances that counter, while the smaller queries just
 * read it. StoreFrame works earlier in the path, cutting one MV9 frame out of a chunk while its
 * trailer is still big-endian.
 */
#include "filters/pascor/pascorfilters.h"

#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicdata.h"
#include "tqareduce/brevixbasicdata.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/qx7filter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/yuy2.h"

namespace tqa::reduce {

namespace {

// Trailer offsets.
enum : size_t { kWidth = 2, kHeight = 4, kLastColumn = 12, kLastRow = 16, kCleared = 22, kCounter = 24 };
enum : size_t { kMilliseconds = 904, kFrameState = 1130 };
// The smallest trailer StoreFrame accepts: 904 + 4 = 908 bytes, just enough to hold the 32-bit
// milliseconds it rewrites.
constexpr uint64_t kStoredTrailer = kMilliseconds + 4;
constexpr uint32_t kSubframePeriodMs = 33;

// With videoTypes at 1, IsVideo compares just the first video entry; the second repeats it to fill
// the array.
const STrailerSeries kPascor{"Pascor", kPixelTypePascorIR, {kPixelTypePascorUYVY, kPixelTypePascorUYVY}, 1, false};
const STrailerSeries kMV9{"MV9", kPixelTypeMV9IR, {kPixelTypeMV9Screen, kPixelTypeMV9UYVY}, 2, true};

// The trailer of an infrared frame, when the frame holds its pixels and the whole
// trailer. The caller's frame buffer is writable (the filters' contract, see the
// header): this is the one place that takes the interface's constness away.
uint8_t* WritableTrailer(Span<const uint8_t> frame, uint16_t width, uint16_t height) {
  // After FrameBytes, at is both the size of the pixels and the offset of the trailer. A 640 x 480
  // frame has its trailer at 614400 and must hold at least 615548 bytes.
  uint64_t at = 0;
  if (!filters::FrameBytes(width, height, 2, at) || !filters::Holds(frame, at + kCameraTrailerSize)) return nullptr;
  return const_cast<uint8_t*>(frame.data()) + at;
}

// The first 16-bit word is the byte-order marker. It reads 2 when the trailer is in native order;
// the big-endian bytes 00 02 load as 512 on a little-endian machine.
bool IsNativeTrailer(const uint8_t* trailer) { return num::load<uint16_t>(trailer) == 2; }

// Turns the trailer to little-endian order where its marker says it is not.
uint8_t* ConvertedTrailer(Span<const uint8_t> frame, uint16_t width, uint16_t height) {
  // The swap changes the caller's buffer and turns the marker too, so a later call sees 2 and does
  // not swap back. Null means the frame was too short and nothing was written.
  uint8_t* t = WritableTrailer(frame, width, height);
  if (t != nullptr && !IsNativeTrailer(t)) SBasicData::ByteSwap(t, kCameraTrailerSize);
  return t;
}

// The trailer as the start of a basic-data record, the rest zero.
SBasicData RecordOf(const uint8_t* trailer) {
  SBasicData r;
  std::memcpy(r.bytes, trailer, kCameraTrailerSize);
  return r;
}

// Expects a trailer already in native order, so callers pass the result of ConvertedTrailer.
CDateTime TrailerTime(const uint8_t* trailer) { return BasicDataFrameTime(RecordOf(trailer)); }

}  // namespace

CTrailerFilter::~CTrailerFilter() = default;

const char* CTrailerFilter::GetName() { return series_.name; }

bool CTrailerFilter::IsVideo(SGuid type) const {
  for (uint32_t i = 0; i < series_.videoTypes; ++i)
    if (type == series_.video[i]) return true;
  return false;
}

bool CTrailerFilter::HasPixels(SGuid pixelType) { return pixelType == series_.ir; }
bool CTrailerFilter::HasTime(SGuid pixelType) { return pixelType == series_.ir; }
// MV9 infrared answers false because ParseFrame numbers those frames with the filter's own
// counter, not with one from the trailer.
bool CTrailerFilter::HasFrameCounter(SGuid pixelType) { return !series_.mv9 && pixelType == series_.ir; }
uint64_t CTrailerFilter::FrameCounterMaxValue(SGuid) { return 65535; }

bool CTrailerFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) {
  // The trailer must be present although just the pixels are handed out. The view points into the
  // caller's frame, so it lasts no longer than that buffer, and the trailer is not converted here.
  if (pixelType != series_.ir || WritableTrailer(frame, width, height) == nullptr) return false;
  view = TypedImageView(const_cast<uint8_t*>(frame.data()), EDataType::UInt16, width, height);
  return true;
}

bool CTrailerFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  const auto params = objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(stream, -1, true);
  const auto calibration = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(stream, 0, true);
  const auto info = objects.GetFrameInfoForStream(stream, 0, true);
  const auto camera = objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(stream, -1, true);
  preset = 0;
  if (params == nullptr || calibration == nullptr || info == nullptr || camera == nullptr) return false;
  const uint64_t pixels = filters::FramePixels(width, height);
  // An empty view asks for the metadata alone: the objects are filled and the pixel copy or
  // conversion is skipped.
  const bool inUse = filters::InUse(view);

  if (pixelType == series_.ir) {
    // Checked before the trailer is converted, so a view that does not fit leaves the frame buffer
    // as it was.
    if (!filters::ViewTakes(view, EDataType::UInt16, 2 * pixels)) return false;
    uint8_t* t = ConvertedTrailer(frame, width, height);
    if (t == nullptr) return false;
    // These fields are rewritten in the buffer before RecordOf copies it, so the record and the
    // caller's trailer agree. A 640 x 512 frame gets 640 and 512 as its size, 639 and 511 as its
    // last column and row.
    if (series_.mv9) {
      num::store<uint16_t>(t + kWidth, width);
      num::store<uint16_t>(t + kHeight, height);
      num::store<uint16_t>(t + kLastColumn, static_cast<uint16_t>(width - 1));
      num::store<uint16_t>(t + kLastRow, static_cast<uint16_t>(height - 1));
    } else {
      num::store<uint16_t>(t + kCleared, 0);
    }
    const SBasicData record = RecordOf(t);
    camera->valid = true;
    camera->basicData = record;
    // basicData is filled even though this flag stays false, so the flag must not be read as a
    // sign that the record is empty.
    camera->hasBasicData = false;
    camera->framePrefix.fill(0);
    camera->hasFramePrefix = false;
    CopyBasicDataToObjectParameters(record, *params);
    calibration->valid = true;
    CopyBasicDataToFactoryCal(record, *calibration);
    if (series_.mv9) {
      // A frame-state word of 0 sets the flag; other values clear it. The number comes from the
      // 16-bit filter counter, which goes from 65535 back to 0.
      info->frameFlag = record.Get<uint16_t>(kFrameState) == 0;
      info->frame = frameCounter++;
    } else {
      info->frameFlag = true;
      info->frame = record.Get<uint16_t>(kCounter);
    }
    info->preset = 0;
    info->frameTime = BasicDataFrameTime(record);
    info->timeSource = ETimeSource::Camera;
    info->frameExtra.Clear();
    if (inUse) std::memcpy(view.data, frame.data(), 2 * pixels);
    return true;
  }

  if (!IsVideo(pixelType)) return false;
  if (!filters::ViewTakes(view, EDataType::RGB24, 3 * pixels)) return false;
  // The frame's length matters just when pixels are wanted. FitsInt guards the cast below, since
  // the converter takes its pixel count as an int.
  if (inUse && (!filters::Holds(frame, 2 * pixels) || !filters::FitsInt(pixels))) return false;
  // Marks the calibration and camera info of an earlier infrared frame as not belonging to this
  // video frame. The object parameters keep their values.
  calibration->valid = false;
  camera->valid = false;
  if (series_.mv9) {
    info->preset = 0;
    info->frameTime = CDateTime::Now();
  } else {
    // Must come before the assignments below, which set the flag, time source and number on top of
    // the defaults.
    info->Default();
  }
  info->frameFlag = true;
  info->timeSource = ETimeSource::PC;
  info->frame = frameCounter++;
  info->frameExtra.Clear();
  if (inUse) ConvertUYVYToRGB(static_cast<uint8_t*>(view.data), frame.data(), static_cast<int>(pixels), false);
  return true;
}

bool CTrailerFilter::ParsePreset(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset) {
  preset = 0;
  return true;
}

bool CTrailerFilter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) {
  // Video carries no time, so the answer is the moment of the call and differs from one call to
  // the next.
  if (pixelType != series_.ir) {
    time = CDateTime::Now();
    return true;
  }
  const uint8_t* t = ConvertedTrailer(frame, width, height);
  if (t == nullptr) return false;
  time = TrailerTime(t);
  return true;
}

bool CTrailerFilter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                       uint64_t& counter) {
  // Gives the number the next counted frame will receive: after ParseFrame has numbered a frame 7,
  // this returns 8.
  if (series_.mv9 || pixelType != series_.ir) {
    counter = frameCounter;
    return true;
  }
  // A camera's trailer is big-endian until a ParseFrame turns it; read by its marker so
  // that the counter is the same before and after.
  const uint8_t* t = WritableTrailer(frame, width, height);
  if (t == nullptr) return false;
  uint16_t v = num::load<uint16_t>(t + kCounter);
  // Stored big-endian as 01 02, the counter loads as 0x0201 on a little-endian machine and is
  // swapped to 0x0102, or 258.
  counter = IsNativeTrailer(t) ? v : filters::ByteSwapped(v);
  return true;
}

bool CTrailerFilter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                    uint8_t& preset, uint64_t& counter, CDateTime& time) {
  preset = 0;
  // Preset and counter are set before the trailer is looked for, so a refused frame leaves them
  // written but the time untouched.
  counter = series_.mv9 ? frameCounter : 0;
  if (pixelType != series_.ir) {
    time = CDateTime::Now();
    return true;
  }
  const uint8_t* t = ConvertedTrailer(frame, width, height);
  if (t == nullptr) return false;
  // A plain load is enough here because ConvertedTrailer has already put the trailer in native
  // order.
  if (!series_.mv9) counter = num::load<uint16_t>(t + kCounter);
  time = TrailerTime(t);
  return true;
}

CPascorFilter::CPascorFilter() : CTrailerFilter(kPascor) {}
CPascorFilter::~CPascorFilter() = default;

bool CPascorFilter::Register() {
  filterFactory()->Register<CPascorFilter>("Pascor", SFilterFactoryExtraStuff({kPixelTypePascorIR, kPixelTypePascorUYVY}));
  // The camera-interface formats are the QX7 filter's too; whichever registers first
  // keeps them, with the same values.
  struct SType {
    SGuid id;
    const char* name;
    EDataType type;
    SGuid base;
  };
  // Bases stand before the types built on them: F7M0 and UYVY are registered ahead of the two
  // Pascor types that name them.
  const SType types[] = {
      {kPixelTypeF7M0, "F7M0", EDataType::UInt16, kPixelTypeGrayscaleUInt16},
      {kPixelTypeF7M2, "F7M2", EDataType::UInt16, kPixelTypeGrayscaleUInt16},
      {kPixelTypeBaseUYVY, "UYVY", EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeBaseYUY2, "YUY2", EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeF7M3, "F7M3", EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeY800, "Y800", EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypePascorIR, "Pascor IR (F7M0)", EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypePascorUYVY, "Pascor YUV (UYVY)", EDataType::RGB24, kPixelTypeBaseUYVY},
  };
  for (const SType& t : types) RegisterPixelType(t.id, t.name, 2, t.type, t.base);
  return true;
}

bool RegisterPascorFilter() { return CPascorFilter::Register(); }

CMV9Filter::CMV9Filter() : CTrailerFilter(kMV9) {}
CMV9Filter::~CMV9Filter() = default;

bool CMV9Filter::Register() {
  filterFactory()->Register<CMV9Filter>(
      "MV9", SFilterFactoryExtraStuff({kPixelTypeMV9IR, kPixelTypeMV9Screen, kPixelTypeMV9UYVY}));
  RegisterPixelType(kPixelTypeMV9IR, "MV9 IR (F7M2)", 2, EDataType::UInt16, kPixelTypeRoot);
  RegisterPixelType(kPixelTypeMV9Screen, "MV9 Screen (F7M3)", 2, EDataType::RGB24, kPixelTypeRoot);
  RegisterPixelType(kPixelTypeMV9UYVY, "MV9 YUV (UYVY)", 2, EDataType::RGB24, kPixelTypeRoot);
  return true;
}

bool RegisterMV9Filter() { return CMV9Filter::Register(); }

bool CMV9Filter::StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                            uint16_t frameCount, uint16_t frameIndex, Span<uint8_t> destination) {
  // A chunk with fewer than two frames needs no cutting and goes to the base class.
  if (frameCount < 2) return IFilter::StoreFrame(chunk, pixelType, width, height, frameCount, frameIndex, destination);
  const uint64_t block = 2 * filters::FramePixels(width, height);
  const uint64_t blocks = block * frameCount;  // below 2^49
  // The last condition keeps the milliseconds field inside the chunk, as it ends 908 bytes into
  // the trailer.
  if (chunk.data() == nullptr || chunk.size() < block * (uint64_t{frameIndex} + 1) ||
      chunk.size() < blocks + kStoredTrailer)
    return false;
  // Whatever follows the last pixel block counts as trailer, so one longer than 908 bytes is
  // copied whole.
  const uint64_t trailer = chunk.size() - blocks;
  if (destination.data() == nullptr || destination.size() < block + trailer) return false;
  std::memcpy(destination.data(), chunk.data() + block * frameIndex, block);
  std::memcpy(destination.data() + block, chunk.data() + blocks, trailer);
  uint8_t* ms = destination.data() + block + kMilliseconds;
  // The trailer is still big-endian, so the value is swapped, shifted and swapped back. With four
  // frames the step is 33 / 4 = 8 ms, giving shifts of 0, 8, 16 and 24; with two frames the second
  // moves by 16.
  const uint32_t shifted = filters::ByteSwapped(num::load<uint32_t>(ms)) + frameIndex * (kSubframePeriodMs / frameCount);
  num::store<uint32_t>(ms, filters::ByteSwapped(shifted));
  return true;
}

}  // namespace tqa::reduce
