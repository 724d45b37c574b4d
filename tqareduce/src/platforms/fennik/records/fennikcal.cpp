/*
 * Loads and saves a factory calibration: a set of fields plus a table of two equally long columns
 * of doubles. Load resets the object and lets the payload version choose between two layouts, a
 * packed 512-byte record with the table behind it and a field-by-field form with the table in the
 * middle. Both hand the entry count to LoadTable, which checks it against the limit and, where the
 * stream knows its size, against the bytes left. Save writes the packed layout only. lutSize is
 * raised only once both columns hold that many entries.
 */
#include "tqareduce/fennikcal.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "objects/packedpayload.h"
#include "objects/recordcopy.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqareduce/reduceobjectfactory.h"
#include "objects/typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kFennikFactoryCalName = "FennikFactoryCal";
constexpr const char* kFennikCalWhere = "CFennikFactoryCalReduceObject::Load";
// Load compares with <=, so version 0x10000 itself still takes the field-by-field form and 0x10001
// is the first packed one.
constexpr uint32_t kTypedFormLast = 0x10000;

// Offsets in the 512-byte record; bytes 240 to 511 stay zero.
enum : size_t {
  kPolyOrder = 8,
  // Seven doubles: 12 + 7 * 8 = 68, where kBgValue starts. Offset 12 is no multiple of 8, so the
  // fields go through packed::Get and packed::Put and not through a struct laid over the bytes.
  kCoeff = 12,
  kBgValue = 68,
  kTempPolyOrder = 76,
  kTempCoeff = 80,
  kBandpassHigh = 136,
  kBandpassLow = 144,
  kR = 152,
  kB = 160,
  kF = 168,
  kAtmX = 176,
  kAtmA1 = 184,
  kAtmA2 = 192,
  kAtmB1 = 200,
  kAtmB2 = 208,
  kMinTemp = 216,
  kMaxTemp = 220,
  kMinRad = 224,
  kMaxRad = 228,
  kMinCounts = 232,
  kMaxCounts = 234,
  kLutLength = 236,
};

// Columns of a stream that cannot tell its size grow by at least this many entries at a
// time, then by what they already hold, so that a hostile length costs no more memory
// than about twice what arrives.
constexpr size_t kColumnStep = size_t{1} << 16;

// Bytes the stream holds behind its position; -1 when it cannot tell.
int64_t KnownRemaining(IFile* file) {
  const int64_t size = file->GetSize(), position = file->GetPosition();
  if (size < 0 || position < 0) return -1;
  // A position past the end counts as nothing left; the plain difference would be negative and
  // read as "cannot tell".
  return size > position ? size - position : 0;
}

// n raw little-endian doubles (n below 2^29, so that 8 n fits the 32-bit count).
bool ReadColumn(IFile* file, std::vector<double>& column, size_t n, bool sizeKnown) {
  // LoadTable has already compared both columns with the bytes left, so a single resize is bounded
  // by what the stream holds.
  if (sizeKnown) {
    column.resize(n);
    return file->ReadBytes(column.data(), static_cast<uint32_t>(n * sizeof(double)));
  }
  for (size_t done = 0; done < n;) {
    // For n = 200000 the steps are 65536, 65536 and 68928: the third could double the 131072
    // entries held, but min cuts it to what is missing.
    const size_t step = std::min(n - done, std::max(kColumnStep, done));
    column.resize(done + step);
    if (!file->ReadBytes(column.data() + done, static_cast<uint32_t>(step * sizeof(double)))) return false;
    done += step;
  }
  return true;
}

template <size_t N>
bool ReadDoubles(IFile* file, double (&values)[N]) {
  for (double& v : values)
    if (!typed::Read(file, v)) return false;
  return true;
}

}  // namespace

const SGuid CFennikFactoryCalReduceObject::typeID{
    0x7ED232C7, 0x2ECF, 0x4552, {0xBB, 0x67, 0xD4, 0x06, 0xD5, 0xE8, 0x7E, 0x61}};

bool CFennikFactoryCalReduceObject::Register() {
  return reduceObjectFactory()->Register<CFennikFactoryCalReduceObject>(kFennikFactoryCalName);
}

CFennikFactoryCalReduceObject::CFennikFactoryCalReduceObject() { version = kVersion; }

CFennikFactoryCalReduceObject::~CFennikFactoryCalReduceObject() = default;

