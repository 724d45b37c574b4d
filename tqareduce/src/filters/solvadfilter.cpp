/*
 * Decodes Solvad frames, in which a block of header bytes follows the pixels. The header readers
 * run Guarded first, then HeaderOf copies those bytes into a local SQornHeader from which fields
 * are fetched by offset. HasTag then decides how far the header counts: untagged frames fall back
 * on remembered values in ParseFrame and ParsePreset, and are refused by the time, counter and
 * basic-info readers. Those two methods share lastPreset, so frames have to be handed over in
 * stream order. StoreFrame and CheckForTrigger work on chunks of several whole frames instead and
 * never look at the tag.
 */
#include <algorithm>
#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "filters/tolvanefilterparts.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tolvanefilters.h"
#include "tqareduce/tolvanerecords.h"

namespace tqa::reduce {

namespace {

using H = SQornHeader;

// The header of a Solvad frame of at least F bytes. A frame narrower than 48 pixels has
// fewer than 96 bytes behind its pixels: the rest of the header reads as zeros.
SQornHeader HeaderOf(Span<const uint8_t> frame, uint16_t width, uint16_t height) {
  SQornHeader h;
  const auto copy = filters::PaddedCopy<H::kSize>(frame, qornzeph::PixelBytes(width, height));
  std::memcpy(h.bytes, copy.data(), H::kSize);
  return h;
}

// Has to pass before HeaderOf is called, since it establishes that the pixels and the bytes behind
// them are really present. Both factors matter: a frame of the right type that is cut short is
// refused as well.
bool Guarded(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height) {
  return tolvane::Accepted(pixelType, kPixelTypeSolvad) &&
         filters::Holds(frame, qornzeph::SolvadFrameBytes(width, height));
}

// ParseFrame calls this once and hands the result to both AddEntries and FillFrameRecord, so the
// text entries and the binary record agree on clock and frame rate.
qornzeph::SClockValues ClockOf(const SQornHeader& h) {
  return qornzeph::SolvadClock(h.Get<uint32_t>(H::kClock), h.Get<uint32_t>(H::kIntegrationCount),
                               h.Get<uint32_t>(H::kFramePeriod));
}

CDateTime IrigTimeOf(const SQornHeader& h) {
  return qornzeph::IrigTime(h.Get<uint8_t>(H::kTimeFlags), h.Get<uint16_t>(H::kIrigDay), h.Get<uint8_t>(H::kIrigHour),
                            h.Get<uint8_t>(H::kIrigMinute), h.Get<uint8_t>(H::kIrigSecond),
                            h.Get<uint32_t>(H::kIrigMicroseconds), h.Get<uint8_t>(H::kIrigYear));
}

// The integration time comes in apart from the clock values because ParseFrame passes the one kept
// in the calibration object, which for an untagged frame is older than this header. Frame rate and
// master clock come from the header at hand either way.
void AddEntries(CFrameInfoExtra& e, const SQornHeader& h, float integrationTime,
                const qornzeph::SClockValues& clock) {
  using namespace tolvane;
  const uint8_t status = h.Get<uint8_t>(H::kStatus);
  const uint8_t lockin = h.Get<uint8_t>(H::kLockinBits);
  AddFloat(e, "IntegrationTime", integrationTime, "us");
  AddFloat(e, "FrameRate", clock.frameRate, "frames/second");
  // The byte is listed whole here, while FillFrameRecord splits it: 0x21 is shown as 33 but stored
  // as videoPreset 2 and videoPresetHigh 2.
  AddInt(e, "VideoPreset", uint16_t{h.Get<uint8_t>(H::kVideoPreset)});
  AddInt(e, "NumPresets", uint16_t{h.Get<uint8_t>(H::kNumPresets)});
  AddFloat(e, "DetectorTemp", h.Get<float>(H::kDetectorTemp));
  AddFloat(e, "SensorTemp[0]", qornzeph::SensorCodeToKelvin(h.Get<uint16_t>(H::kSensorCode0)), "K");
  AddFloat(e, "SensorTemp[1]", qornzeph::SensorCodeToKelvin(h.Get<uint16_t>(H::kSensorCode1)), "K");
  AddFloat(e, "MasterClock", clock.masterClock, "Hz");
  AddInt(e, "FilterPosition", h.Get<uint8_t>(H::kByte57));
  // Bits 0, 2 and 3 of the status byte are listed as entries; bit 1 appears only in the record's
  // flags.
  AddBool(e, "ExternalTrigger", (status & 0x01) != 0);
  AddBool(e, "TriggerInput", h.Get<uint8_t>(H::kByte56) != 0);
  AddBool(e, "DataDisable", (status & 0x04) != 0);
  AddInt(e, "PageIndex", h.Get<uint8_t>(H::kPageIndex));
  AddBool(e, "LensChange", (status & 0x08) != 0);
  AddInt(e, "LockinPeriod", h.Get<uint32_t>(H::kLockinPeriod));
  AddInt(e, "LockinPhase", h.Get<uint32_t>(H::kLockinPhase));
  AddBool(e, "LockinMin", (lockin & 0x01) != 0);
  AddBool(e, "LockinMax", (lockin & 0x02) != 0);
  // Bits 2 to 4 hold the number, above the min and max bits. For 0x16 min is false, max is true
  // and the signal number is 5.
  AddInt(e, "SignalNumber", static_cast<uint8_t>((lockin >> 2) & 7));
  AddInt(e, "LockinMeanValue[0]", h.Get<uint16_t>(H::kLockinMean));
  // Offsets count bytes, so the four 16-bit means lie 2 apart.
  AddInt(e, "LockinMeanValue[1]", h.Get<uint16_t>(H::kLockinMean + 2));
  AddInt(e, "LockinMeanValue[2]", h.Get<uint16_t>(H::kLockinMean + 4));
  AddInt(e, "LockinMeanValue[3]", h.Get<uint16_t>(H::kLockinMean + 6));
}

// Stores the same header fields as AddEntries, but as numbers and with some bytes split or
// shifted. A change to how a field is decoded has to be made in both functions to keep them in
// step.
void FillFrameRecord(CTolvaneFrameInfoReduceObject& r, const SQornHeader& h, float integrationTime,
                     const qornzeph::SClockValues& clock, bool cameraHasIrig) {
  const uint8_t status = h.Get<uint8_t>(H::kStatus);
  const uint8_t lockin = h.Get<uint8_t>(H::kLockinBits);
  const uint8_t video = h.Get<uint8_t>(H::kVideoPreset);
  // Bit 0 is set for every record and bit 1 repeats bit 1 of the status byte: status 0x02 gives 3,
  // status 0x0D gives 1.
  r.flags = 1u | ((status & 0x02) != 0 ? 2u : 0u);
  r.timestamp = h.Get<uint64_t>(H::kTimestamp);
  r.frameCounter = h.Get<uint32_t>(H::kFrameCounter);
  r.numPresets = h.Get<uint8_t>(H::kNumPresets);
  // The low nibble is stored counting from 1, so its range is 1 to 16, while the high nibble below
  // keeps its raw range of 0 to 15.
  r.videoPreset = static_cast<int16_t>((video & 0x0F) + 1);
  r.videoPresetHigh = static_cast<int16_t>(video >> 4);
  // Takes the whole byte plus 1, without the 3-bit mask ParseFrame applies: a byte of 9 is stored
  // as 10 while the frame is filed under preset 1. The sum can reach 256, which still fits the
  // 16-bit field.
  r.presetNumber = static_cast<int16_t>(h.Get<uint8_t>(H::kPreset) + 1);
  r.detectorTemp = h.Get<float>(H::kDetectorTemp);
  r.sensorTemp[0] = qornzeph::SensorCodeToKelvin(h.Get<uint16_t>(H::kSensorCode0));
  r.sensorTemp[1] = qornzeph::SensorCodeToKelvin(h.Get<uint16_t>(H::kSensorCode1));
  // Only two sensor codes are read from the header, so the other two slots are set to zero.
  r.sensorTemp[2] = 0.0f;
  r.sensorTemp[3] = 0.0f;
  r.masterClock = clock.masterClock;
  r.integrationTime = tolvane::TruncatedBits(integrationTime);
  r.frameRate = clock.frameRate;
  r.filterPosition = h.Get<uint8_t>(H::kByte57);
  r.externalTrigger = status & 0x01;
  r.dataDisable = (status >> 2) & 0x01;
  r.pageIndex = h.Get<uint8_t>(H::kPageIndex);
  r.lensChange = (status >> 3) & 0x01;
  r.triggerInput = h.Get<uint8_t>(H::kByte56);
  r.auxWord = static_cast<int16_t>(h.Get<uint16_t>(H::kLockinWord));
  r.lockinPeriod = h.Get<uint32_t>(H::kLockinPeriod);
  r.lockinPhase = h.Get<uint32_t>(H::kLockinPhase);
  r.lockinMin = lockin & 0x01;
  r.lockinMax = (lockin >> 1) & 0x01;
  r.signalNumber = (lockin >> 2) & 0x07;
  for (uint32_t i = 0; i < 4; ++i) r.lockinMeanValue[i] = h.Get<uint16_t>(H::kLockinMean + 2 * i);
  // Bit 0 is replaced by the camera's setting and the other seven bits are kept: 0x05 becomes 0x04
  // without IRIG, and 0x04 becomes 0x05 with it.
  r.irigFlags = static_cast<uint8_t>((h.Get<uint8_t>(H::kTimeFlags) & ~1u) | (cameraHasIrig ? 1u : 0u));
  r.irigDay = static_cast<int16_t>(h.Get<uint16_t>(H::kIrigDay));
  r.irigHour = h.Get<uint8_t>(H::kIrigHour);
  r.irigMinute = h.Get<uint8_t>(H::kIrigMinute);
  r.irigSecond = h.Get<uint8_t>(H::kIrigSecond);
  r.irigSubsecond = h.Get<uint32_t>(H::kIrigMicroseconds);
  r.irigYear = h.Get<uint8_t>(H::kIrigYear);
}

}  // namespace

CSolvadFilter::~CSolvadFilter() = default;

bool CSolvadFilter::Register() {
  filterFactory()->Register<CSolvadFilter>("Solvad", SFilterFactoryExtraStuff({kPixelTypeSolvad}));
  RegisterPixelType(kPixelTypeSolvad, "Solvad", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  return true;
}

bool RegisterSolvadFilter() { return CSolvadFilter::Register(); }

const char* CSolvadFilter::GetName() { return "Solvad"; }

bool CSolvadFilter::HasPixels(SGuid pixelType) { return pixelType == kPixelTypeSolvad; }

// Needs the pixels alone, so a frame missing its header bytes can still be viewed although
// ParseFrame refuses it. On failure the view is left as it was.
bool CSolvadFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              TypedImageView& view) {
  // A frame shorter than its pixels is not described: the view would reach past it.
  if (!tolvane::Accepted(pixelType, kPixelTypeSolvad) || !filters::Holds(frame, qornzeph::PixelBytes(width, height)))
    return false;
  tolvane::DescribePixels(frame, width, height, view);
  return true;
}

// Settles the preset first, because three of the objects are looked up by it, and fills them only
// once all four lookups have succeeded. The pixel copy comes last, so a false from it leaves the
// objects already updated.
bool CSolvadFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  if (!Guarded(frame, pixelType, width, height)) return false;
  const SQornHeader h = HeaderOf(frame, width, height);
  const bool tagged = h.HasTag();
  // Keeps the low three bits, so presets run from 0 to 7: a byte of 0x0B selects preset 3. An
  // untagged frame is filed under the preset of the last tagged one.
  if (tagged) lastPreset = h.Get<uint8_t>(H::kPreset) & 7;
  preset = lastPreset;

