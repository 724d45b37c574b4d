/*
 * Reads frames whose pixel bytes are followed by a ZEPH or a QORN header, and takes the preset
 * from the top two bits of the first pixel word. ParseFrame converts a QORN header into a ZEPH
 * body, so that one path fills the records for both; the time and counter readers take their
 * fields straight from whichever header is there. StoreFrame and CheckForTrigger work on chunks of
 * several frames instead. The conversion extends the 32-bit QORN counter with state kept in the
 * filter, so the frames of a stream should pass through one filter object in order.
 */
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

using Q = SQornHeader;
using Z = SZephHeaderBody;

// None covers both an unknown tag and a header cut short, so callers need only one refusal.
enum class ETag { None, Zeph, Qorn };

// The header behind the P pixel bytes: its tag, and the ZEPH body or the QORN header when
// the frame holds all of it. None for a frame too short for the tag or the header.
ETag ReadHeader(Span<const uint8_t> frame, uint16_t width, uint16_t height, SZephHeaderBody& body, SQornHeader& qorn) {
  const uint64_t p = qornzeph::PixelBytes(width, height);
  // This check also rules out null data and keeps the size subtractions below from wrapping under
  // zero.
  if (!filters::Holds(frame, p + qornzeph::kZephTagSize)) return ETag::None;
  const uint8_t* at = frame.data() + p;
  if (qornzeph::IsZeph(at)) {
    if (frame.size() - p - qornzeph::kZephTagSize < Z::kSize) return ETag::None;
    // The ZEPH body starts behind its tag, so the tag is skipped here and its size is taken off
    // the room that is left.
    std::memcpy(body.bytes, at + qornzeph::kZephTagSize, Z::kSize);
    return ETag::Zeph;
  }
  if (qornzeph::IsQorn(at)) {
    // The QORN size includes the tag, so both the check and the copy start at the tag itself.
    if (frame.size() - p < Q::kSize) return ETag::None;
    std::memcpy(qorn.bytes, at, Q::kSize);
    return ETag::Qorn;
  }
  return ETag::None;
}

CDateTime TimeOf(uint8_t flags, const uint8_t* irig, uint64_t timestamp) {
  // irig: day (2 bytes), hour, minute, second, microseconds (4), year - the same run in
  // both headers.
  if ((flags & 0x01) == 0) return qornzeph::TimestampTime(timestamp);
  // The microseconds start at byte 5 of the run, an odd offset, which is why they are loaded with
  // num::load and not through a cast pointer.
  return qornzeph::IrigTime(flags, num::load<uint16_t>(irig), irig[2], irig[3], irig[4], num::load<uint32_t>(irig + 5),
                            irig[9]);
}

// Only the start of the day field is handed over. TimeOf finds the other IRIG fields at fixed
// distances from it, so they must stay contiguous in the header layout.
CDateTime ZephTime(const SZephHeaderBody& b) {
  return TimeOf(b.Get<uint8_t>(Z::kTimeFlags), b.bytes + Z::kIrigDay, b.Get<uint64_t>(Z::kTimestamp));
}

CDateTime QornTime(const SQornHeader& q) {
  return TimeOf(q.Get<uint8_t>(Q::kTimeFlags), q.bytes + Q::kIrigDay, q.Get<uint64_t>(Q::kTimestamp));
}

