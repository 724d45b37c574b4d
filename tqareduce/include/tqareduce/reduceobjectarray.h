#pragma once
// The record objects of one recording, in the order they were added: format readers fill
// it, converters and filters look records up by type identifier, stream and preset (and
// create missing ones), the info file stores and restores it in this order.
//
// A preset argument is an int matched on its low eight bits, so -1 and 255 both stand for
// the records that are not per preset. The frame field takes no part in any lookup.
// Lookups are linear scans: an array holds a few dozen records.
//
// None of the array's operations takes its lock, and nothing in the kit takes it: the
// reader-writer lock is offered to callers that share an array between threads (readers
// bracket their use with lock_shared/unlock_shared, anything that may add, remove or
// create records with lock/unlock). The lock is not recursive.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

// The record classes with typed getters; each class's own header completes it.
class CAbateCfgReduceObject;
class CCorrectionCfgReduceObject;
class CCorrectionReduceObject;
class CFOVReduceObject;
class CFrameInfoReduceObject;
class CObjectParametersReduceObject;
class CSourceInfoReduceObject;

class TQAREDUCE_API CReduceObjectArray {
 public:
  using Records = std::vector<std::shared_ptr<IReduceObject>>;
  using iterator = Records::iterator;
  using const_iterator = Records::const_iterator;
  using reverse_iterator = Records::reverse_iterator;
  using const_reverse_iterator = Records::const_reverse_iterator;

  CReduceObjectArray();
  CReduceObjectArray(const CReduceObjectArray&) = delete;
  CReduceObjectArray& operator=(const CReduceObjectArray&) = delete;
  ~CReduceObjectArray();

  iterator begin() { return records_.begin(); }
  iterator end() { return records_.end(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  reverse_iterator rbegin() { return records_.rbegin(); }
  reverse_iterator rend() { return records_.rend(); }
  const_reverse_iterator rbegin() const { return records_.rbegin(); }
  const_reverse_iterator rend() const { return records_.rend(); }

  // The record vector itself, for readers that append records they made. Empty pointers
  // put there are passed over by every operation of the array.
  Records& records() { return records_; }
  const Records& records() const { return records_; }
  // Appends without looking at type, stream or preset.
  void push_back(std::shared_ptr<IReduceObject> record);

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void lock_shared() const { mutex_.lock_shared(); }
  void unlock_shared() const { mutex_.unlock_shared(); }
  bool try_lock_shared() const { return mutex_.try_lock_shared(); }

  uint32_t GetSize() const;
  // Empty when index is not below the size.
  std::shared_ptr<IReduceObject> GetAt(uint32_t index) const;
  void Reset();
  // Empties target, then fills it with each record's Duplicate(), in this array's order;
  // the copies are new objects. A record whose class makes no copy is left out. Into the
  // array itself, the records are replaced by their copies.
  void Duplicate(CReduceObjectArray& target) const;

  // The first record of that type and stream whose preset matches. Without one: with
  // create, a new record from the factory with that stream and preset, appended (empty
  // when the type is not registered); without create, the last record of that type and
  // stream that is not per preset, or empty.
  std::shared_ptr<IReduceObject> GetObjectOfTypeForStream(SGuid type, uint16_t stream, int preset, bool create);
  std::shared_ptr<IReduceObject> GetObjectOfType(SGuid type, int preset, bool create);
  // Presets ignored; with validOnly only records whose valid is set count.
  bool HasObjectOfTypeForStream(SGuid type, uint16_t stream, bool validOnly) const;
  bool HasObjectOfType(SGuid type, bool validOnly) const;
  // The first record of that type, stream and preset; the others keep their order.
  void RemoveObjectOfTypeForStream(SGuid type, uint16_t stream, int preset);
  void RemoveObjectOfType(SGuid type, int preset);
  // Every record of that type on that stream, whatever its preset.
  void RemoveAllObjectsOfTypeForStream(SGuid type, uint16_t stream);
  // Stream 0 only.
  void RemoveAllObjectsOfType(SGuid type);
  void RemoveAllObjectsForStream(uint16_t stream);
  // Highest stream minus lowest stream plus one, in 16-bit arithmetic; 0 when empty.
  uint16_t numStreams() const;

  // The lookup above through T's type identifier, empty when the record found is of
  // another class.
  template <class T>
  std::shared_ptr<T> GetObjectOfType(int preset, bool create) {
    return std::dynamic_pointer_cast<T>(GetObjectOfType(T::classTypeID(), preset, create));
  }
  template <class T>
  std::shared_ptr<T> GetObjectOfTypeForStream(uint16_t stream, int preset, bool create) {
    return std::dynamic_pointer_cast<T>(GetObjectOfTypeForStream(T::classTypeID(), stream, preset, create));
  }

  // Typed getters of the record classes, defined with each class.
  std::shared_ptr<CFrameInfoReduceObject> GetFrameInfo(uint8_t preset, bool create);
  std::shared_ptr<CFrameInfoReduceObject> GetFrameInfoForStream(uint16_t stream, uint8_t preset, bool create);
  // The records for all presets (preset -1).
  std::shared_ptr<CSourceInfoReduceObject> GetSourceInfo(bool create);
  std::shared_ptr<CSourceInfoReduceObject> GetSourceInfoForStream(uint16_t stream, bool create);
  std::shared_ptr<CObjectParametersReduceObject> GetObjectParameters(bool create);
  std::shared_ptr<CObjectParametersReduceObject> GetObjectParametersForStream(uint16_t stream, bool create);
  std::shared_ptr<CFOVReduceObject> GetFOV(bool create);
  std::shared_ptr<CFOVReduceObject> GetFOVForStream(uint16_t stream, bool create);
  std::shared_ptr<CAbateCfgReduceObject> GetAbateCfg(bool create);
  std::shared_ptr<CAbateCfgReduceObject> GetAbateCfgForStream(uint16_t stream, bool create);
  std::shared_ptr<CCorrectionReduceObject> GetCorrection(uint8_t preset, bool create);
  std::shared_ptr<CCorrectionReduceObject> GetCorrectionForStream(uint16_t stream, uint8_t preset, bool create);
  std::shared_ptr<CCorrectionCfgReduceObject> GetCorrectionCfg(bool create);
  std::shared_ptr<CCorrectionCfgReduceObject> GetCorrectionCfgForStream(uint16_t stream, bool create);

 private:
  Records records_;
  mutable std::shared_mutex mutex_;
};

}  // namespace tqa::reduce
