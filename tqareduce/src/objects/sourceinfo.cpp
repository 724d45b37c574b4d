/*
 * Holds the description of a recording's source and converts it to and from its stored forms. Load
 * picks one of three layouts by payload version: a field-by-field stream read by LoadFields, a
 * 1536-byte packed record, or the 2048-byte one. Both packed forms go through one zeroed buffer
 * and Unpack, while Save writes only the 2048-byte form. Save and Unpack share the offset tables
 * below, so a layout change has to be made in both. The two static Update functions patch a packed
 * record in place without building an object.
 */
#include "tqareduce/sourceinfo.h"

#include <array>
#include <cstring>
#include <optional>

#include "packedpayload.h"
#include "recordcopy.h"
#include "tqa/ifile.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kSourceInfoName = "SourceInfo";
// Upper version limits handed to packed::ReadRecord, one for each packed record size.
constexpr uint32_t kMax1536Version = 0x1FFFF;
constexpr uint32_t kMax2048Version = 0x2FFFF;

// The 2048-byte record; the 1536-byte one is its first 1536 bytes without numPresets.
enum : size_t {
  // The fields are packed without alignment padding, so each offset is the previous one plus that
  // field's stored size: the 16-byte pixel type at 101 ends where kAdBitShift starts, at 117.
  // Values at such offsets have to go through the packed helpers rather than a cast pointer.
  kAdBits = 8,
  kCamera = 12,
  kPresetSequencing = 76,
  kSuperframing = 77,
  kAbated = 78,
  kDataType = 79,
  kImageWidth = 80,
  kImageHeight = 82,
  kOffset = 84,  // left, top, right, bottom
  kInterlaced = 100,
  kPixelType = 101,
  kAdBitShift = 117,
  kBaseUnit = 121,
  kBaseTempType = 122,
  kFrameWidth = 123,
  kFrameHeight = 125,
  kPacketWidth = 127,
  kPacketHeight = 129,
  kFramesPerPacket = 131,
  kTime = 133,
  kTimeValid = 141,
  kTexts = 142,  // cameraModel to classification, widths below
  kBandpassStart = 430,
  kBandpassEnd = 438,
  kBandpassValid = 446,
  kIHFov = 447,
  kIVFov = 455,
  kFovValid = 463,
  kPresetCount = 464,
  kPresets = 1024,
  kPresetSize = 128,
};

// Offsets within a preset entry; bytes 36 to 127 stay zero.
enum : size_t {
  // These are added to the address that PresetAt gives. The last field, an 8-byte double at 28,
  // ends at 36.
  kAvailable = 0,
  kIntTime = 1,
  kIntTimeValid = 9,
  kFrameRate = 10,
  kFrameRateValid = 14,
  kNumFrames = 15,
  kCalibrated = 19,
  kMinTemp = 20,
  kMaxTemp = 28,
};

constexpr size_t kCameraWidth = 64;

// The text fields from kTexts on, one after another: each of the four parts (camera,
// lens, filter, lens filter) as a 32-byte name, a 16-byte part number and a 16-byte serial
// number, then the 32-byte classification.
using TextMember = std::string CSourceInfoReduceObject::*;
// Pairs a string member with its width in the record, so that Unpack, Save, Default and LoadFields
// can loop over the texts instead of naming each one.
struct STextField {
  TextMember member;
  size_t width;
};
// The order is part of the stored format. Unpack and Save derive each text's position by adding up
// the widths before it, and LoadFields reads the entries in this order and leaves out the last, so
// classification has to stay at the end.
constexpr std::array<STextField, 13> kTextFields = {{
    {&CSourceInfoReduceObject::cameraModel, 32},
    {&CSourceInfoReduceObject::cameraPartNumber, 16},
    {&CSourceInfoReduceObject::cameraSerial, 16},
    {&CSourceInfoReduceObject::lens, 32},
    {&CSourceInfoReduceObject::lensPartNumber, 16},
    {&CSourceInfoReduceObject::lensSerial, 16},
    {&CSourceInfoReduceObject::filter, 32},
    {&CSourceInfoReduceObject::filterPartNumber, 16},
    {&CSourceInfoReduceObject::filterSerial, 16},
    {&CSourceInfoReduceObject::lensFilter, 32},
    {&CSourceInfoReduceObject::lensFilterPartNumber, 16},
    {&CSourceInfoReduceObject::lensFilterSerial, 16},
    {&CSourceInfoReduceObject::classification, 32},
}};
// Stops the build if a changed width would make the texts overlap or miss the bandpass fields:
// four parts of 64 bytes and 32 for the classification make 288, and 142 + 288 = 430.
static_assert([] {
  size_t end = kTexts;
  for (const auto& f : kTextFields) end += f.width;
  return end == kBandpassStart;
}());