// The integration time comes in as an argument so that these entries and the calibration record
// show the same value. The remaining entries are read from the body, which for a QORN frame is the
// converted one; fields the conversion does not set, such as the input signal grab, then keep the
// value of the fresh body.
void AddEntries(CFrameInfoExtra& e, const SZephHeaderBody& b, float integrationTime) {
  using namespace tolvane;
  AddFloat(e, "IntegrationTime", integrationTime, "us");
  AddFloat(e, "FrameRate", b.Get<float>(Z::kFrameRate), "frames/second");
  AddInt(e, "VideoPreset", b.Get<uint16_t>(Z::kVideoPreset));
  AddInt(e, "NumPresets", b.Get<uint16_t>(Z::kNumPresets));
  AddFloat(e, "DetectorTemp", b.Get<float>(Z::kDetectorTemp), "K");
  // The four temperatures are consecutive floats, hence steps of 4 bytes; the lock-in means
  // further down are 16-bit words in steps of 2.
  AddFloat(e, "SensorTemp[0]", b.Get<float>(Z::kSensorTemps), "K");
  AddFloat(e, "SensorTemp[1]", b.Get<float>(Z::kSensorTemps + 4), "K");
  AddFloat(e, "SensorTemp[2]", b.Get<float>(Z::kSensorTemps + 8), "K");
  AddFloat(e, "SensorTemp[3]", b.Get<float>(Z::kSensorTemps + 12), "K");
  AddFloat(e, "MasterClock", b.Get<float>(Z::kMasterClock), "Hz");
  AddInt(e, "FilterPosition", b.Get<uint8_t>(Z::kFilterPosition));
  AddBool(e, "ExternalTrigger", b.Get<uint8_t>(Z::kExternalTrigger) != 0);
  AddBool(e, "TriggerInput", b.Get<uint8_t>(Z::kTriggerInput) != 0);
  AddBool(e, "DataDisable", b.Get<uint8_t>(Z::kDataDisable) != 0);
  AddInt(e, "PageIndex", b.Get<uint8_t>(Z::kPageIndex));
  AddBool(e, "LensChange", b.Get<uint8_t>(Z::kLensChange) != 0);
  AddBool(e, "InputSignalGrabb", b.Get<uint8_t>(Z::kInputSignalGrab) != 0);
  AddInt(e, "LockinPeriod", b.Get<uint32_t>(Z::kLockinPeriod));
  AddInt(e, "LockinPhase", b.Get<uint32_t>(Z::kLockinPhase));
  AddBool(e, "LockinMin", b.Get<uint8_t>(Z::kLockinMin) != 0);
  AddBool(e, "LockinMax", b.Get<uint8_t>(Z::kLockinMax) != 0);
  AddInt(e, "SignalNumber", b.Get<uint8_t>(Z::kSignalNumber));
  AddInt(e, "LockinMeanValue[0]", b.Get<uint16_t>(Z::kLockinMean));
  AddInt(e, "LockinMeanValue[1]", b.Get<uint16_t>(Z::kLockinMean + 2));
  AddInt(e, "LockinMeanValue[2]", b.Get<uint16_t>(Z::kLockinMean + 4));
  AddInt(e, "LockinMeanValue[3]", b.Get<uint16_t>(Z::kLockinMean + 6));
}

// Copies the body into the typed record field by field, without judging the validity bits; they
// are passed on in flags for the reader to check. The frame counter keeps all 64 bits here, unlike
// the one in the general frame info.
void FillFrameRecord(CTolvaneFrameInfoReduceObject& r, const SZephHeaderBody& b, float integrationTime) {
  r.flags = b.Get<uint32_t>(Z::kValidity);
  r.timestamp = b.Get<uint64_t>(Z::kTimestamp);
  r.frameCounter = b.Get<uint64_t>(Z::kFrameCounter);
  r.numPresets = b.Get<int16_t>(Z::kNumPresets);
  r.videoPreset = b.Get<int16_t>(Z::kVideoPreset);
  r.videoPresetHigh = b.Get<int16_t>(Z::kVideoPresetHigh);
  r.presetNumber = b.Get<int16_t>(Z::kPreset);
  r.detectorTemp = b.Get<float>(Z::kDetectorTemp);
  for (uint32_t i = 0; i < 4; ++i) r.sensorTemp[i] = b.Get<float>(Z::kSensorTemps + 4 * i);
  r.masterClock = b.Get<float>(Z::kMasterClock);
  // The record gets the result of TruncatedBits, while the calibration record and the frame
  // entries hold the float itself.
  r.integrationTime = tolvane::TruncatedBits(integrationTime);
  r.frameRate = b.Get<float>(Z::kFrameRate);
  r.filterPosition = b.Get<uint8_t>(Z::kFilterPosition);
  r.externalTrigger = b.Get<uint8_t>(Z::kExternalTrigger);
  r.dataDisable = b.Get<uint8_t>(Z::kDataDisable);
  r.pageIndex = b.Get<uint8_t>(Z::kPageIndex);
  r.lensChange = b.Get<uint8_t>(Z::kLensChange);
  r.inputSignalGrab = b.Get<uint8_t>(Z::kInputSignalGrab);
  r.triggerInput = b.Get<uint8_t>(Z::kTriggerInput);
  r.auxWord = b.Get<int16_t>(Z::kLockinWord);
  r.lockinPeriod = b.Get<uint32_t>(Z::kLockinPeriod);
  r.lockinPhase = b.Get<uint32_t>(Z::kLockinPhase);
  r.lockinMin = b.Get<uint8_t>(Z::kLockinMin);
  r.lockinMax = b.Get<uint8_t>(Z::kLockinMax);
  r.signalNumber = b.Get<uint8_t>(Z::kSignalNumber);
  for (uint32_t i = 0; i < 4; ++i) r.lockinMeanValue[i] = b.Get<uint16_t>(Z::kLockinMean + 2 * i);
  r.irigFlags = b.Get<uint8_t>(Z::kTimeFlags);
  r.irigDay = b.Get<int16_t>(Z::kIrigDay);
  r.irigHour = b.Get<uint8_t>(Z::kIrigHour);
  r.irigMinute = b.Get<uint8_t>(Z::kIrigMinute);
  r.irigSecond = b.Get<uint8_t>(Z::kIrigSecond);
  r.irigSubsecond = b.Get<uint32_t>(Z::kIrigMicroseconds);
  r.irigYear = b.Get<uint8_t>(Z::kIrigYear);
}

