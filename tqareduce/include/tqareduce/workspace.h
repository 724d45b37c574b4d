#pragma once
// The workspace record: one opaque text that the imager-file library keeps the workspace
// settings of a recording in (an XML document), stored with a length-prefixed payload.

#include <memory>
#include <string>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

class TQAREDUCE_API CWorkspaceReduceObject : public IReduceObject {
 public:
  // E48740C1-D51E-4531-88A6-030ED91ECEAE, registered as "Workspace".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  CWorkspaceReduceObject();
  CWorkspaceReduceObject(const CWorkspaceReduceObject&) = default;
  CWorkspaceReduceObject& operator=(const CWorkspaceReduceObject&) = default;
  ~CWorkspaceReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // The copy keeps its own payload version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  void Default() override;
  // uint32 length (typed, so byte-reversed when the file's flag says so), then the bytes.
  // A payload cut short leaves the text empty and fails; version and flags are not used.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  bool Save(IFile* file, uint32_t flags) const override;

  std::string workspaceText;
};

}  // namespace tqa::reduce