// Assigns the two base parts one by one, so the members that the class itself declares stay as the
// constructor leaves them.
CFennikFactoryCalReduceObject CFennikFactoryCalReduceObject::CopyWithoutTable() const {
  CFennikFactoryCalReduceObject copy;
  static_cast<IReduceObject&>(copy) = *this;
  static_cast<SFennikFactoryCal&>(copy) = *this;
  return copy;
}

SGuid CFennikFactoryCalReduceObject::GetTypeID() const { return typeID; }

const char* CFennikFactoryCalReduceObject::GetName() const { return kFennikFactoryCalName; }

bool CFennikFactoryCalReduceObject::IsCalObj() const { return true; }

std::shared_ptr<IReduceObject> CFennikFactoryCalReduceObject::Duplicate() const {
  return DuplicateKeepingVersion(*this);
}

// Leaves version alone. Load starts with this reset and does not set valid to true itself.
void CFennikFactoryCalReduceObject::Default() {
  valid = false;
  static_cast<SFennikFactoryCal&>(*this) = SFennikFactoryCal{};
  ClearLUT();
}

void CFennikFactoryCalReduceObject::ClearLUT() noexcept {
  lutColumn1 = {};
  lutColumn2 = {};
  lutSize = 0;
}

// The old table is gone even when n is refused. Zero or a negative n gives an empty table and
// counts as success.
bool CFennikFactoryCalReduceObject::CreateLUT(int32_t n) {
  ClearLUT();
  if (n >= kLutSizeLimit) return false;
  if (n > 0) {
    lutColumn1.assign(static_cast<size_t>(n), 0.0);
    lutColumn2.assign(static_cast<size_t>(n), 0.0);
    lutSize = n;
  }
  return true;
}

// The number of entries that both columns really hold, or 0. With lutSize 100 and a second column
// of 80 entries the result is 0, so Save cannot read past the end of a column.
int32_t CFennikFactoryCalReduceObject::StoredLutSize() const noexcept {
  if (lutSize <= 0 || lutSize >= kLutSizeLimit) return 0;
  const auto n = static_cast<size_t>(lutSize);
  return lutColumn1.size() >= n && lutColumn2.size() >= n ? lutSize : 0;
}

bool CFennikFactoryCalReduceObject::LoadTable(IFile* file, int32_t n) {
  ClearLUT();
  // A length of zero or less means a record without a table, which is not an error.
  if (n <= 0) return true;
  if (n >= kLutSizeLimit) {
    logger()->WriteLine(fmt::format("{}: a table of {} entries is beyond the {} a column can hold", kFennikCalWhere, n,
                                    kLutSizeLimit - 1));
    return false;
  }
  // Both columns together, so 1000 entries need 16000 bytes. The product is taken in 64 bits
  // because near 2^29 entries it passes 2^32.
  const uint64_t bytes = uint64_t{2} * sizeof(double) * static_cast<uint64_t>(n);
  const int64_t remaining = KnownRemaining(file);
  // Checked before anything is allocated. It covers the columns alone; in the field-by-field form
  // more fields follow, and their own reads report a short payload.
  if (remaining >= 0 && bytes > static_cast<uint64_t>(remaining)) {
    logger()->WriteLine(
        fmt::format("{}: a table of {} entries needs {} bytes, the payload holds {}", kFennikCalWhere, n, bytes, remaining));
    return false;
  }
  const auto entries = static_cast<size_t>(n);
  // A column that breaks off discards both, so no half table stays behind. The fields read before
  // it keep their new values although the load fails.
  if (!ReadColumn(file, lutColumn1, entries, remaining >= 0) || !ReadColumn(file, lutColumn2, entries, remaining >= 0)) {
    ClearLUT();
    return false;
  }
  lutSize = n;
  return true;
}

bool CFennikFactoryCalReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  // Tested after the reset, so a null file also leaves the object at its defaults.
  if (file == nullptr) return false;
  return payloadVersion <= kTypedFormLast ? LoadTyped(file) : LoadPacked(file);
}