// Entry 0 starts at 1024, entry 4 at 1536 and entry 8 would start at 2048. The older record
// therefore ends right after four entries and the newer one after eight, which the two assertions
// below hold fixed.
constexpr size_t PresetAt(size_t i) { return kPresets + kPresetSize * i; }
static_assert(PresetAt(CSourceInfoReduceObject::kNumPresets) == CSourceInfoReduceObject::kRecordSize);
static_assert(PresetAt(4) == CSourceInfoReduceObject::kOldRecordSize);

// The low byte of an enumeration as the record stores it.
template <class E>
uint8_t LowByte(E value) {
  // Anything above 255 is cut off, so an enumerator that has to survive saving must fit in one
  // byte.
  return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF);
}

// Constant-initialised, so that it holds its values before any initialiser runs.
constexpr CSourceInfoReduceObject::SPresetInfo kResetPreset;

}  // namespace

const SGuid CSourceInfoReduceObject::typeID{
    0x344ED254, 0x76DC, 0x4B4C, {0xB4, 0x7B, 0x35, 0x48, 0xA6, 0x83, 0x7C, 0x26}};

bool CSourceInfoReduceObject::Register() { return reduceObjectFactory()->Register<CSourceInfoReduceObject>(kSourceInfoName); }

// ---- the record ----

CSourceInfoReduceObject::CSourceInfoReduceObject() : pixelType(kPixelTypeGrayscaleUInt16) {
  // A fresh record counts as valid and already has its first preset available. The version set
  // here is also the one that DuplicateKeepingVersion preserves and that Save hands on.
  valid = true;
  version = kVersion;
  presets[0].available = true;
}

CSourceInfoReduceObject::CSourceInfoReduceObject(const CSourceInfoReduceObject&) = default;
CSourceInfoReduceObject& CSourceInfoReduceObject::operator=(const CSourceInfoReduceObject&) = default;
CSourceInfoReduceObject::~CSourceInfoReduceObject() = default;

SGuid CSourceInfoReduceObject::GetTypeID() const { return typeID; }

const char* CSourceInfoReduceObject::GetName() const { return kSourceInfoName; }

// The result is empty when the factory cannot create this class.
std::shared_ptr<IReduceObject> CSourceInfoReduceObject::Duplicate() const { return DuplicateKeepingVersion(*this); }

// Unlike the base class's Default, this leaves the record valid, with usable 16-bit settings and
// the current time, although timeValid stays false.
void CSourceInfoReduceObject::Default() {
  valid = true;
  adBits = 16;
  camera = "Unknown Camera";
  presetSequencing = superframing = abated = false;
  adBitShift = 0;
  baseUnit = EUnit::Counts;
  baseTempType = ETempType::Celsius;
  frameWidth = frameHeight = packetWidth = packetHeight = numFramesPerPacket = 0;
  dataType = EDataType::UInt16;
  imageWidth = imageHeight = 0;
  time = CDateTime::Now();
  timeValid = false;
  for (const auto& field : kTextFields) (this->*field.member).clear();
  bandpassStart = bandpassEnd = iHFov = iVFov = 0.0;
  bandpassValid = fovValid = false;
  numPresets = 4;
  for (auto& p : presets) p.Default();
  // Set after the loop, so that resetting the presets cannot undo it.
  presets[0].available = true;
  gps.invalidate();
}

// The limit is the fixed array size, not numPresets. An index past the end yields the shared reset
// entry, so callers need no check of their own; a reference to a real entry is only good while
// this record lives.
const CSourceInfoReduceObject::SPresetInfo& CSourceInfoReduceObject::Preset(uint32_t p) const noexcept {
  return p < kNumPresets ? presets[p] : kResetPreset;
}

