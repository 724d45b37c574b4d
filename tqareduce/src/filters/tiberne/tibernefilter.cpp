/*
 * Reads and writes Tiberne headers, which occupy the first row of a frame, with the pixel rows
 * after it. Each parser checks the type, has the header row copied into a local word array and
 * decodes from that copy, so no state passes from one frame to the next. ParseFrame decodes
 * everything and files it under the stream and preset, while the smaller parsers decode only the
 * fields they return. The remaining methods report what the format offers or hand out the header
 * row as raw bytes.
 */
#include "tqareduce/tibernefilter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "filters/tiberne/tiberneheader.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tiberneframeinfo.h"

namespace tqa::reduce {

namespace {

using tiberne::Words;

// Wider than HasPixels, which leaves out the header type, and than HasHeader, which takes the
// Tiberne pixel type alone. A bare header can thus be parsed but not viewed as an image.
bool TiberneAccepted(SGuid type) {
  return type == kPixelTypeTiberne || type == kHeaderTypeTiberne || type == kPixelTypeGrayscaleUInt16;
}

// What the caller's words hold, in and out of a local array: the encoder and decoder
// touch no word past the last one their layout names.
Words CopyIn(const void* words, uint16_t width) {
  // Words beyond the used ones stay zero. The caller's buffer must hold at least 2 *
  // UsedWords(width) bytes, as nothing here can check it.
  Words w{};
  std::memcpy(w.data(), words, 2 * tiberne::UsedWords(width));
  return w;
}

void AddEntries(const tiberne::SHeader& h, const Words& w, CFrameInfoExtra& e) {
  const auto integer = [&e](const char* name, uint32_t v, const char* unit = "") {
    e.Add(name, fmt::format("{}", v), unit, "int");
  };
  // Pads to eight digits, so 255 is written as 000000FF, though the entry's type is still given as
  // int.
  const auto hex = [&e](const char* name, uint32_t v) { e.Add(name, fmt::format("{:08X}", v), "", "int"); };
  const auto temp = [&e](const char* name, float v) { e.Add(name, fmt::format("{:f}", v), "deg C", "float"); };
  e.Add("TB_ActivePreset", fmt::format("{}", int32_t{h.preset}), "", "int");
  e.Add("TB_IntegrationTime", fmt::format("{:f}", tiberne::IntegrationTimeMs(h.integrationCount)), "ms", "float");
  integer("TB_FrameCounter", h.frameCounter);
  // Taken from bit 7 of the raw word 21, which is why the word array is passed along with the
  // decoded header.
  e.Add("TB_SaturationFlag", (w[21] & 0x80) != 0 ? "T" : "F", "", "bool");
  integer("TB_Saturation", h.saturatedPixels);
  hex("TB_FPAControlWord", h.fpaControlWord);
  hex("TB_FPAWindowWord", h.fpaWindowWord);
  integer("TB_Resolution", h.resolution, "bits");
  temp("TB_FrontPannelTemp", h.frontPanelTemp);
  temp("TB_AirGapTemp", h.airGapTemp);
  temp("TB_DewarTemp", h.dewarTemp);
}

}  // namespace

CTiberneFilter::~CTiberneFilter() = default;

// Loads the existing words before encoding, so bits the encoder leaves alone survive the write
// back. Exactly as many bytes are written as were read.
bool CTiberneFilter::EncodeHeader(SHeader& header, void* words, uint16_t width) {
  Words w = CopyIn(words, width);
  tiberne::Encode(header, w, width);
  std::memcpy(words, w.data(), 2 * tiberne::UsedWords(width));
  return true;
}

bool CTiberneFilter::ParseHeader(SHeader& header, void* words, uint16_t width) {
  header = tiberne::Decode(CopyIn(words, width), width);
  return true;
}

bool CTiberneFilter::Register() {
  // The header type is listed for lookups but not entered in the pixel-type registry.
  filterFactory()->Register<CTiberneFilter>("Tiberne",
                                            SFilterFactoryExtraStuff({kPixelTypeTiberne, kHeaderTypeTiberne}));
  // The pixel type is entered under RKTW, the factory uses Tiberne and GetName returns MV2, so the
  // three strings are not interchangeable in lookups.
  RegisterPixelType(kPixelTypeTiberne, "RKTW", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  return true;
}

bool RegisterTiberneFilter() { return CTiberneFilter::Register(); }

const char* CTiberneFilter::GetName() { return "MV2"; }

bool CTiberneFilter::HasPixels(SGuid pixelType) {
  return pixelType == kPixelTypeTiberne || pixelType == kPixelTypeGrayscaleUInt16;
}

// Asks for height + 1 rows because the header row comes first. A 640 by 512 frame needs 656640
// bytes and its view starts at byte 1280. The view points into the frame itself, so it is valid
// only as long as that memory is.
bool CTiberneFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) {
  if (!HasPixels(pixelType)) return false;
  if (!filters::Holds(frame, uint64_t{2} * width * (uint64_t{height} + 1))) return false;
  view = TypedImageView(const_cast<uint8_t*>(frame.data()) + uint64_t{2} * width, EDataType::UInt16, width, height);
  return true;
}

// The pixel copy is optional: a view of type None passes the first check, and the header is then
// decoded alone. All size checks come before the object lookups, so a refused frame changes no
// object.
bool CTiberneFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  if (!TiberneAccepted(pixelType) || !filters::ViewIsOneOf(view, EDataType::UInt16, EDataType::None)) return false;
  Words w;
  if (!tiberne::HeaderOf(frame, width, w)) return false;
  const uint64_t row = uint64_t{2} * width;
  const uint64_t pixelBytes = row * height;
  // Full-size frame and destination are demanded only when pixels are wanted, so a buffer holding
  // just the header row is enough otherwise. The copy at the end relies on this check.
  if (filters::InUse(view) &&
      (!filters::Holds(frame, row + pixelBytes) || !filters::ViewHolds(view, EDataType::UInt16, pixelBytes))) {
    return false;
  }
  const tiberne::SHeader h = tiberne::Decode(w, width);
  const uint8_t p = h.preset;
  const auto cal = objects.GetObjectOfTypeForStream<COsprenFactoryCalReduceObject>(stream, p, true);
  const auto info = objects.GetFrameInfoForStream(stream, p, true);
  const auto raw = objects.GetObjectOfTypeForStream<CTiberneFrameInfoReduceObject>(stream, p, true);
  if (!cal || !info || !raw) return false;

