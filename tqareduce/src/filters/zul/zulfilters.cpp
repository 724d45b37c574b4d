/*
 * Decodes frames that carry a camera header in their first row and pixels in the rows below, for
 * two camera series told apart by an SZULSeries. The Parse methods first ask Knows about the type,
 * then let HeaderOf make a zero-padded copy of the header, and decode from that copy rather than
 * from the frame. ParseFrame turns it into the frame-info record with its named entries and copies
 * the pixels; the smaller calls read single items and ask for fewer bytes. Header-only frames take
 * the same path, which is why missing pixels are no error there.
 */
#include "filters/zul/zulfilters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "filters/zul/zulheader.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

namespace {

constexpr SZULSeries kJT{"ZUL-JT", kPixelTypeZULJT, kHeaderTypeZULJT, 48, 96, false};
constexpr SZULSeries kMV{"ZUL-MV", kPixelTypeZULMV, kHeaderTypeZULMV, 64, kZULHeaderBytes, true};

// Ends of the fields the single-item operations read.
constexpr uint32_t kPresetEnd = 12;
constexpr uint32_t kTimeEnd = 10;
// Preset and time end before this offset too, so ParseBasicInfo uses it for all three items.
constexpr uint32_t kCounterEnd = 24;
// The status word fills bytes 10 and 11, hence the end of 12 for the preset.
constexpr uint32_t kStatusOffset = 10;
constexpr uint64_t kTriggerChunkBytes = 126;

// Bytes of the header that fit in the first row, as the pixels start with the next one. For a
// header of 48 words, a width of 640 gives 96 bytes and a width of 32 gives 64.
uint32_t HeaderRegion(const SZULSeries& s, uint16_t width) { return 2 * std::min<uint32_t>(width, s.headerWords); }

// The header region of the frame, zero-padded to the decoders' size, when the frame holds
// the bytes an operation reads (up to end, but no further than the region): a header-only
// frame of a narrow stream holds less than the full header, and its missing fields read
// as zero. False for a frame shorter than that and for a region of no bytes.
bool HeaderOf(const SZULSeries& s, filters::Bytes frame, uint16_t width, uint32_t end, ZULHeaderBytes& out) {
  const uint32_t region = HeaderRegion(s, width);
  // A narrow stream cannot be asked for more than its row holds: at width 8 the region is 16
  // bytes, so a counter end of 24 becomes 16. Width 0 gives 0 and is refused.
  const uint32_t need = std::min(end, region);
  if (need == 0 || !filters::Holds(frame, need)) return false;
  // The copy stops at the region even if the frame goes on, so that pixels of a narrow frame are
  // not decoded as header fields.
  out = filters::PaddedCopy<kZULHeaderBytes>(filters::Bytes(frame.data(), std::min<uint64_t>(frame.size(), region)));
  return true;
}

const char* Flag(bool b) { return b ? "T" : "F"; }

// With these two overloads a narrower integer would be ambiguous, so callers widen their value to
// one of the two types first.
std::string Dec(uint64_t v) { return fmt::format("{}", v); }
std::string Dec(int64_t v) { return fmt::format("{}", v); }

// Micrometres of a detector pixel by ROIC type; 0 for none.
uint32_t PixelPitch(uint8_t roicType) {
  switch (roicType) {
    case 3: case 4: case 5: return 18;
    case 9: return 15;
    case 11: return 25;
    case 12: case 13: case 14: return 14;
    case 16: case 17: case 18: return 12;
    default: return 0;
  }
}

// Gain 1 reads "Low" for ROIC type 10, "Med" for 19 and 20, and "1" for the others.
std::string GainText(uint8_t roicType, uint8_t gain) {
  if (roicType == 10) return gain == 0 ? "High" : "Low";
  if (roicType == 19 || roicType == 20) return gain == 0 ? "High" : gain == 1 ? "Med" : "Low";
  return Dec(uint64_t{gain});
}

// The lens entries of an MV header, and the field of view its focal length gives.
void AddLensEntries(const ZULHeaderBytes& bytes, const SZULHeader& h, CFrameInfoExtra& e, CReduceObjectArray& objects) {
  const auto temp = [&e](const char* name, float v) { e.Add(name, fmt::format("{:0.2f}", v), "deg C", "float"); };
  SZULLens lens;
  // Two decoders are tried on the same header, and each adds its entries only if it reports
  // success. Within the first, the lens kind decides which further entries exist.
  if (DecodeZULLens(bytes, lens) == kZULLensOk) {
    e.Add("LensFocalLength", fmt::format("{:0.2f}", lens.focalLengthMm), "mm", "float");
    e.Add("LensFOVEncoderPos", Dec(int64_t{lens.fovEncoderPos}), "", "int");
    e.Add("LensFocusEncoderPos", Dec(int64_t{lens.focusEncoderPos}), "", "int");
    if (lens.kind == 4) e.Add("LensExpander", Flag(lens.expander), "", "bool");
    if (lens.kind == 1) {
      temp("LensAnalogTemp", lens.analogTemp);
      temp("LensBoardTemp", lens.boardTemp);
    }
    temp("LensExtTemp1", lens.extTemp1);
    temp("LensExtTemp2", lens.extTemp2);
    if (lens.kind == 1) temp("LensExtTemp3", lens.extTemp3);
    const uint32_t pitch = PixelPitch(h.roicType);
    // Without a known pixel pitch no angle can be worked out, so the field-of-view record is not
    // even requested.
    const auto fov = pitch != 0 ? objects.GetFOV(true) : nullptr;
    if (fov != nullptr) {
      // Micrometres over millimetres give milliradians, and the factor 1000 makes them
      // microradians: a pitch of 15 with a 50 mm lens gives 0.3 * 1000 = 300.
      const double ifov = static_cast<double>(static_cast<float>(pitch) / lens.focalLengthMm) * 1000.0;
      fov->cameraIFovValid = true;
      fov->valid = true;
      fov->cameraIHFov = ifov;
      fov->cameraIVFov = ifov;
      // The camera's angle is stored in either case but replaces the angle in use only if the
      // record asks for it. The entries below report the angle in use, which can differ from the
      // one just computed.
      if (fov->useCameraIFov) {
        fov->iHFov = fov->cameraIHFov;
        fov->iVFov = fov->cameraIVFov;
      }
      e.Add("IHFOV", fmt::format("{:0.3f}", fov->iHFov), "microradians", "float");
      e.Add("IVFOV", fmt::format("{:0.3f}", fov->iVFov), "microradians", "float");
    }
  }
  SZULLensV2 v2;
  // Shares the name LensFocusEncoderPos with the first decoder; Add keeps one entry per name, so
  // this value would replace the earlier one.
  if (DecodeZULLensV2(bytes, v2) == kZULLensOk) {
    e.Add("LensFocusEncoderPos", Dec(uint64_t{v2.focusEncoderPos}), "", "int");
    if (v2.lensType == 2) temp("LensTemp", v2.lensTemp);
  }
}

// The named entries of a header, in the series' order.
void AddEntries(const SZULSeries& s, const ZULHeaderBytes& bytes, const SZULHeader& h, CFrameInfoExtra& e,
                CReduceObjectArray& objects) {
  // These helpers fix the number format, unit and type text of an entry, so that one kind of
  // quantity reads the same throughout the record.
  const auto temp = [&e](const char* name, float v) { e.Add(name, fmt::format("{:0.2f}", v), "deg C", "float"); };
  const auto volts = [&e](const char* name, float v) { e.Add(name, fmt::format("{:0.3f}", v), "V", "float"); };
  const auto integer = [&e](const char* name, uint64_t v, const char* unit = "") { e.Add(name, Dec(v), unit, "int"); };
  const auto flag = [&e](const char* name, bool v) { e.Add(name, Flag(v), "", "bool"); };
  integer("ActivePreset", h.preset);
  integer("FrameCounter", h.frameCounter);
  integer("HeaderID", h.headerId);
  flag("IRIGLocked", h.irigLocked);
  flag("Trigger", h.trigger);
  if (s.mv) flag("RecordStart", h.recordStart);
  flag("VideoNUCOn", h.videoNucOn);
  flag("GigENucOn", h.gigeNucOn);
  flag("CameraLinkNUCOn", h.cameraLinkNucOn);
  flag("FlagInFOV", h.flagInFov);
  if (s.mv) {
    // The same header value appears as "ChassisTemp" in the other series.
    temp("FrontPanelTemp", h.chassisTemp);
    temp("AirGapTemp", h.airGapTemp);
    temp("InternalTemp", h.internalTemp);
    // For detector types 1 and 2 the temperature is shown in Celsius, 300 K becoming "26.85"; the
    // rest stay in kelvin. The unit text changes along with the value.
    if (h.detectorType == 1 || h.detectorType == 2) {
      temp("FPATemp", static_cast<float>(static_cast<double>(h.fpaTempK) - 273.15));
    } else {
      e.Add("FPATemp", fmt::format("{:0.2f}", h.fpaTempK), "K", "float");
    }
  } else {
    temp("ChassisTemp", h.chassisTemp);
    e.Add("FPATemp", fmt::format("{:0.2f}", h.fpaTempK), "K", "float");
  }
  e.Add("IntegrationTime", fmt::format("{:f}", h.integrationTimeMs), "ms", "float");
  integer("FilterID", h.filterId);
  const auto& w = h.fpaControlWord;
  // Five words are joined with the first one leading, zero-padded so that each keeps its place: 1,
  // 2, 0, 0, 0 gives 0x00010002000000000000.
  e.Add("FPAControlWord", fmt::format("0x{:04X}{:04X}{:04X}{:04X}{:04X}", w[0], w[1], w[2], w[3], w[4]), "", "ascii");
  integer("SaturationThreshold", h.saturationThreshold, "cnt");
  integer("SaturatedPixels", h.saturatedPixels, "pixels");
  flag("SaturationFlag", h.saturationFlag);
  e.Add("FrameRate", fmt::format("{:0.2f}", h.frameRate), "frames/second", "float");
  e.Add("DigitalGain", fmt::format("{:0.3f}", h.digitalGain), "", "float");
  e.Add("DigitalOffset", fmt::format("{:0.1f}", h.digitalOffset), "", "float");
  integer("DetectorType", h.detectorType);
  volts("AnalogOffset", h.analogOffset);
  temp("MainBoardTemp", h.mainBoardTemp);
  temp("PowerBoardTemp", h.powerBoardTemp);
  temp("DigitizerBoardTemp", h.digitizerBoardTemp);
  // One header value under two names: which part it belongs to depends on the series.
  temp(s.mv ? "NUCFlagTemp" : "LensTemp", h.auxTemp);
  volts("AnalogIn_1", h.analogIn[0]);
  volts("AnalogIn_2", h.analogIn[1]);
  volts("AnalogIn_3", h.analogIn[2]);
  integer("LockinPhase", h.lockinPhase);
  integer("LockinPeriod", h.lockinPeriod);
  integer("LockinValue", h.lockinValue);
  e.Add("DigitalIn", fmt::format("0x{:02X}", h.digitalIn), "", "int");
  e.Add("DigitalOut", fmt::format("0x{:02X}", h.digitalOut), "", "int");
  integer("ADResolution", h.adResolution, "bits");
  integer("ROICType", h.roicType);
  integer("CameraType", h.cameraType);
  integer("CameraSubType", h.cameraSubType);
  integer("CameraSN", h.cameraSN);
  integer("LensID", h.lensId);
  // The JT entries end here. What follows, the lens included, is added for MV headers alone.
  if (!s.mv) return;
  flag("SkimmingEnabled", h.skimmingEnabled);
  e.Add("SkimmingVoltage", fmt::format("{:0.3f}", h.skimmingVoltage), "V", "float");
  e.Add("FPAGain", GainText(h.roicType, h.fpaGain), "", "ascii");
  AddLensEntries(bytes, h, e, objects);
}

}  // namespace

