/*
 * Holds a set of calibration values as a reduce object and moves it to and from a file. Load and
 * Save share one description of the packed record: the offset constants and the FloatRuns and
 * Texts templates, which hand the same fields to a reading or a writing callback, so both
 * directions follow one layout. Payloads below kVersion are read field by field instead. Load
 * starts from Default, and Duplicate gets its target from the factory.
 */
#include "tqareduce/osprencal.h"

#include <array>
#include <cstring>

#include "objects/packedpayload.h"
#include "tqa/ifile.h"
#include "tqareduce/reduceobjectfactory.h"
#include "objects/typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kOsprenFactoryCalName = "OsprenFactoryCal";
constexpr const char* kOsprenCalWhere = "COsprenFactoryCalReduceObject::Load";

// Offsets in the 512-byte record; bytes 344 to 511 stay zero.
enum : size_t {
  kAtm = 8,
  // The drift block is a 4-byte mode and twelve floats, 52 bytes, so it ends at 80, where the
  // adjustment mode starts.
  kDrift = 28,
  kAdjustMode = 80,
  // The two-byte mode before this puts the floats from here through the aux block off four-byte
  // alignment, so they go through packed::Get and packed::Put rather than a cast pointer.
  kAdjustGain = 82,
  kAux = 154,
  kAuxWord = 182,
  kLabel1 = 184,
  kLabel2 = 216,
  kLabel3 = 232,
  kLabel4 = 248,
  kLabel7 = 278,
  kLabel10 = 308,
  kAux8 = 340,
};

// The float fields that lie in runs of the record, each run with its first offset: the
// atmosphere model, then everything from the adjustment gain to the dewar temperature.
template <class Record, class Io>
void FloatRuns(Record& c, Io&& io) {
  io(kAtm, c.atmAlpha1, c.atmAlpha2, c.atmBeta1, c.atmBeta2, c.atmX);
  // The argument order is the layout: each field lies four bytes after the one before it. These
  // eighteen floats fill 82 to 154, exactly up to kAux, so a field added or moved here shifts
  // those behind it.
  io(kAdjustGain, c.adjustGain, c.adjustOffset, c.R, c.B, c.F, c.driftGain0, c.driftGain1, c.driftGainRate,
     c.driftGainRef, c.clipTempHigh, c.rangeTempHigh, c.rangeTempLow, c.clipTempLow, c.calTempMax, c.calTempMin,
     c.frontPanelTemp, c.airGapTemp, c.dewarTemp);
}

// Each text field with its record offset, in record order.
template <class Record, class Visit>
void Texts(Record& c, Visit&& visit) {
  // Load and Save copy sizeof(text) bytes per field, so an array must not be wider than the gap to
  // the next offset: 32 bytes for label1, from 184 to 216.
  visit(kLabel1, c.label1);
  visit(kLabel2, c.label2);
  visit(kLabel3, c.label3);
  visit(kLabel4, c.label4);
  visit(kLabel4 + 10, c.label5);
  visit(kLabel4 + 20, c.label6);
  visit(kLabel7, c.label7);
  visit(kLabel7 + 10, c.label8);
  visit(kLabel7 + 20, c.label9);
  visit(kLabel10, c.label10);
}

// A text up to its first NUL, at most the field's width, zeros behind.
template <size_t N>
void CopyText(char (&to)[N], const char (&from)[N]) {
  // Without a NUL in the field n is N and the copy has no terminator either, so readers must stop
  // at the field's width.
  const size_t n = strnlen(from, N);
  // Clearing comes before copying, so to and from must be different arrays.
  std::memset(to, 0, N);
  std::memcpy(to, from, n);
}


}  // namespace

const SGuid COsprenFactoryCalReduceObject::typeID{
    0xA2E5AE0D, 0xAB11, 0x489B, {0x96, 0xC6, 0x2B, 0x1C, 0x1A, 0x62, 0xF4, 0x51}};

bool COsprenFactoryCalReduceObject::Register() {
  return reduceObjectFactory()->Register<COsprenFactoryCalReduceObject>(kOsprenFactoryCalName);
}

COsprenFactoryCalReduceObject::COsprenFactoryCalReduceObject() { version = kVersion; }

COsprenFactoryCalReduceObject::~COsprenFactoryCalReduceObject() = default;

SGuid COsprenFactoryCalReduceObject::GetTypeID() const { return typeID; }

const char* COsprenFactoryCalReduceObject::GetName() const { return kOsprenFactoryCalName; }

bool COsprenFactoryCalReduceObject::IsCalObj() const { return true; }

