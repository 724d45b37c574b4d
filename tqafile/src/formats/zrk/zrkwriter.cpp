// The format "ZRK", writing side: creation, frames, finishing, renames and side files.

#include <memory>

#include "tqafile/zrkfile.h"

namespace tqa::file {

IImagerFile::ECanCreateResult CZRKImagerFile::CanCreate(reduce::CReduceObjectArray&, uint32_t) {
  return ECanCreateResult::None;
}

bool CZRKImagerFile::Create(std::unique_ptr<IFile>&&, reduce::CReduceObjectArray&, uint32_t) { return false; }

bool CZRKImagerFile::Create(IFileSystem*, const std::wstring&, reduce::CReduceObjectArray&, uint32_t) { return false; }

bool CZRKImagerFile::PutFrame(TypedImageView, uint8_t, reduce::CReduceObjectArray&) { return false; }

void CZRKImagerFile::Finish() { writing_ = false; }

void CZRKImagerFile::Close() {
  if (writing_) Finish();
  ResetReading();
}

std::unique_ptr<IFile> CZRKImagerFile::ReleaseFile() { return nullptr; }

bool CZRKImagerFile::ChangeName(const std::wstring&, bool) { return false; }

bool CZRKImagerFile::CanUpdateReduceObject(SGuid) { return false; }

bool CZRKImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject>) { return false; }

bool CZRKImagerFile::RemoveReduceObject(uint16_t, SGuid, int) { return false; }

}  // namespace tqa::file