CZULFilter::~CZULFilter() = default;

// Plain 16-bit grayscale is accepted beside the series' own types, so under that label too the
// first row is read as a header.
bool CZULFilter::Knows(SGuid type) const {
  return type == series_.streamType || type == series_.headerType || type == kPixelTypeGrayscaleUInt16;
}

const char* CZULFilter::GetName() { return series_.name; }

bool CZULFilter::HasPixels(SGuid pixelType) {
  return pixelType == series_.streamType || pixelType == kPixelTypeGrayscaleUInt16;
}

bool CZULFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                           TypedImageView& view) {
  if (!HasPixels(pixelType)) return false;
  // The header row comes on top of the pixel rows: 640 x 512 needs 1280 * 513 = 656640 bytes. The
  // arithmetic is in 64 bits because the largest dimensions pass 32.
  const uint64_t total = uint64_t{2} * width * (uint64_t{height} + 1);
  if (!filters::Holds(frame, total)) return false;
  // Points one row into the frame without copying, so the view is valid only as long as the
  // frame's memory.
  view = TypedImageView(const_cast<uint8_t*>(frame.data()) + uint64_t{2} * width, EDataType::UInt16, width, height);
  return true;
}

bool CZULFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                            uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  ZULHeaderBytes bytes;
  // Asks for all the bytes the series decodes, or the whole region where the row is narrower.
  if (!Knows(pixelType) || !HeaderOf(series_, frame, width, series_.parsedBytes, bytes)) return false;
  const SZULHeader h = DecodeZULHeader(bytes);
  // An abated stream keeps its header-only frames under preset 0; "ActivePreset" still
  // tells the camera's.
  uint8_t chosen = h.preset;
  if (series_.mv && pixelType == series_.headerType) {
    const auto source = objects.GetSourceInfoForStream(stream, false);
    if (source != nullptr && source->abated) chosen = 0;
  }
  // Set before the record and the view are dealt with, so the caller's preset may have changed
  // even when the result is false.
  preset = chosen;
  const auto info = objects.GetObjectOfTypeForStream<CFrameInfoReduceObject>(stream, chosen, true);
  if (info == nullptr) return false;
  info->frameFlag = true;
  info->preset = chosen;
  info->frame = h.frameCounter;
  info->frameTime = ZULFrameTime(DecodeZULTime(bytes), series_.mv);
  info->timeSource = h.irigLocked ? ETimeSource::IRIG : ETimeSource::Camera;
  // Several entries depend on the header, the lens ones among them; without this, those of an
  // earlier frame would stay on.
  info->frameExtra.Clear();
  AddEntries(series_, bytes, h, info->frameExtra, objects);

  // The record is complete at this point, so a caller without a view succeeds, and a view of
  // another size or type is refused with the record already filled.
  if (!filters::InUse(view)) return true;
  if (view.width != width || view.height != height || view.type != EDataType::UInt16) return false;
  uint64_t viewBytes = 0;
  const uint64_t row = uint64_t{2} * width;
  if (!filters::ViewBytes(view, viewBytes)) return false;
  // A header-only frame may be shorter than a row, and the unsigned subtraction below would then
  // wrap: 96 bytes against a row of 1280. A frame cut short in its pixels fills the start of the
  // view and leaves the rest as it was.
  if (frame.size() > row) {
    const uint64_t n = std::min(frame.size() - row, viewBytes);
    if (n > 0) std::memcpy(view.data, frame.data() + row, n);
  }
  return true;
}

