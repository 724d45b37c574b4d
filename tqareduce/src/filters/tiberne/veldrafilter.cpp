/*
 * Reads the header row and the pixels of a camera stream. The parsing methods share one path: the
 * type is checked, the header bytes the frame holds are copied into a zero-filled word array, and
 * the whole header is decoded from that copy even when the caller wants one field. ParseFrame also
 * files the fields into a record chosen by stream and preset before it copies pixels, while
 * GetPixels only describes them in place.
 */
#include "filters/tiberne/veldrafilter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "filters/tiberne/headerwords.h"
#include "filters/tiberne/tiberneheader.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {

namespace veldra {

namespace {

using Words = std::array<uint16_t, kHeaderWords>;

// The header region of a frame: 2 x min(width, 128) bytes.
uint32_t RegionBytes(uint16_t width) { return 2 * std::min<uint32_t>(width, kHeaderWords); }

// What the frame holds of its header region, zero past it; the parsers read words up to
// 123, which a narrow frame or a short extracted header does not have.
Words WordsOf(Span<const uint8_t> frame, uint16_t width) {
  Words w{};
  // A null span counts as empty. The region is at most 256 bytes, the size of the array, so the
  // smaller of the two lengths stays inside both buffers.
  const uint64_t n = frame.data() == nullptr ? 0 : std::min<uint64_t>(frame.size(), RegionBytes(width));
  if (n > 0) std::memcpy(w.data(), frame.data(), n);
  return w;
}

// 1 / 1023 x 2.44 in single precision: the housing codes and the analog inputs.
float TenBitVolts(uint16_t code) { return static_cast<float>(code) / 1023.0f * 2.44f; }

// Word 24 is where the narrow Tiberne layout starts its time, so that decoder is reused. The day
// is read separately and without the cap at 999 that DecodeTime applies: 0x45 in word 30 and 0x01
// in word 31 give day 145.
CDateTime TimeOf(const Words& w) {
  tiberne::SHeader t;
  tiberne::DecodeTimeOfDay(w.data(), 24, t);
  // Low bytes only: thousands and hundreds in word 31, tens and units in word 30.
  t.dayOfYear = tiberne::DayOfYearDigits(GetHeaderUInt16(w.data(), 30, true));
  return tiberne::FrameTime(t);
}

// In the multi-word reads, a last argument of true takes the lowest word as the least significant
// byte and false takes it as the most significant. The fields mix both orders, so each call must
// keep its own.
SHeader DecodeWords(const Words& w) {
  const uint16_t* p = w.data();
  SHeader h;
  h.presetByte = GetHeaderUInt8(p, 1);
  h.integrationCount = GetHeaderUInt32(p, 2, false);
  for (uint32_t i = 0; i < 10; ++i) h.fpaControl[i] = GetHeaderUInt8(p, 6 + i);
  h.frameCounter = GetHeaderUInt24(p, 16, false);
  h.saturationThreshold = GetHeaderUInt16(p, 19, false);
  h.saturatedPixels = GetHeaderUInt24(p, 21, false);
  h.time = TimeOf(w);
  h.irigLock = GetHeaderUInt8(p, 32);
  h.humidity = GetHeaderUInt8(p, 33);
  h.pressure = GetHeaderUInt8(p, 34);
  // Signed hundredths of a degree: 0xFF38 is -200 and reads as -2.00.
  h.tempSensor = static_cast<float>(static_cast<int16_t>(GetHeaderUInt16(p, 35, true))) / 100.0f;
  float* housing[3] = {&h.frontPanelTemp, &h.airGapTemp, &h.dewarTemp};
  // Code 314 is about 0.749 V, and (0.749 - 0.5) x 100 gives about 24.9 degrees. The 16 bits are
  // used unmasked, so a code over 1023 reads above 2.44 V.
  for (uint32_t i = 0; i < 3; ++i) *housing[i] = (TenBitVolts(GetHeaderUInt16(p, 43 + 2 * i, true)) - 0.5f) * 100.0f;
  // Fixed point with 14 fraction bits: 0x4000 is a gain of 1.
  h.digitalGain = static_cast<float>(GetHeaderUInt16(p, 52, false)) * 0x1p-14f;
  // Signed half steps: 0xFFFF is -0.5.
  h.digitalOffset = static_cast<float>(static_cast<int16_t>(GetHeaderUInt16(p, 54, false))) * 0.5f;
  h.adResolution = GetHeaderUInt8(p, 58);
  // Maps codes 0 to 4095 onto -2.5 V to +2.5 V.
  h.analogOffset = static_cast<float>(GetHeaderUInt16(p, 59, false)) / 4095.0f * 5.0f - 2.5f;
  for (uint32_t i = 0; i < 3; ++i) h.analogIn[i] = TenBitVolts(GetHeaderUInt16(p, 61 + 2 * i, true));
  h.digitalIn = GetHeaderUInt8(p, 67);
  h.digitalOut = GetHeaderUInt8(p, 68);
  h.framePeriodCount = GetHeaderUInt32(p, 69, false);
  h.saturationPixelThreshold = GetHeaderUInt32(p, 73, false);
  h.saturationFlag = GetHeaderUInt8(p, 77);
  h.detectorType = GetHeaderUInt8(p, 117);
  h.roicType = GetHeaderUInt8(p, 118);
  h.cameraType = GetHeaderUInt8(p, 119);
  h.serialNumber = GetHeaderUInt24(p, 120, false);
  h.lensId = GetHeaderUInt8(p, 123);
  return h;
}

// The preset comes in separately because h keeps the unmasked byte, while the entry shows the
// two-bit number the record is filed under.
void AddEntries(const SHeader& h, uint8_t preset, CFrameInfoExtra& e) {
  const auto integer = [&e](const char* name, uint32_t v, const char* unit = "") {
    e.Add(name, fmt::format("{}", v), unit, "int");
  };
  const auto flag = [&e](const char* name, uint8_t v) { e.Add(name, v != 0 ? "T" : "F", "", "bool"); };
  const auto fixed2 = [&e](const char* name, float v, const char* unit) {
    e.Add(name, fmt::format("{:0.2f}", v), unit, "float");
  };
  const auto hex2 = [&e](const char* name, uint8_t v) { e.Add(name, fmt::format("{:02X}", v), "", "int"); };
  const uint8_t* c = h.fpaControl;
  integer("HR4_ActivePreset", preset);
  e.Add("HR4_IntegrationTime", fmt::format("{}", h.IntegrationTime()), "ms", "float");
  e.Add("HR4_FPAControlWord",
        fmt::format("0x{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", c[0], c[1], c[2], c[3], c[4], c[5],
                    c[6], c[7], c[8], c[9]),
        "", "ascii");
  integer("HR4_FrameCounter", h.frameCounter);
  integer("HR4_SaturationThreshold", h.saturationThreshold);
  integer("HR4_SaturationPixelThreshold", h.saturationPixelThreshold);
  integer("HR4_SaturatedPixels", h.saturatedPixels);
  flag("HR4_SaturationFlag", h.saturationFlag);
  flag("HR4_IRIGLocked", h.irigLock);
  integer("HR4_HumiditySensor", h.humidity);
  integer("HR4_PressureSensor", h.pressure);
  fixed2("HR4_TempSensor", h.tempSensor, "deg C");
  fixed2("HR4_FrontPanelTemp", h.frontPanelTemp, "deg C");
  fixed2("HR4_AirGapTemp", h.airGapTemp, "deg C");
  // The camera's software labels this one in Kelvin, though it is scaled as the two above.
  fixed2("HR4_DewarTemp", h.dewarTemp, "K");
  e.Add("HR4_DigitalGain", fmt::format("{:0.3f}", h.digitalGain), "", "float");
  e.Add("HR4_DigitalOffset", fmt::format("{:0.1f}", h.digitalOffset), "", "float");
  integer("HR4_ADResolution", h.adResolution, "bits");
  e.Add("HR4_AnalogOffset", fmt::format("{}", h.analogOffset), "V", "float");
  fixed2("HR4_AnalogIn1", h.analogIn[0], "V");
  fixed2("HR4_AnalogIn2", h.analogIn[1], "V");
  fixed2("HR4_AnalogIn3", h.analogIn[2], "V");
  hex2("HR4_DigitalIn", h.digitalIn);
  hex2("HR4_DigitalOut", h.digitalOut);
  e.Add("HR4_FrameRate", fmt::format("{:0.2f}", h.FrameRate()), "frames/second", "float");
  integer("HR4_DetectorType", h.detectorType);
  integer("HR4_ROICType", h.roicType);
  integer("HR4_CameraType", h.cameraType);
  integer("HR4_CameraSN", h.serialNumber);
  integer("HR4_LensID", h.lensId);
}

// The header type is accepted so that a header taken out by ExtractHeader can be parsed by itself.
// For a 16-bit grey frame, row 0 is read as a header as well.
bool Accepted(SGuid type) {
  return type == kPixelTypeVeldra || type == kHeaderTypeVeldra || type == kPixelTypeGrayscaleUInt16;
}

}  // namespace

double SHeader::IntegrationTime() const { return static_cast<double>(integrationCount) * 156.25; }

// The count is in steps of 156.25 ns: 64000 steps make 10 ms, or 100 frames per second.
double SHeader::FrameRate() const { return 1e9 / (static_cast<double>(framePeriodCount) * 156.25); }

SHeader Decode(Span<const uint8_t> frame, uint16_t width) { return DecodeWords(WordsOf(frame, width)); }

}  // namespace veldra