// Fails on a frame of fewer than two bytes and leaves word as it was.
bool FirstWord(Span<const uint8_t> frame, uint16_t& word) { return filters::ReadAt(frame, 0, word); }

}  // namespace

CLiskorFilter::~CLiskorFilter() = default;

bool CLiskorFilter::Register() {
  // The results of both registrations are ignored, so the true below does not tell whether the
  // name was already taken.
  filterFactory()->Register<CLiskorFilter>("Liskor", SFilterFactoryExtraStuff({kPixelTypeLiskor}));
  RegisterPixelType(kPixelTypeLiskor, "Liskor", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  return true;
}

bool RegisterLiskorFilter() { return CLiskorFilter::Register(); }

const char* CLiskorFilter::GetName() { return "Liskor"; }

bool CLiskorFilter::HasPixels(SGuid pixelType) { return pixelType == kPixelTypeLiskor; }

// The view refers to the frame's own bytes, so it must not outlive them, and the preset bits are
// still in the first sample.
bool CLiskorFilter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              TypedImageView& view) {
  // A frame shorter than its pixels is not described: the view would reach past it.
  if (!tolvane::Accepted(pixelType, kPixelTypeLiskor) || !filters::Holds(frame, qornzeph::PixelBytes(width, height)))
    return false;
  tolvane::DescribePixels(frame, width, height, view);
  return true;
}