// Versions up to kBaseVersion are field streams, later ones below kVersion use the short packed
// record, and kVersion and above use the long one.
bool CSourceInfoReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  if (file == nullptr) return false;
  if (payloadVersion <= kBaseVersion) return LoadFields(file, payloadVersion);
  // The zero fill matters for the short record: bytes 1536 to 2047 are not read, so presets 4 to 7
  // unpack from zeros.
  std::array<uint8_t, kRecordSize> record{};
  // The preset count has to be put in after the read, which fills the bytes around it, and before
  // Unpack picks it up.
  if (payloadVersion < kVersion) {
    if (!packed::ReadRecord(file, record.data(), kOldRecordSize, kMax1536Version, "CSourceInfoReduceObject::Load"))
      return false;
    // Not part of the older record, which always describes four presets.
    record[kPresetCount] = 4;
  } else if (!packed::ReadRecord(file, record.data(), kRecordSize, kMax2048Version, "CSourceInfoReduceObject::Load")) {
    return false;
  }
  // Reached only once the whole record has been read, so a failed packed read leaves the object as
  // it was.
  Unpack(record.data());
  return true;
}

// Expects kRecordSize readable bytes at r. Enumerations and the preset count are taken as stored,
// without a range check, and gps is left alone because the record has no place for it.
void CSourceInfoReduceObject::Unpack(const uint8_t* r) {
  using namespace packed;
  adBits = Get<int32_t>(r, kAdBits);
  camera = GetText(r, kCamera, kCameraWidth);
  presetSequencing = GetFlag(r, kPresetSequencing);
  superframing = GetFlag(r, kSuperframing);
  abated = GetFlag(r, kAbated);
  dataType = static_cast<EDataType>(r[kDataType]);
  imageWidth = Get<uint16_t>(r, kImageWidth);
  imageHeight = Get<uint16_t>(r, kImageHeight);
  offset.left = Get<int32_t>(r, kOffset);
  offset.top = Get<int32_t>(r, kOffset + 4);
  offset.right = Get<int32_t>(r, kOffset + 8);
  offset.bottom = Get<int32_t>(r, kOffset + 12);
  interlaced = GetFlag(r, kInterlaced);
  pixelType = Get<SGuid>(r, kPixelType);
  adBitShift = Get<int32_t>(r, kAdBitShift);
  baseUnit = static_cast<EUnit>(r[kBaseUnit]);
  baseTempType = static_cast<ETempType>(r[kBaseTempType]);
  frameWidth = Get<uint16_t>(r, kFrameWidth);
  frameHeight = Get<uint16_t>(r, kFrameHeight);
  packetWidth = Get<uint16_t>(r, kPacketWidth);
  packetHeight = Get<uint16_t>(r, kPacketHeight);
  numFramesPerPacket = Get<uint16_t>(r, kFramesPerPacket);
  // The stored 64-bit count is taken as UTC, and Save writes back the count that
  // asTimestampFiletime returns.
  time = CDateTime::FromTimestampFiletime(Get<int64_t>(r, kTime), CDateTime::Utc, std::nullopt);
  timeValid = GetFlag(r, kTimeValid);
  // The position advances by each field's width: cameraModel at 142, cameraPartNumber at 174,
  // cameraSerial at 190, lens at 206.
  size_t at = kTexts;
  for (const auto& field : kTextFields) {
    this->*field.member = GetText(r, at, field.width);
    at += field.width;
  }
  bandpassStart = Get<double>(r, kBandpassStart);
  bandpassEnd = Get<double>(r, kBandpassEnd);
  bandpassValid = GetFlag(r, kBandpassValid);
  iHFov = Get<double>(r, kIHFov);
  iVFov = Get<double>(r, kIVFov);
  fovValid = GetFlag(r, kFovValid);
  numPresets = r[kPresetCount];
  // All the entries are unpacked whatever numPresets says. Entry 1 starts at 1024 + 128 = 1152, so
  // its frame count is read at 1152 + 15 = 1167.
  for (size_t i = 0; i < kNumPresets; ++i) {
    const uint8_t* e = r + PresetAt(i);
    SPresetInfo& p = presets[i];
    p.available = GetFlag(e, kAvailable);
    p.intTime = Get<double>(e, kIntTime);
    p.intTimeValid = GetFlag(e, kIntTimeValid);
    p.frameRate = Get<float>(e, kFrameRate);
    p.frameRateValid = GetFlag(e, kFrameRateValid);
    p.numFrames = Get<uint32_t>(e, kNumFrames);
    p.calibrated = GetFlag(e, kCalibrated);
    p.minTemp = Get<double>(e, kMinTemp);
    p.maxTemp = Get<double>(e, kMaxTemp);
  }
}