bool CZULFilter::ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t, uint8_t& preset) {
  ZULHeaderBytes bytes;
  if (!Knows(pixelType) || !HeaderOf(series_, frame, width, kPresetEnd, bytes)) return false;
  // The preset is the low two bits of the first status byte, so it runs from 0 to 3: 0x87 gives 3.
  preset = static_cast<uint8_t>(bytes[kStatusOffset] & 3);
  return true;
}

bool CZULFilter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t, CDateTime& time) {
  ZULHeaderBytes bytes;
  if (!Knows(pixelType) || !HeaderOf(series_, frame, width, kTimeEnd, bytes)) return false;
  time = ZULFrameTime(DecodeZULTime(bytes), series_.mv);
  return true;
}

bool CZULFilter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                   uint64_t& counter) {
  ZULHeaderBytes bytes;
  if (!Knows(pixelType) || !HeaderOf(series_, frame, width, kCounterEnd, bytes)) return false;
  // The whole header is decoded although just 24 bytes were asked for; fields beyond a short frame
  // come out as zero, and the counter lies before that end.
  counter = DecodeZULHeader(bytes).frameCounter;
  return true;
}

bool CZULFilter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                uint8_t& preset, uint64_t& counter, CDateTime& time) {
  ZULHeaderBytes bytes;
  if (!Knows(pixelType) || !HeaderOf(series_, frame, width, kCounterEnd, bytes)) return false;
  const SZULHeader h = DecodeZULHeader(bytes);
  // This is the camera's own preset, without the change to 0 that ParseFrame makes for header-only
  // frames of an abated MV stream.
  preset = h.preset;
  counter = h.frameCounter;
  time = ZULFrameTime(DecodeZULTime(bytes), series_.mv);
  return true;
}

