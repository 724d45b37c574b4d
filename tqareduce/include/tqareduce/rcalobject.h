#pragma once
// The calibration record: one user radiometric calibration document carried with a
// recording. Its payload is the document's binary file form.

#include <memory>

#include "tqa/rcalfile.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CRCalReduceObject : public IReduceObject {
 public:
  // E5D7371A-BD64-448F-8240-6FDFA6FC0110, registered as "RCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, a new document.
  CRCalReduceObject();
  CRCalReduceObject(const CRCalReduceObject&) = default;
  CRCalReduceObject& operator=(const CRCalReduceObject&) = default;
  ~CRCalReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // A deep copy of the document; the copy keeps its own version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, the document back to its defaults.
  void Default() override;
  // The document in either file form; version and flags are not used.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The binary form.
  bool Save(IFile* file, uint32_t flags) const override;

  CRCalFile calFile;
};

}  // namespace tqa::reduce
