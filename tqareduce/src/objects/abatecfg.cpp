/*
 * Keeps the abate settings (a source flag, a mode, and lower and upper limits per preset with an
 * order of presets) and moves them to and from a file. The constructor fills in defaults, Load
 * reads one of three layouts chosen by the payload version, and Save writes only the newest.
 * Limits are held by preset number while a packed record lists them by position, so Load and Save
 * both translate through presetOrder. An insertion sort for helper items and the array getters for
 * this object type complete it.
 */
#include "tqareduce/abatecfg.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "packedpayload.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kAbateCfgName = "AbateCfg";
constexpr const char* kAbateCfgWhere = "CAbateCfgReduceObject::Load";
// Versions up to and including this one use the typed form; above it come packed records, with
// four elements below 0x20000 and kNumPresets from there on.
constexpr uint32_t kTypedFormLast = 0x10000;
constexpr uint32_t kOldFormLimit = 0x20000;
constexpr uint32_t kFormLimit = 0x30000;

// Header: size, version, source, mode, element count; elements of 32 bytes from 32 on.
enum : size_t { kSource = 8, kMode = 9, kCount = 10, kFirstElement = 32, kElementSize = 32 };
// An element uses only its first 9 bytes: size at 0, preset at 4, limits at 5 and 7. The limits
// sit at odd offsets, so they go through the packed helpers, not a struct.
enum : size_t { kElementSizeField = 0, kElementPreset = 4, kElementLower = 5, kElementUpper = 7 };

// Keeps a stored preset number inside the limit arrays: anything too large becomes the last
// preset.
uint8_t LimitPreset(uint8_t p) { return std::min<uint8_t>(p, CAbateCfgReduceObject::kNumPresets - 1); }

}  // namespace

const SGuid CAbateCfgReduceObject::typeID{0x12C99632, 0xE051, 0x4922, {0xB9, 0xA3, 0xA7, 0x25, 0x92, 0x71, 0xC9, 0x4D}};

bool CAbateCfgReduceObject::Register() { return reduceObjectFactory()->Register<CAbateCfgReduceObject>(kAbateCfgName); }

CAbateCfgReduceObject::CAbateCfgReduceObject() {
  version = kVersion;
  Default();
}

CAbateCfgReduceObject::~CAbateCfgReduceObject() = default;

SGuid CAbateCfgReduceObject::GetTypeID() const { return typeID; }

const char* CAbateCfgReduceObject::GetName() const { return kAbateCfgName; }

std::shared_ptr<IReduceObject> CAbateCfgReduceObject::Duplicate() const {
  auto copy = reduceObjectFactory()->Create<CAbateCfgReduceObject>();
  // The factory may give nothing, in which case the null pointer is returned as it is.
  if (copy) *copy = *this;
  return copy;
}

void CAbateCfgReduceObject::Default() {
  valid = true;
  source = 0;
  mode = AbateFirstBelowUpper;
  for (uint8_t p = 0; p < kNumPresets; ++p) {
    lowerLimits[p] = kDefaultLowerLimit;
    upperLimits[p] = kDefaultUpperLimit;
    presetOrder[p] = p;
  }
}

