// The format "SEQ-OSP", writing: creating recordings, frames, finishing and renaming,
// and record updates in an open file.

#include <memory>
#include <string>

#include "formats/seqosp/seqosplayout.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file {

IImagerFile::ECanCreateResult CSEQImagerFile::CanCreate(reduce::CReduceObjectArray&, uint32_t) {
  return ECanCreateResult::None;
}

bool CSEQImagerFile::Create(std::unique_ptr<IFile>&&, reduce::CReduceObjectArray&, uint32_t) { return false; }

bool CSEQImagerFile::Create(IFileSystem*, const std::wstring&, reduce::CReduceObjectArray&, uint32_t) {
  return false;
}

bool CSEQImagerFile::PutFrame(TypedImageView, uint8_t, reduce::CReduceObjectArray&) { return false; }

bool CSEQImagerFile::Finish() { return true; }

bool CSEQImagerFile::ChangeName(const std::wstring&, bool) { return true; }

std::unique_ptr<IFile> CSEQImagerFile::ReleaseFile() {
  Finish();
  std::unique_ptr<IFile> f = std::move(writeFiles[createdPreset]);
  Close();
  return f;
}

bool CSEQImagerFile::CanUpdateReduceObject(SGuid) { return false; }

bool CSEQImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject>) { return true; }

}  // namespace tqa::file