// Reads straight into the members, so a payload that ends early returns false with some fields
// already replaced. The order of the arguments follows the stream and must not be rearranged.
bool CSourceInfoReduceObject::LoadFields(IFile* f, uint32_t payloadVersion) {
  using typed::ReadAll;
  // The enumerations and the time are read into plain integers first and converted only after the
  // last read has succeeded.
  uint8_t dataTypeByte = 0, unitByte = 0, tempTypeByte = 0;
  int64_t count = 0;
  // The rectangle comes as top, left, bottom, right here, whereas the packed record has left, top,
  // right, bottom.
  if (!ReadAll(f, adBits, camera, presetSequencing, superframing, dataTypeByte, imageWidth, imageHeight, offset.top,
               offset.left, offset.bottom, offset.right, interlaced))
    return false;
  // Version 0 stores the pixel type as a 32-bit number that has to be translated; later versions
  // store the identifier itself.
  if (payloadVersion == 0) {
    uint32_t oldType = 0;
    if (!ReadAll(f, oldType)) return false;
    pixelType = OldPixelTypeUInt32ToNewPixelType(oldType);
  } else if (!ReadAll(f, pixelType)) {
    return false;
  }
  if (!ReadAll(f, adBitShift, unitByte, tempTypeByte, frameWidth, frameHeight, packetWidth, packetHeight,
               numFramesPerPacket, count, timeValid))
    return false;
  // The twelve texts of the parts; the classification came later.
  for (size_t i = 0; i + 1 < kTextFields.size(); ++i) {
    if (!ReadAll(f, this->*kTextFields[i].member)) return false;
  }
  // This layout carries four presets, which is why numPresets is set to 4 below instead of being
  // read.
  for (size_t i = 0; i < 4; ++i) {
    SPresetInfo& p = presets[i];
    if (!ReadAll(f, p.available, p.intTime, p.intTimeValid, p.frameRate, p.frameRateValid, p.numFrames, p.calibrated,
                 p.minTemp, p.maxTemp))
      return false;
  }
  dataType = static_cast<EDataType>(dataTypeByte);
  baseUnit = static_cast<EUnit>(unitByte);
  baseTempType = static_cast<ETempType>(tempTypeByte);
  numPresets = 4;
  time = CDateTime::FromTimestampFiletime(count, CDateTime::Utc, std::nullopt);
  classification.clear();
  return true;
}