bool CZULFilter::CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t, uint16_t, uint16_t,
                                 uint8_t trigger, bool& triggered, uint16_t& frameIndex) {
  // Trigger numbers are positions in the list of GetTriggerFields: JT has number 0, MV has 0 and
  // 1.
  const uint8_t triggers = series_.mv ? 2 : 1;
  uint16_t status = 0;
  // Works on the raw chunk instead of a padded copy, so a chunk that is too short is refused
  // rather than read as not triggered.
  if (trigger >= triggers || !Knows(pixelType) || !filters::Holds(chunk, kTriggerChunkBytes) ||
      !filters::ReadAt(chunk, kStatusOffset, status)) {
    return false;
  }
  // Trigger 0 is the top bit of the status word and trigger 1 the one below: a status of 0x4000
  // reports RecordStart but not Trigger.
  triggered = (status & (trigger == 0 ? 0x8000 : 0x4000)) != 0;
  frameIndex = 0;
  return true;
}

bool CZULFilter::HasTime(SGuid) { return true; }

bool CZULFilter::HasFrameCounter(SGuid) { return true; }

// The counter is returned in 64 bits but counts up to the 32-bit limit, which a caller needs to
// know to recognise a wrap.
uint64_t CZULFilter::FrameCounterMaxValue(SGuid) { return 0xFFFFFFFFu; }