  // The header gives degrees Celsius and the calibration object holds kelvin: 25.0 is stored as
  // 298.15. AddEntries shows the Celsius values.
  cal->frontPanelTemp = static_cast<float>(static_cast<double>(h.frontPanelTemp) + 273.15);
  cal->airGapTemp = static_cast<float>(static_cast<double>(h.airGapTemp) + 273.15);
  cal->dewarTemp = static_cast<float>(static_cast<double>(h.dewarTemp) + 273.15);

  // What the frame holds of the record's 192 bytes; the rest zero.
  std::memset(raw->header, 0, sizeof raw->header);
  // A 100-byte frame fills the first 100 bytes and leaves 92 zero. With a row shorter than the
  // record the copy runs on into pixels, so headerWords, capped at the width, marks how many words
  // belong to the header.
  std::memcpy(raw->header, frame.data(), std::min<uint64_t>(frame.size(), sizeof raw->header));
  raw->headerWords = static_cast<uint16_t>(std::min<uint32_t>(width, tiberne::kHeaderWords));
  raw->valid = true;
  raw->preset = p;
  raw->frame = h.frameCounter;

  info->frameFlag = true;
  info->preset = p;
  info->frameTime = tiberne::FrameTime(h);
  info->timeSource = ETimeSource::IRIG;
  info->frame = h.frameCounter;
  info->frameExtra.Clear();
  AddEntries(h, w, info->frameExtra);

  if (filters::InUse(view) && pixelBytes > 0) std::memcpy(view.data, frame.data() + row, pixelBytes);
  preset = p;
  return true;
}

// The height is ignored here and in the three parsers below, since the header row is all they
// read.
bool CTiberneFilter::ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                 uint8_t& preset) {
  Words w;
  if (!TiberneAccepted(pixelType) || !tiberne::HeaderOf(frame, width, w)) return false;
  preset = tiberne::DecodePreset(w);
  return true;
}

bool CTiberneFilter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                               CDateTime& time) {
  Words w;
  if (!TiberneAccepted(pixelType) || !tiberne::HeaderOf(frame, width, w)) return false;
  // Only DecodeTime fills this header, so no field beyond those it sets should be read from it.
  tiberne::SHeader h;
  tiberne::DecodeTime(w, width, h);
  time = tiberne::FrameTime(h);
  return true;
}

bool CTiberneFilter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                       uint64_t& counter) {
  Words w;
  if (!TiberneAccepted(pixelType) || !tiberne::HeaderOf(frame, width, w)) return false;
  counter = tiberne::DecodeFrameCounter(w);
  return true;
}

// Copies the header once for all three values, and writes the outputs only after the checks have
// passed.
bool CTiberneFilter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                    uint8_t& preset, uint64_t& counter, CDateTime& time) {
  Words w;
  if (!TiberneAccepted(pixelType) || !tiberne::HeaderOf(frame, width, w)) return false;
  tiberne::SHeader h;
  tiberne::DecodeTime(w, width, h);
  preset = tiberne::DecodePreset(w);
  counter = tiberne::DecodeFrameCounter(w);
  time = tiberne::FrameTime(h);
  return true;
}

bool CTiberneFilter::HasTime(SGuid) { return true; }

bool CTiberneFilter::HasFrameCounter(SGuid) { return true; }

// The counter is reported as topping out at 65535, although ParseFrameCounter returns it in 64
// bits.
uint64_t CTiberneFilter::FrameCounterMaxValue(SGuid) { return 0xFFFF; }

bool CTiberneFilter::HasHeader(SGuid pixelType) { return pixelType == kPixelTypeTiberne; }

bool CTiberneFilter::IsHeader(SGuid type) { return type == kHeaderTypeTiberne; }

bool CTiberneFilter::GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t, uint32_t, SGuid& headerType,
                                   uint32_t& headerSize) {
  if (pixelType != kPixelTypeTiberne) return false;
  headerType = kHeaderTypeTiberne;
  headerSize = tiberne::RegionBytes(width);
  return true;
}

// Succeeds even when the frame is short: the destination is zeroed first and then receives the
// smallest of its own size, the frame size and the header region. With 300, 200 and 256 bytes, 200
// are copied and the last 100 stay zero. A null frame counts as empty.
bool CTiberneFilter::ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t,
                                   Span<uint8_t> header) {
  if (pixelType != kPixelTypeTiberne) return false;
  if (header.size() > 0) std::memset(header.data(), 0, header.size());
  const uint64_t n = std::min<uint64_t>(
      {header.size(), frame.data() == nullptr ? 0 : frame.size(), tiberne::RegionBytes(width)});
  if (n > 0) std::memcpy(header.data(), frame.data(), n);
  return true;
}

}  // namespace tqa::reduce