  const auto info = objects.GetObjectOfTypeForStream<CFrameInfoReduceObject>(stream, preset, true);
  const auto cal = objects.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, preset, true);
  const auto record = objects.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(stream, preset, true);
  // Looked up with -1 in place of a preset, as the camera settings are not tied to the preset of
  // this frame.
  const auto camera = objects.GetObjectOfTypeForStream<CTolvaneCameraInfoReduceObject>(stream, -1, true);
  if (!info || !cal || !record || !camera) return false;

  const qornzeph::SClockValues clock = ClockOf(h);
  // Only a tagged header may refresh the calibration values. Otherwise IntTime keeps its stored
  // value, and that is what AddEntries and FillFrameRecord receive below.
  if (tagged) {
    cal->CameraTemp = h.Get<float>(H::kDetectorTemp);
    cal->IntTime = clock.integrationTime;
  }
  info->preset = preset;
  info->valid = true;
  if (camera->hasIrigTime) {
    info->frameTime = IrigTimeOf(h);
    info->timeSource = ETimeSource::IRIG;
  } else {
    info->frameTime = qornzeph::TimestampTime(h.Get<uint64_t>(H::kTimestamp));
    info->timeSource = ETimeSource::Camera;
  }
  info->frame = h.Get<uint32_t>(H::kFrameCounter);
  // Entries are added one by one, so the list is emptied first to keep those of an earlier frame
  // out.
  info->frameExtra.Clear();
  AddEntries(info->frameExtra, h, cal->IntTime, clock);
  FillFrameRecord(*record, h, cal->IntTime, clock, camera->hasIrigTime);
  return tolvane::CopyPixels(view, frame, width, height, 0xFFFF);
}