bool CFennikFactoryCalReduceObject::LoadPacked(IFile* file) {
  std::array<uint8_t, kRecordSize> record{};
  if (!packed::ReadRecord(file, record.data(), kRecordSize, kRecordVersionLimit - 1, kFennikCalWhere)) return false;
  const uint8_t* p = record.data();
  polyOrder = packed::Get<int32_t>(p, kPolyOrder);
  for (size_t i = 0; i < 7; ++i) coeff[i] = packed::Get<double>(p, kCoeff + 8 * i);
  bgValue = packed::Get<double>(p, kBgValue);
  tempPolyOrder = packed::Get<int32_t>(p, kTempPolyOrder);
  for (size_t i = 0; i < 7; ++i) tempCoeff[i] = packed::Get<double>(p, kTempCoeff + 8 * i);
  bandpassHigh = packed::Get<double>(p, kBandpassHigh);
  bandpassLow = packed::Get<double>(p, kBandpassLow);
  R = packed::Get<double>(p, kR);
  B = packed::Get<double>(p, kB);
  F = packed::Get<double>(p, kF);
  atmX = packed::Get<double>(p, kAtmX);
  atmA1 = packed::Get<double>(p, kAtmA1);
  atmA2 = packed::Get<double>(p, kAtmA2);
  atmB1 = packed::Get<double>(p, kAtmB1);
  atmB2 = packed::Get<double>(p, kAtmB2);
  minTemp = packed::Get<float>(p, kMinTemp);
  maxTemp = packed::Get<float>(p, kMaxTemp);
  minRad = packed::Get<float>(p, kMinRad);
  maxRad = packed::Get<float>(p, kMaxRad);
  minCounts = packed::Get<uint16_t>(p, kMinCounts);
  maxCounts = packed::Get<uint16_t>(p, kMaxCounts);
  // The columns follow the record directly, the first one whole and then the second.
  return LoadTable(file, packed::Get<int32_t>(p, kLutLength));
}

bool CFennikFactoryCalReduceObject::LoadTyped(IFile* file) {
  int32_t n = 0;
  // The && chain fixes the stream order and stops at the first failed read. The table comes right
  // after F, so LoadTable has to consume exactly its two columns before tempPolyOrder can be read.
  return typed::Read(file, polyOrder) && ReadDoubles(file, coeff) && typed::ReadAll(file, bgValue, R, B, F) &&
         typed::Read(file, n) && LoadTable(file, n) && typed::Read(file, tempPolyOrder) &&
         ReadDoubles(file, tempCoeff) &&
         typed::ReadAll(file, bandpassHigh, bandpassLow, atmX, atmA1, atmA2, atmB1, atmB2, minTemp, maxTemp, minRad,
                        maxRad, minCounts, maxCounts);
}

bool CFennikFactoryCalReduceObject::Save(IFile* file, uint32_t) const {
  // An oversized lutSize is refused here, since StoredLutSize would turn it into 0 and the table
  // would be dropped without notice.
  if (file == nullptr || lutSize >= kLutSizeLimit) return false;
  const int32_t n = StoredLutSize();
  std::array<uint8_t, kRecordSize> record{};
  uint8_t* p = record.data();
  packed::Put(p, kPolyOrder, polyOrder);
  for (size_t i = 0; i < 7; ++i) packed::Put(p, kCoeff + 8 * i, coeff[i]);
  packed::Put(p, kBgValue, bgValue);
  packed::Put(p, kTempPolyOrder, tempPolyOrder);
  for (size_t i = 0; i < 7; ++i) packed::Put(p, kTempCoeff + 8 * i, tempCoeff[i]);
  packed::Put(p, kBandpassHigh, bandpassHigh);
  packed::Put(p, kBandpassLow, bandpassLow);
  packed::Put(p, kR, R);
  packed::Put(p, kB, B);
  packed::Put(p, kF, F);
  packed::Put(p, kAtmX, atmX);
  packed::Put(p, kAtmA1, atmA1);
  packed::Put(p, kAtmA2, atmA2);
  packed::Put(p, kAtmB1, atmB1);
  packed::Put(p, kAtmB2, atmB2);
  packed::Put(p, kMinTemp, minTemp);
  packed::Put(p, kMaxTemp, maxTemp);
  packed::Put(p, kMinRad, minRad);
  packed::Put(p, kMaxRad, maxRad);
  packed::Put(p, kMinCounts, minCounts);
  packed::Put(p, kMaxCounts, maxCounts);
  // Stores the checked n and not lutSize, so the length in the record matches the columns written
  // behind it.
  packed::Put(p, kLutLength, n);
  const auto columnBytes = static_cast<uint32_t>(static_cast<uint64_t>(n) * sizeof(double));
  return packed::WriteRecord(file, p, kRecordSize, version) && file->WriteBytes(lutColumn1.data(), columnBytes) &&
         file->WriteBytes(lutColumn2.data(), columnBytes);
}

}  // namespace tqa::reduce