std::shared_ptr<IReduceObject> COsprenFactoryCalReduceObject::Duplicate() const {
  auto copy = reduceObjectFactory()->Create<COsprenFactoryCalReduceObject>();
  if (!copy) return {};
  // The whole-object assignment below would also carry over this object's version; the copy keeps
  // the one it was created with, which Save later writes.
  const uint32_t ownVersion = copy->version;
  *copy = *this;
  copy->version = ownVersion;
  // Bytes behind a terminator are not part of a text.
  CopyText(copy->label1, label1);
  CopyText(copy->label2, label2);
  CopyText(copy->label3, label3);
  CopyText(copy->label4, label4);
  CopyText(copy->label5, label5);
  CopyText(copy->label6, label6);
  CopyText(copy->label7, label7);
  CopyText(copy->label8, label8);
  CopyText(copy->label9, label9);
  CopyText(copy->label10, label10);
  return copy;
}

void COsprenFactoryCalReduceObject::Default() {
  valid = false;
  // Only the SOsprenFactoryCal part is assigned, which is why valid is reset on its own.
  static_cast<SOsprenFactoryCal&>(*this) = SOsprenFactoryCal{};
}

bool COsprenFactoryCalReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  if (file == nullptr) return false;
  // This older form has no offsets: the read order is the format. The chain stops at the first
  // failing read, and the fields read before it keep their new values.
  if (payloadVersion < kVersion) {
    return typed::ReadAll(file, atmAlpha1, atmAlpha2, atmBeta1, atmBeta2, atmX, driftMode) &&
           typed::ReadEach(file, driftConst) &&
           typed::ReadAll(file, adjustMode, adjustGain, adjustOffset, R, B, F, driftGain0, driftGain1, driftGainRate,
                          driftGainRef, clipTempHigh, rangeTempHigh, rangeTempLow, clipTempLow, calTempMax,
                          calTempMin, frontPanelTemp, airGapTemp, dewarTemp) &&
           typed::ReadEach(file, aux) && typed::Read(file, auxWord) && typed::ReadText(file, label1) &&
           typed::ReadText(file, label2) && typed::ReadText(file, label3) && typed::ReadText(file, label4) &&
           typed::ReadText(file, label5) && typed::ReadText(file, label6) && typed::ReadText(file, label7) &&
           typed::ReadText(file, label8) && typed::ReadText(file, label9) && typed::ReadText(file, label10) &&
           typed::Read(file, aux8);
  }
  std::array<uint8_t, kRecordSize> record{};
  // Fields are taken from the buffer only after the whole record was read, so a failure here
  // leaves the defaults from above.
  if (!packed::ReadRecord(file, record.data(), kRecordSize, kRecordVersionLimit - 1, kOsprenCalWhere)) return false;
  const uint8_t* p = record.data();
  // The comma fold runs left to right, so field k of a run is read at offset + 4k: B, the fourth
  // of the second run, at 82 + 12 = 94.
  FloatRuns(*this, [p](size_t offset, auto&... fields) {
    size_t at = offset;
    ((fields = packed::Get<float>(p, at), at += 4), ...);
  });
  driftMode = packed::Get<uint32_t>(p, kDrift);
  for (size_t i = 0; i < 12; ++i) driftConst[i] = packed::Get<float>(p, kDrift + 4 + 4 * i);
  adjustMode = packed::Get<uint16_t>(p, kAdjustMode);
  for (size_t i = 0; i < 7; ++i) aux[i] = packed::Get<float>(p, kAux + 4 * i);
  auxWord = packed::Get<int16_t>(p, kAuxWord);
  Texts(*this, [p](size_t offset, auto& text) { std::memcpy(text, p + offset, sizeof(text)); });
  aux8 = packed::Get<float>(p, kAux8);
  return true;
}

bool COsprenFactoryCalReduceObject::Save(IFile* file, uint32_t) const {
  if (file == nullptr) return false;
  std::array<uint8_t, kRecordSize> record{};
  uint8_t* p = record.data();
  FloatRuns(*this, [p](size_t offset, const auto&... fields) {
    size_t at = offset;
    ((packed::Put(p, at, fields), at += 4), ...);
  });
  packed::Put(p, kDrift, driftMode);
  for (size_t i = 0; i < 12; ++i) packed::Put(p, kDrift + 4 + 4 * i, driftConst[i]);
  // Put is given no explicit type here, so the width follows the member's: a wider adjustMode
  // would overwrite adjustGain, already stored at 82.
  packed::Put(p, kAdjustMode, adjustMode);
  for (size_t i = 0; i < 7; ++i) packed::Put(p, kAux + 4 * i, aux[i]);
  packed::Put(p, kAuxWord, auxWord);
  // A text field as the record holds it, bytes behind a terminator included: a save
  // gives back what a load took.
  Texts(*this, [p](size_t offset, const auto& text) { std::memcpy(p + offset, text, sizeof(text)); });
  packed::Put(p, kAux8, aux8);
  // The object's own version goes into the file; the version argument of Save is ignored.
  return packed::WriteRecord(file, p, kRecordSize, version);
}

}  // namespace tqa::reduce