bool CAbateCfgReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  if (file == nullptr) return false;
  if (payloadVersion <= kTypedFormLast) {
    bool storedSource = false;
    uint8_t storedMode = 0;
    // Fields are assigned as they are read, so a failure midway leaves the earlier ones changed.
    if (!typed::Read(file, storedSource)) return false;
    source = storedSource ? 1 : 0;
    if (!typed::Read(file, storedMode)) return false;
    mode = static_cast<EAbateMode>(storedMode);
    // All four limit pairs come first, then the order; here limits are stored directly by preset
    // number.
    for (size_t p = 0; p < 4; ++p)
      if (!typed::ReadAll(file, lowerLimits[p], upperLimits[p])) return false;
    for (size_t i = 0; i < 4; ++i)
      if (!typed::Read(file, presetOrder[i])) return false;
    return true;
  }
  const bool old = payloadVersion < kOldFormLimit;
  const uint32_t size = old ? kOldRecordSize : kRecordSize;
  const uint32_t elements = old ? 4 : kNumPresets;
  // Sized for the newest layout; the old one fills only the first kOldRecordSize bytes.
  std::array<uint8_t, kRecordSize> record{};
  if (!packed::ReadRecord(file, record.data(), size, (old ? kOldFormLimit : kFormLimit) - 1, kAbateCfgWhere)) return false;
  if (record[kCount] != elements) {
    logger()->WriteLine(fmt::format("{}: the record holds {} elements, not {}", kAbateCfgWhere, record[kCount], elements));
    return false;
  }
  // All element sizes are checked before a member is set, so a refused record leaves the object as
  // it was.
  for (uint32_t i = 0; i < elements; ++i) {
    const auto elementSize = packed::Get<uint32_t>(record.data(), kFirstElement + kElementSize * i + kElementSizeField);
    if (elementSize != kElementSize) {
      logger()->WriteLine(fmt::format("{}: element {} says it holds {} bytes, not 32", kAbateCfgWhere, i, elementSize));
      return false;
    }
  }
  source = packed::GetFlag(record.data(), kSource) ? 1 : 0;
  mode = static_cast<EAbateMode>(record[kMode]);
  for (uint8_t i = 0; i < kNumPresets; ++i) {
    // An old record has no element for these positions, so they get default limits and their own
    // number.
    if (i >= elements) {
      lowerLimits[i] = kDefaultLowerLimit;
      upperLimits[i] = kDefaultUpperLimit;
      presetOrder[i] = i;
      continue;
    }
    const uint8_t* element = record.data() + kFirstElement + kElementSize * i;
    // If element 0 names preset 2, presetOrder[0] becomes 2 and the limits go to index 2. When two
    // elements name the same preset, the later limits win.
    const uint8_t p = LimitPreset(element[kElementPreset]);
    presetOrder[i] = p;
    lowerLimits[p] = packed::Get<uint16_t>(element, kElementLower);
    upperLimits[p] = packed::Get<uint16_t>(element, kElementUpper);
  }
  return true;
}

bool CAbateCfgReduceObject::Save(IFile* file, uint32_t flags) const {
  std::array<uint8_t, kRecordSize> record{};
  // The flag changes only the written record; the member keeps its value.
  record[kSource] = (flags & ForceSourceFlag) != 0 ? 1 : source;
  record[kMode] = static_cast<uint8_t>(mode);
  record[kCount] = kNumPresets;
  for (size_t i = 0; i < kNumPresets; ++i) {
    uint8_t* element = record.data() + kFirstElement + kElementSize * i;
    // The mirror of Load: position i stores the limits of the preset it names, not those at index
    // i.
    const uint8_t p = LimitPreset(presetOrder[i]);
    packed::Put<uint32_t>(element, kElementSizeField, kElementSize);
    element[kElementPreset] = p;
    packed::Put(element, kElementLower, lowerLimits[p]);
    packed::Put(element, kElementUpper, upperLimits[p]);
  }
  return packed::WriteRecord(file, record.data(), kRecordSize, version);
}

void SAbateSortHelper::Sort(std::vector<SAbateSortHelper>& items) {
  const auto before = [](const SAbateSortHelper& a, const SAbateSortHelper& b) {
    if (a.sortKey < b.sortKey) return true;
    if (b.sortKey < a.sortKey) return false;
    // Equal sort keys put the larger tie key first: (5, 1), (3, 2), (5, 9) become (3, 2), (5, 9),
    // (5, 1).
    return a.tieKey > b.tieKey;
  };
  for (size_t i = 1; i < items.size(); ++i) {
    // Copied out because the shifting below overwrites its slot. Items equal in both keys are not
    // shifted past each other and keep their order.
    const SAbateSortHelper item = items[i];
    size_t j = i;
    for (; j > 0 && before(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

// ---- the array's typed getters ----

std::shared_ptr<CAbateCfgReduceObject> CReduceObjectArray::GetAbateCfg(bool create) {
  // Same lookup as GetAbateCfgForStream with stream 0.
  return GetObjectOfTypeForStream<CAbateCfgReduceObject>(0, -1, create);
}

std::shared_ptr<CAbateCfgReduceObject> CReduceObjectArray::GetAbateCfgForStream(uint16_t stream, bool create) {
  return GetObjectOfTypeForStream<CAbateCfgReduceObject>(stream, -1, create);
}

}  // namespace tqa::reduce
