#pragma once
// The abatement configuration: how a set of frames taken with several presets at one
// instant is merged into one frame, each pixel taken from one preset. It holds the order
// in which presets are tried, a lower and an upper count limit per preset number, and the
// merge mode; the info file stores it as a packed 288-byte record.

#include <cstdint>
#include <memory>
#include <vector>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

// Stored as one byte; files hold values outside the list.
enum EAbateMode : uint32_t {
  // Each pixel from the first preset in order whose value is at most its upper limit.
  AbateFirstBelowUpper = 0,
  // From the end of the order, the first whose value is at least its lower limit.
  AbateLastAboveLower = 1,
};

class TQAREDUCE_API CAbateCfgReduceObject : public IReduceObject {
 public:
  static constexpr uint32_t kVersion = 0x20000;
  static constexpr uint32_t kRecordSize = 288;
  static constexpr uint32_t kOldRecordSize = 160;
  static constexpr uint32_t kNumPresets = 8;
  static constexpr uint16_t kDefaultLowerLimit = 1000;
  static constexpr uint16_t kDefaultUpperLimit = 15000;

  // 12C99632-E051-4922-B9A3-A7259271C94D, registered as "AbateCfg".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  CAbateCfgReduceObject();
  CAbateCfgReduceObject(const CAbateCfgReduceObject&) = default;
  CAbateCfgReduceObject& operator=(const CAbateCfgReduceObject&) = default;
  ~CAbateCfgReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // Every field copied, the version too.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;
  // Up to 0x10000 the 22-byte typed form (presets 0 to 3); to 0x1FFFF the 160-byte packed
  // form of four presets; from 0x20000 the 288-byte form of eight. The packed forms are
  // taken whole or not at all.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The 288-byte form; ForceSourceFlag stores source as 1.
  bool Save(IFile* file, uint32_t flags) const override;

  uint8_t source = 0;
  // Indexed by preset number, not by position in presetOrder.
  uint16_t lowerLimits[kNumPresets];
  uint16_t upperLimits[kNumPresets];
  uint8_t presetOrder[kNumPresets];
  EAbateMode mode = AbateFirstBelowUpper;
};

// One preset as the format readers sort them to build presetOrder.
struct TQAREDUCE_API SAbateSortHelper {
  uint8_t preset = 0;
  float sortKey = 0.0f;
  double tieKey = 0.0;

  // Ascending by sortKey; keys that compare neither less nor greater (a NaN among them)
  // count as equal and come in descending order of tieKey. That relation is no strict
  // weak order once a NaN takes part, so the sort is a stable insertion sort, which needs
  // none: elements equal in both keys keep their order.
  static void Sort(std::vector<SAbateSortHelper>& items);
};

}  // namespace tqa::reduce