// Writes the 2048-byte layout even for an object that was loaded from an older one.
bool CSourceInfoReduceObject::Save(IFile* file, uint32_t) const {
  using namespace packed;
  // Zero-filled so that bytes without a field, such as 465 to 1023 and the last 92 of each preset
  // entry, have a fixed value in the output and in a checksum taken through Save.
  std::array<uint8_t, kRecordSize> record{};
  uint8_t* r = record.data();
  Put(r, kAdBits, adBits);
  PutText(r, kCamera, kCameraWidth, camera);
  PutFlag(r, kPresetSequencing, presetSequencing);
  PutFlag(r, kSuperframing, superframing);
  PutFlag(r, kAbated, abated);
  r[kDataType] = LowByte(dataType);
  Put(r, kImageWidth, imageWidth);
  Put(r, kImageHeight, imageHeight);
  Put(r, kOffset, offset.left);
  Put(r, kOffset + 4, offset.top);
  Put(r, kOffset + 8, offset.right);
  Put(r, kOffset + 12, offset.bottom);
  PutFlag(r, kInterlaced, interlaced);
  Put(r, kPixelType, pixelType);
  Put(r, kAdBitShift, adBitShift);
  r[kBaseUnit] = LowByte(baseUnit);
  r[kBaseTempType] = LowByte(baseTempType);
  Put(r, kFrameWidth, frameWidth);
  Put(r, kFrameHeight, frameHeight);
  Put(r, kPacketWidth, packetWidth);
  Put(r, kPacketHeight, packetHeight);
  Put(r, kFramesPerPacket, numFramesPerPacket);
  Put(r, kTime, time.asTimestampFiletime());
  PutFlag(r, kTimeValid, timeValid);
  // Must step through the widths exactly as Unpack does, or texts would be read back from the
  // wrong place.
  size_t at = kTexts;
  for (const auto& field : kTextFields) {
    PutText(r, at, field.width, this->*field.member);
    at += field.width;
  }
  Put(r, kBandpassStart, bandpassStart);
  Put(r, kBandpassEnd, bandpassEnd);
  PutFlag(r, kBandpassValid, bandpassValid);
  Put(r, kIHFov, iHFov);
  Put(r, kIVFov, iVFov);
  PutFlag(r, kFovValid, fovValid);
  r[kPresetCount] = numPresets;
  // Every entry is written, including those beyond numPresets, matching the loop in Unpack.
  for (size_t i = 0; i < kNumPresets; ++i) {
    uint8_t* e = r + PresetAt(i);
    const SPresetInfo& p = presets[i];
    PutFlag(e, kAvailable, p.available);
    Put(e, kIntTime, p.intTime);
    PutFlag(e, kIntTimeValid, p.intTimeValid);
    Put(e, kFrameRate, p.frameRate);
    PutFlag(e, kFrameRateValid, p.frameRateValid);
    Put(e, kNumFrames, p.numFrames);
    PutFlag(e, kCalibrated, p.calibrated);
    Put(e, kMinTemp, p.minTemp);
    Put(e, kMaxTemp, p.maxTemp);
  }
  // The object's own version member goes with the record, not the kVersion constant.
  return WriteRecord(file, r, kRecordSize, version);
}

// Patches the frame counts of the first count presets in a packed record, which must begin at
// record itself and have the full 2048 bytes; a 1536-byte one is refused. A null numFrames is
// accepted only with count 0, which changes nothing and succeeds.
bool CSourceInfoReduceObject::UpdateNumFrames(void* record, uint32_t size, uint32_t* const numFrames, uint8_t count) {
  if (record == nullptr || size < kRecordSize || count > kNumPresets || (numFrames == nullptr && count != 0))
    return false;
  auto* r = static_cast<uint8_t*>(record);
  // With the abated flag set, the availability flags stay as stored. Otherwise they follow the
  // counts: 10 and 0 make preset 0 available and preset 1 unavailable.
  const bool keepAvailability = r[kAbated] != 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = r + PresetAt(i);
    packed::Put(e, kNumFrames, numFrames[i]);
    if (!keepAvailability) packed::PutFlag(e, kAvailable, numFrames[i] != 0);
  }
  return true;
}

// Overwrites only the six bytes from 127 to 132, under the same size rule as UpdateNumFrames.
bool CSourceInfoReduceObject::UpdatePacketing(void* record, uint32_t size, uint16_t packetWidth_,
                                              uint16_t packetHeight_, uint16_t numFramesPerPacket_) {
  if (record == nullptr || size < kRecordSize) return false;
  auto* r = static_cast<uint8_t*>(record);
  packed::Put(r, kPacketWidth, packetWidth_);
  packed::Put(r, kPacketHeight, packetHeight_);
  packed::Put(r, kFramesPerPacket, numFramesPerPacket_);
  return true;
}

// ---- the array's typed getters ----

std::shared_ptr<CSourceInfoReduceObject> CReduceObjectArray::GetSourceInfo(bool create) {
  // Preset -1 becomes byte 255, no preset, so this looks for a record that serves all presets.
  return GetObjectOfType<CSourceInfoReduceObject>(-1, create);
}

std::shared_ptr<CSourceInfoReduceObject> CReduceObjectArray::GetSourceInfoForStream(uint16_t stream, bool create) {
  // Same search as GetSourceInfo, but on the given stream instead of stream 0.
  return GetObjectOfTypeForStream<CSourceInfoReduceObject>(stream, -1, create);
}

}  // namespace tqa::reduce