// Succeeds for an untagged frame too, giving the remembered preset. It also updates lastPreset, so
// calling it affects what a later ParseFrame reports for untagged frames.
bool CSolvadFilter::ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint8_t& preset) {
  if (!Guarded(frame, pixelType, width, height)) return false;
  const SQornHeader h = HeaderOf(frame, width, height);
  if (h.HasTag()) lastPreset = h.Get<uint8_t>(H::kPreset) & 7;
  preset = lastPreset;
  return true;
}

// Uses the header timestamp in all cases, since no camera object is at hand to say whether IRIG
// time applies. The result can therefore differ from the frameTime that ParseFrame stores.
bool CSolvadFilter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              CDateTime& time) {
  if (!Guarded(frame, pixelType, width, height)) return false;
  const SQornHeader h = HeaderOf(frame, width, height);
  if (!h.HasTag()) return false;
  time = qornzeph::TimestampTime(h.Get<uint64_t>(H::kTimestamp));
  return true;
}

bool CSolvadFilter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                      uint64_t& counter) {
  if (!Guarded(frame, pixelType, width, height)) return false;
  const SQornHeader h = HeaderOf(frame, width, height);
  if (!h.HasTag()) return false;
  counter = h.Get<uint32_t>(H::kFrameCounter);
  return true;
}