bool CLiskorFilter::ConvertQornHeader(SZephHeaderBody& body, const SQornHeader& q) {
  // The caller must have put at least the ZEPH body size into the length field, or the body is
  // refused. The QORN length counts 16-bit words, hence the doubling. All the checks come before
  // the first write, so a refused header changes neither the body nor the counter state.
  if (body.Get<uint16_t>(Z::kLength) < Z::kSize || !q.HasTag() || uint32_t{q.Get<uint16_t>(Q::kLength)} * 2 != Q::kSize ||
      q.Get<uint16_t>(Q::kVersion) != 1 || !q.ChecksumMatches())
    return false;
  const uint8_t status = q.Get<uint8_t>(Q::kStatus);
  const bool lockin = (status & 0x02) != 0;
  body.Put<uint16_t>(Z::kLength, Z::kSize);
  // Bit 0 is set for every converted header and bit 1 only with lock-in data, so an empty mask
  // becomes 1 or 3. Bits already present are kept.
  body.Put<uint32_t>(Z::kValidity, body.Get<uint32_t>(Z::kValidity) | 1u | (lockin ? 2u : 0u));

  const uint32_t c = q.Get<uint32_t>(Q::kFrameCounter);
  // A fall from the upper half of the 32-bit range counts as a wrap: after 0xFFFFFFFE, a 1 adds
  // 2^32 and is stored as 0x100000001. A fall from a low value, say 50 to 3, leaves the high part
  // alone.
  if (lastCounter > 0x80000000u && c < lastCounter) counterHigh += 0x100000000ull;
  body.Put<uint64_t>(Z::kFrameCounter, counterHigh | c);
  lastCounter = c;

  const uint8_t video = q.Get<uint8_t>(Q::kVideoPreset);
  // QORN has no integration time or frame rate of its own; both are worked out from its clock,
  // integration count and frame period.
  const auto clock = qornzeph::LiskorClock(q.Get<float>(Q::kClock), q.Get<uint32_t>(Q::kIntegrationCount),
                                           q.Get<uint32_t>(Q::kFramePeriod));
  body.Put<uint64_t>(Z::kTimestamp, q.Get<uint64_t>(Q::kTimestamp));
  body.Put<uint16_t>(Z::kNumPresets, q.Get<uint8_t>(Q::kNumPresets));
  // One QORN byte holds two ZEPH fields: 0x21 gives a video preset of 1 and a high part of 2.
  body.Put<uint16_t>(Z::kVideoPreset, video & 0x0F);
  body.Put<uint16_t>(Z::kVideoPresetHigh, video >> 4);
  body.Put<uint16_t>(Z::kPreset, q.Get<uint8_t>(Q::kPreset));
  std::memcpy(body.bytes + Z::kDetectorTemp, q.bytes + Q::kDetectorTemp, 4);
  std::memcpy(body.bytes + Z::kSensorTemps, q.bytes + Q::kSensorTemps, 16);
  std::memcpy(body.bytes + Z::kMasterClock, q.bytes + Q::kClock, 4);
  body.Put<float>(Z::kIntegrationTime, clock.integrationTime);
  body.Put<float>(Z::kFrameRate, clock.frameRate);
  body.Put<uint8_t>(Z::kFilterPosition, q.Get<uint8_t>(Q::kByte56));
  // The status byte is spread over single-byte flags: 0x0D means external trigger, data disable
  // and lens change set, with no lock-in data (bit 1).
  body.Put<uint8_t>(Z::kExternalTrigger, status & 0x01);
  body.Put<uint8_t>(Z::kDataDisable, (status >> 2) & 0x01);
  body.Put<uint8_t>(Z::kPageIndex, q.Get<uint8_t>(Q::kPageIndex));
  body.Put<uint8_t>(Z::kLensChange, (status >> 3) & 0x01);
  body.Put<uint8_t>(Z::kTriggerInput, q.Get<uint8_t>(Q::kByte60));
  // Time flags and the IRIG run (day to year) are laid out alike in both headers.
  std::memcpy(body.bytes + Z::kTimeFlags, q.bytes + Q::kTimeFlags, Z::kIrigYear - Z::kTimeFlags + 1);
  // Without lock-in data these fields stay as the caller left them, which is why ParseFrame starts
  // from a fresh body.
  if (lockin) {
    // For example, 0x16 gives minimum 0, maximum 1 and signal number 5.
    const uint8_t bits = q.Get<uint8_t>(Q::kLockinBits);
    body.Put<uint16_t>(Z::kLockinWord, q.Get<uint16_t>(Q::kLockinWord));
    body.Put<uint32_t>(Z::kLockinPeriod, q.Get<uint32_t>(Q::kLockinPeriod));
    body.Put<uint32_t>(Z::kLockinPhase, q.Get<uint32_t>(Q::kLockinPhase));
    body.Put<uint8_t>(Z::kLockinMin, bits & 0x01);
    body.Put<uint8_t>(Z::kLockinMax, (bits >> 1) & 0x01);
    body.Put<uint8_t>(Z::kSignalNumber, (bits >> 2) & 0x07);
    std::memcpy(body.bytes + Z::kLockinMean, q.bytes + Q::kLockinMean, 8);
  }
  return true;
}

