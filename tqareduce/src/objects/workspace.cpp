/*
 * Implements a reduce object that holds one workspace text and stores it as a 32-bit byte count
 * followed by that many bytes. Load and Save must agree on this layout. Duplicate creates an
 * object through the factory and copies the fields one by one, so a new field has to be added
 * there too.
 */
#include "tqareduce/workspace.h"

#include <fmt/format.h>

#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {
constexpr const char* kWorkspaceName = "Workspace";
}

const SGuid CWorkspaceReduceObject::typeID{0xE48740C1, 0xD51E, 0x4531, {0x88, 0xA6, 0x03, 0x0E, 0xD9, 0x1E, 0xCE, 0xAE}};

bool CWorkspaceReduceObject::Register() { return reduceObjectFactory()->Register<CWorkspaceReduceObject>(kWorkspaceName); }

CWorkspaceReduceObject::CWorkspaceReduceObject() { valid = true; }

CWorkspaceReduceObject::~CWorkspaceReduceObject() = default;

SGuid CWorkspaceReduceObject::GetTypeID() const { return typeID; }

const char* CWorkspaceReduceObject::GetName() const { return kWorkspaceName; }

std::shared_ptr<IReduceObject> CWorkspaceReduceObject::Duplicate() const {
  auto copy = reduceObjectFactory()->Create<CWorkspaceReduceObject>();
  if (!copy) return {};
  copy->valid = valid;
  copy->frame = frame;
  copy->preset = preset;
  copy->stream = stream;
  copy->persist = persist;
  copy->workspaceText = workspaceText;
  return copy;
}

void CWorkspaceReduceObject::Default() {
  valid = true;
  workspaceText.clear();
}

// The two unnamed arguments are ignored. If the count itself cannot be read, the previous text
// stays as it was.
bool CWorkspaceReduceObject::Load(IFile* file, uint32_t, uint32_t) {
  uint32_t length = 0;
  if (file == nullptr || !file->GetUInt32(length)) return false;
  if (!file->ReadInto(workspaceText, length)) {
    // Logged before the clear, since the message reports how many bytes arrived; clearing then
    // keeps a partial text from remaining.
    logger()->WriteLine(fmt::format("CWorkspaceReduceObject::Load: the text of {} bytes runs past the payload ({} read)",
                                    length, workspaceText.size()));
    workspaceText.clear();
    return false;
  }
  return true;
}

bool CWorkspaceReduceObject::Save(IFile* file, uint32_t) const {
  const auto length = static_cast<uint32_t>(workspaceText.size());
  // The conditions run left to right, so the bytes are written only after the count was.
  return file != nullptr && file->PutUInt32(length) && file->WriteBytes(workspaceText.data(), length);
}

}  // namespace tqa::reduce