bool CZULFilter::GetTriggerFields(SGuid, std::vector<std::string>& fields) {
  fields.clear();
  fields.emplace_back("Trigger");
  if (series_.mv) fields.emplace_back("RecordStart");
  return true;
}

// Narrower than Knows: frames labelled grayscale can be parsed, but GetHeaderInfo and
// ExtractHeader refuse them.
bool CZULFilter::HasHeader(SGuid pixelType) { return pixelType == series_.streamType; }

bool CZULFilter::IsHeader(SGuid type) { return type == series_.headerType; }

bool CZULFilter::GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t, uint32_t, SGuid& headerType,
                               uint32_t& headerSize) {
  if (pixelType != series_.streamType) return false;
  headerType = series_.headerType;
  headerSize = HeaderRegion(series_, width);
  return true;
}

bool CZULFilter::ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                               Span<uint8_t> header) {
  if (pixelType != series_.streamType) return false;
  // Cleared first, so whatever the frame or the region does not supply reads as zero. An empty or
  // null frame therefore yields a header of zeros and still returns true.
  if (header.size() > 0) std::memset(header.data(), 0, header.size());
  // Bounded by the destination, the frame and the header region, so pixels never end up in the
  // extracted header.
  const uint64_t n = std::min<uint64_t>({header.size(), frame.data() == nullptr ? 0 : frame.size(),
                                         HeaderRegion(series_, width)});
  if (n > 0) std::memcpy(header.data(), frame.data(), n);
  return true;
}

CZULFilterJT::CZULFilterJT() : CZULFilter(kJT) {}
CZULFilterJT::~CZULFilterJT() = default;

CZULFilterMV::CZULFilterMV() : CZULFilter(kMV) {}
CZULFilterMV::~CZULFilterMV() = default;

bool CZULFilterJT::Register() {
  // The header type is listed for lookups but not entered in the pixel-type registry.
  filterFactory()->Register<CZULFilterJT>("ZUL-JT", SFilterFactoryExtraStuff({kPixelTypeZULJT, kHeaderTypeZULJT}));
  RegisterPixelType(kPixelTypeZULJT, "ZUL-JT", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  return true;
}

// As for JT, the header type is known to the filter factory but gets no pixel-type entry of its
// own.
bool CZULFilterMV::Register() {
  filterFactory()->Register<CZULFilterMV>("ZUL-MV", SFilterFactoryExtraStuff({kPixelTypeZULMV, kHeaderTypeZULMV}));
  RegisterPixelType(kPixelTypeZULMV, "ZUL-MV", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  return true;
}

bool RegisterZULFilterJT() { return CZULFilterJT::Register(); }
bool RegisterZULFilterMV() { return CZULFilterMV::Register(); }

}  // namespace tqa::reduce
