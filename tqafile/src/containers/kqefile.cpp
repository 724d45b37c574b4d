/*
 * Adapts the CQRXFile container to a second flavour, set by one constant.
 */
#include "tqafile/kqefile.h"

namespace tqa {

namespace {

constexpr CQRXFile::SFlavour kKQE = {{'K', 'Q', 'E', 0}, true, true, true, true, true, true, true, false};

}  // namespace

CKQEFile::CKQEFile() : CQRXFile(kKQE) {}

CKQEFile::~CKQEFile() = default;

// Opened read-only, so the Save inside Close writes nothing.
bool CKQEFile::Open(std::unique_ptr<IFile> f) { return CQRXFile::Open(std::move(f), true); }

bool CKQEFile::DoOpen(IFile* f) {
  // On refusal ReadHeader has already called Close.
  if (!CQRXFile::ReadHeader(f)) return false;
  isOpen = true;
  return true;
}

}  // namespace tqa