// Gives all three values or none: outputs are written only after the tag check. lastPreset is
// neither used nor changed.
bool CSolvadFilter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                   uint8_t& preset, uint64_t& counter, CDateTime& time) {
  if (!Guarded(frame, pixelType, width, height)) return false;
  const SQornHeader h = HeaderOf(frame, width, height);
  if (!h.HasTag()) return false;
  preset = h.Get<uint8_t>(H::kPreset);
  counter = h.Get<uint32_t>(H::kFrameCounter);
  time = qornzeph::TimestampTime(h.Get<uint64_t>(H::kTimestamp));
  return true;
}

bool CSolvadFilter::StoreFrame(Span<const uint8_t> chunk, SGuid, uint16_t width, uint16_t height, uint16_t frameCount,
                               uint16_t frameIndex, Span<uint8_t> destination) {
  // A frame count of 0 is taken as one frame, so index 0 is then valid. The sizes are held in 64
  // bits to keep the products below from wrapping at 32.
  const uint64_t n = frameCount == 0 ? 1 : frameCount;
  const uint64_t f = qornzeph::SolvadFrameBytes(width, height);
  if (chunk.size() < n * f || destination.size() < f || frameIndex >= n) return false;
  // With f at 1000, index 2 copies bytes 2000 to 2999 of the chunk. A zero size skips the call, as
  // the pointers may then be null.
  if (f > 0) std::memcpy(destination.data(), chunk.data() + frameIndex * f, f);
  return true;
}

// The return value tells whether the chunk was long enough to scan, and triggered tells whether a
// trigger was found. The scan stops at the first frame whose byte 56 is nonzero; zero frames give
// true with no trigger.
bool CSolvadFilter::CheckForTrigger(Span<const uint8_t> chunk, SGuid, uint16_t width, uint16_t height,
                                    uint16_t frameCount, uint8_t, bool& triggered, uint16_t& frameIndex) {
  const uint64_t f = qornzeph::SolvadFrameBytes(width, height);
  if (chunk.size() < uint64_t{frameCount} * f) return false;
  triggered = false;
  frameIndex = 0;
  const uint64_t at = qornzeph::PixelBytes(width, height) + H::kByte56;
  for (uint16_t i = 0; i < frameCount; ++i) {
    // Byte 56 lies past a frame narrower than 29 pixels: read it only inside the chunk.
    const uint64_t offset = i * f + at;
    // The test against f keeps the read within its own frame; without it a narrow frame would take
    // a pixel of the next one for the trigger byte.
    if (offset < chunk.size() && at < f && chunk.data()[offset] != 0) {
      triggered = true;
      frameIndex = i;
      break;
    }
  }
  return true;
}

bool CSolvadFilter::HasTime(SGuid) { return true; }

bool CSolvadFilter::HasFrameCounter(SGuid) { return true; }

// Matches the 32-bit field that ParseFrameCounter widens to 64 bits.
uint64_t CSolvadFilter::FrameCounterMaxValue(SGuid) { return 0xFFFFFFFFu; }

bool CSolvadFilter::GetTriggerFields(SGuid, std::vector<std::string>& fields) {
  fields.clear();
  fields.push_back(tolvane::kTriggerField);
  return true;
}

}  // namespace tqa::reduce