using veldra::Accepted;

CVeldraFilter::~CVeldraFilter() = default;

bool CVeldraFilter::Register() {
  // The header type is listed for lookups but not entered in the pixel-type registry.
  filterFactory()->Register<CVeldraFilter>("Veldra", SFilterFactoryExtraStuff({kPixelTypeVeldra, kHeaderTypeVeldra}));
  RegisterPixelType(kPixelTypeVeldra, "VLZ", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  return true;
}

bool RegisterVeldraFilter() { return CVeldraFilter::Register(); }

const char* CVeldraFilter::GetName() { return "Veldra"; }

// An extracted header has no pixel rows, so the header type is left out.
bool CVeldraFilter::HasPixels(SGuid pixelType) {
  return pixelType == kPixelTypeVeldra || pixelType == kPixelTypeGrayscaleUInt16;
}

bool CVeldraFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              TypedImageView& view) {
  if (!HasPixels(pixelType)) return false;
  // The extra row is the header. The product is formed in 64 bits because the largest sizes pass 4
  // GiB; 640 x 512 needs 1280 x 513 = 656640 bytes.
  if (!filters::Holds(frame, uint64_t{2} * width * (uint64_t{height} + 1))) return false;
  // The view points into the frame, so it is valid only as long as the frame's memory, and writing
  // through it changes the frame.
  view = TypedImageView(const_cast<uint8_t*>(frame.data()) + uint64_t{2} * width, EDataType::UInt16, width, height);
  return true;
}