// Reads preset and header first, then updates the three records of this stream and preset, and
// copies the pixels last.
bool CLiskorFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  if (!tolvane::Accepted(pixelType, kPixelTypeLiskor)) return false;
  uint16_t first = 0;
  if (!FirstWord(frame, first)) return false;
  // The shift leaves 0 to 3: a first word of 0x4005 gives preset 1. The caller's preset is already
  // written when a frame is then refused for its header.
  preset = static_cast<uint8_t>(first >> 14);

  SZephHeaderBody body;
  SQornHeader qorn;
  switch (ReadHeader(frame, width, height, body, qorn)) {
    case ETag::Zeph:
      break;
    case ETag::Qorn:
      // The conversion ORs into the validity bits and skips absent lock-in fields, so old contents
      // would show through; the length must be set or it refuses the body.
      body = SZephHeaderBody{};
      body.Put<uint16_t>(Z::kLength, Z::kSize);
      if (!ConvertQornHeader(body, qorn)) return false;
      break;
    case ETag::None:
      return false;
  }

  const auto info = objects.GetObjectOfTypeForStream<CFrameInfoReduceObject>(stream, preset, true);
  const auto cal = objects.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, preset, true);
  const auto record = objects.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(stream, preset, true);
  if (!info || !cal || !record) return false;
  cal->CameraTemp = body.Get<float>(Z::kDetectorTemp);
  cal->IntTime = body.Get<float>(Z::kIntegrationTime);
  info->preset = preset;
  info->valid = true;
  // This is the same bit TimeOf tests, so the stated source always matches the time stored above
  // it in the record.
  const bool irig = (body.Get<uint8_t>(Z::kTimeFlags) & 0x01) != 0;
  info->frameTime = ZephTime(body);
  info->timeSource = irig ? ETimeSource::IRIG : ETimeSource::Camera;
  // Keeps the low 32 bits only: 0x100000001 becomes 1. The full count is in the frame record.
  info->frame = static_cast<uint32_t>(body.Get<uint64_t>(Z::kFrameCounter));
  info->frameExtra.Clear();
  AddEntries(info->frameExtra, body, cal->IntTime);
  FillFrameRecord(*record, body, cal->IntTime);
  // The mask 0x3FFF covers the 14 bits below the two preset bits. When the copy fails, the result
  // is false although the records have already been updated.
  return tolvane::CopyPixels(view, frame, width, height, 0x3FFF);
}

// Needs only the first word, so it succeeds even where the header is missing or cut short.
bool CLiskorFilter::ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t, uint16_t, uint8_t& preset) {
  uint16_t first = 0;
  if (!tolvane::Accepted(pixelType, kPixelTypeLiskor) || !FirstWord(frame, first)) return false;
  preset = static_cast<uint8_t>(first >> 14);
  return true;
}

bool CLiskorFilter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              CDateTime& time) {
  if (!tolvane::Accepted(pixelType, kPixelTypeLiskor)) return false;
  SZephHeaderBody body;
  SQornHeader qorn;
  switch (ReadHeader(frame, width, height, body, qorn)) {
    case ETag::Zeph:
      time = ZephTime(body);
      return true;
    case ETag::Qorn:
      time = QornTime(qorn);
      return true;
    case ETag::None:
      break;
  }
  return false;
}

bool CLiskorFilter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                      uint64_t& counter) {
  if (!tolvane::Accepted(pixelType, kPixelTypeLiskor)) return false;
  SZephHeaderBody body;
  SQornHeader qorn;
  switch (ReadHeader(frame, width, height, body, qorn)) {
    case ETag::Zeph:
      counter = body.Get<uint64_t>(Z::kFrameCounter);
      return true;
    case ETag::Qorn:
      // Gives the bare 32-bit count. The high part belongs to ConvertQornHeader, and reading here
      // does not disturb its wrap detection.
      counter = qorn.Get<uint32_t>(Q::kFrameCounter);
      return true;
    case ETag::None:
      break;
  }
  return false;
}

bool CLiskorFilter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                   uint8_t& preset, uint64_t& counter, CDateTime& time) {
  // Results go into locals first, so that the caller's three values change together or not at all.
  uint8_t p = 0;
  uint64_t c = 0;
  CDateTime t;
  if (!ParsePreset(frame, pixelType, width, height, p) || !ParseFrameCounter(frame, pixelType, width, height, c) ||
      !ParseTime(frame, pixelType, width, height, t))
    return false;
  preset = p;
  counter = c;
  time = t;
  return true;
}