bool CVeldraFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  if (!Accepted(pixelType)) return false;
  const veldra::SHeader h = veldra::Decode(frame, width);
  const uint8_t p = h.presetByte & 3;
  // The two preset bits choose the record: a byte of 0x12 is filed under preset 2, while
  // ParsePreset reports 18.
  const auto info = objects.GetFrameInfoForStream(stream, p, true);
  if (!info) return false;
  info->frameFlag = true;
  info->preset = p;
  info->frame = h.frameCounter;
  info->frameTime = h.time;
  info->timeSource = h.irigLock != 0 ? ETimeSource::IRIG : ETimeSource::Camera;
  // Cleared first so that entries of the record's previous frame do not stay beside the new ones.
  info->frameExtra.Clear();
  veldra::AddEntries(h, p, info->frameExtra);
  preset = p;

  // With no view to fill, the header alone is enough, so a frame without pixels succeeds.
  if (!filters::InUse(view)) return true;
  const uint64_t row = uint64_t{2} * width;
  // The check keeps frame.size() - row from wrapping when the frame is shorter than its header
  // row; such a frame goes on as an empty span.
  const filters::Bytes pixels =
      filters::Holds(frame, row) ? filters::Bytes(frame.data() + row, frame.size() - row) : filters::Bytes{};
  return filters::CopyIntoView(view, EDataType::UInt16, pixels, row * height);
}

bool CVeldraFilter::ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                uint8_t& preset) {
  if (!Accepted(pixelType)) return false;
  preset = veldra::Decode(frame, width).presetByte;
  return true;
}

bool CVeldraFilter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                              CDateTime& time) {
  if (!Accepted(pixelType)) return false;
  // A short frame is not refused: words past its end read as zero, so the result is true even for
  // an empty frame.
  time = veldra::Decode(frame, width).time;
  return true;
}

bool CVeldraFilter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                      uint64_t& counter) {
  if (!Accepted(pixelType)) return false;
  counter = veldra::Decode(frame, width).frameCounter;
  return true;
}

bool CVeldraFilter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                   uint8_t& preset, uint64_t& counter, CDateTime& time) {
  if (!Accepted(pixelType)) return false;
  const veldra::SHeader h = veldra::Decode(frame, width);
  preset = h.presetByte;
  counter = h.frameCounter;
  time = h.time;
  return true;
}

bool CVeldraFilter::HasTime(SGuid) { return true; }

bool CVeldraFilter::HasFrameCounter(SGuid) { return true; }

// The counter is three header bytes, so 16777215 is the largest value it can hold.
uint64_t CVeldraFilter::FrameCounterMaxValue(SGuid) { return 0xFFFFFF; }

// Grey frames are parsed as having a header but are not offered for extraction; GetHeaderInfo and
// ExtractHeader refuse them too.
bool CVeldraFilter::HasHeader(SGuid pixelType) { return pixelType == kPixelTypeVeldra; }

bool CVeldraFilter::IsHeader(SGuid type) { return type == kHeaderTypeVeldra; }

bool CVeldraFilter::GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t, uint32_t, SGuid& headerType,
                                  uint32_t& headerSize) {
  if (pixelType != kPixelTypeVeldra) return false;
  headerType = kHeaderTypeVeldra;
  // Must agree with the bound in ExtractHeader: 128 bytes at width 64, 256 from width 128 on.
  headerSize = 2 * std::min<uint32_t>(width, veldra::kHeaderWords);
  return true;
}

bool CVeldraFilter::ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                  Span<uint8_t> header) {
  if (pixelType != kPixelTypeVeldra) return false;
  // Zeroing comes before the copy, so what the frame cannot supply reads as zero. The size tests
  // keep the null pointer of an empty span away from memset and memcpy.
  if (header.size() > 0) std::memset(header.data(), 0, header.size());
  const uint64_t n = std::min<uint64_t>({header.size(), frame.data() == nullptr ? 0 : frame.size(),
                                         2 * std::min<uint32_t>(width, veldra::kHeaderWords)});
  if (n > 0) std::memcpy(header.data(), frame.data(), n);
  return true;
}

}  // namespace tqa::reduce