// Takes one frame out of a chunk. QORN chunks hold complete frames of equal size one after
// another; ZEPH chunks hold all the pixel blocks, then a single tag, then all the bodies.
bool CLiskorFilter::StoreFrame(Span<const uint8_t> chunk, SGuid, uint16_t width, uint16_t height, uint16_t frameCount,
                               uint16_t frameIndex, Span<uint8_t> destination) {
  const uint64_t p = qornzeph::PixelBytes(width, height);
  if (!filters::Holds(chunk, p + qornzeph::kZephTagSize)) return false;
  if (qornzeph::IsQorn(chunk.data() + p)) {
    // r = ceil(96 / 2w) has no value for width 0.
    if (width == 0) return false;
    // By the formula above, r is 1 for width 320 (96 / 640) and 3 for width 20 (96 / 40).
    const uint64_t f = qornzeph::LiskorQornFrameBytes(width, height);
    // The chunk size alone bounds the index here; frameCount is not consulted in this branch.
    if ((uint64_t{frameIndex} + 1) * f > chunk.size() || destination.size() < f) return false;
    std::memcpy(destination.data(), chunk.data() + frameIndex * f, f);
    return true;
  }
  const uint64_t n = frameCount;
  if (chunk.size() < qornzeph::ZephChunkBytes(width, height, n) ||
      destination.size() < p + qornzeph::kZephTagSize + Z::kSize || frameIndex >= n)
    return false;
  // With 4 frames, frame 2 has its pixels at 2P and its body two body sizes past the tag at 4P.
  const uint8_t* body = chunk.data() + n * p + qornzeph::kZephTagSize + uint64_t{Z::kSize} * frameIndex;
  // A frame marked as data-disabled is refused before anything is written to the destination.
  if (body[Z::kDataDisable] != 0) return false;
  uint8_t* out = destination.data();
  // Pixels, tag and body are put together as a single frame, the layout ReadHeader expects.
  if (p > 0) std::memcpy(out, chunk.data() + frameIndex * p, p);
  std::memcpy(out + p, "ZEPH", qornzeph::kZephTagSize);
  std::memcpy(out + p + qornzeph::kZephTagSize, body, Z::kSize);
  return true;
}

// Looks for the first frame with its trigger input set, in the ZEPH chunk layout. A chunk without
// one still returns true, with triggered false and index 0; a chunk that is too short returns
// false and leaves both outputs untouched.
bool CLiskorFilter::CheckForTrigger(Span<const uint8_t> chunk, SGuid, uint16_t width, uint16_t height,
                                    uint16_t frameCount, uint8_t, bool& triggered, uint16_t& frameIndex) {
  const uint64_t n = frameCount;
  if (chunk.size() < qornzeph::ZephChunkBytes(width, height, n) || (n > 0 && chunk.data() == nullptr)) return false;
  triggered = false;
  frameIndex = 0;
  // Skips the pixel blocks of all n frames and the one tag, giving the start of the first body.
  const uint64_t bodies = n * qornzeph::PixelBytes(width, height) + qornzeph::kZephTagSize;
  for (uint16_t i = 0; i < frameCount; ++i) {
    if (chunk.data()[bodies + uint64_t{Z::kSize} * i + Z::kTriggerInput] != 0) {
      triggered = true;
      frameIndex = i;
      break;
    }
  }
  return true;
}

bool CLiskorFilter::HasTime(SGuid) { return true; }

bool CLiskorFilter::HasFrameCounter(SGuid) { return true; }

// Matches the 32 bits that a QORN header and the frame info hold, although a ZEPH counter field is
// 64 bits wide.
uint64_t CLiskorFilter::FrameCounterMaxValue(SGuid) { return 0xFFFFFFFFu; }

bool CLiskorFilter::GetTriggerFields(SGuid, std::vector<std::string>& fields) {
  fields.clear();
  fields.push_back(tolvane::kTriggerField);
  return true;
}

}  // namespace tqa::reduce
