// The entry points of the calibration file forms: recognising a file, choosing the form
// to load, saving, and the recomputation every load ends with.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "calibration/rcalforms.h"
#include "files/writebuffer.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/ifile.h"
#include "tqa/rcalfile.h"
#include "updates/wholefile.h"

namespace tqa {

namespace rcal {

int32_t LimitOverrideOrder(int32_t order, size_t coefficients, uint32_t fittedLimit) {
  const int64_t limit = std::max<int64_t>(fittedLimit, static_cast<int64_t>(std::min<size_t>(coefficients, INT32_MAX)) - 1);
  return static_cast<int32_t>(std::min<int64_t>(order, limit));
}

CRCalFile::EResponseStatus StoredCurveStatus(const CRCalFile::SResponse& curve) {
  // A stored curve without samples does not stand for an atmosphere that lets nothing
  // through: it stays out of the computations, as it was when the file was written.
  return curve.wavelength.size() >= 2 ? CRCalFile::EResponseStatus::Ok : CRCalFile::EResponseStatus::NotLoaded;
}

uint32_t ElementWidth(uint32_t type) {
  return type <= static_cast<uint32_t>(EDataType::RGBA64) ? static_cast<uint32_t>(DataTypeWidth(static_cast<EDataType>(type)))
                                                           : 0;
}

std::shared_ptr<ITypedBuffer> BufferOf(uint32_t type, const uint8_t* bytes, size_t size) {
  const uint32_t width = ElementWidth(type);
  if (width == 0 || size % width != 0 || size / width > UINT32_MAX) return nullptr;
  auto buffer = AllocTypedBuffer(static_cast<EDataType>(type), static_cast<uint32_t>(size / width));
  if (buffer && size != 0) std::memcpy(buffer->data(), bytes, size);
  return buffer;
}

}  // namespace rcal

namespace {

constexpr uint32_t kOpenForReading = OpenExisting | Read | ShareRead;

bool IsBinaryMagic(const char (&head)[8]) { return std::memcmp(head + 4, "RCAL", 4) == 0; }

}  // namespace

bool CRCalFile::IsRCalFile(IFile* file) {
  if (file == nullptr) return false;
  const int64_t at = file->GetPosition();
  char head[8] = {};
  bool yes = false;
  if (file->Read(head, 8) == 8) {
    uint16_t version = 1;
    yes = std::memcmp(head, "<rcal re", 8) == 0 || (IsBinaryMagic(head) && file->GetUInt16(version) && version == 0);
  }
  file->SetPosition(at);
  return yes;
}

bool CRCalFile::IsRCalFile(IFileSystem* fs, std::wstring path) {
  if (fs == nullptr) return false;
  const auto file = fs->OpenFile(path, kOpenForReading);
  return file && IsRCalFile(file.get());
}

bool CRCalFile::Load(IFile* file, unsigned flags) {
  // A load starts from an empty document, and a failed one leaves it so: curves of an
  // earlier document must not stand in for what this file lacks.
  const auto reset = [this] {
    Destroy();
    DefaultCal();
    revision = 0;
    for (SResponse* c : {&spectralResponse, &adjustedSpectralResponse, &modtranTotalTrans, &adjustedModtranTotalTrans,
                         &modtranPathThermal, &adjustedModtranPathThermal})
      *c = SResponse();
  };
  reset();
  if (file == nullptr) return false;
  const int64_t entry = file->GetPosition();
  char head[8] = {};
  bool ok = false;
  if (file->Read(head, 8) == 8 && IsBinaryMagic(head)) {
    ok = LoadBinary(file, flags);
  } else {
    // The document begins where the caller's stream stood, not at its start.
    ok = file->SetPosition(entry) == entry && LoadXml(file);
  }
  if (!ok) {
    reset();
    return false;
  }
  RecomputeAfterLoad();
  return true;
}

bool CRCalFile::Load(IFileSystem* fs, const std::wstring& path, unsigned flags) {
  const auto file = detail::OpenSavedFile(fs, path, kOpenForReading, "CRCalFile::Load");
  return Load(file.get(), flags);
}

bool CRCalFile::Save(IFile* file, unsigned flags) const {
  if (file == nullptr) return false;
  // Both forms are written value by value: the values reach the file in large pieces.
  files::CWriteBuffer out(*file);
  const bool ok = (flags & kXml) != 0 ? SaveXml(&out, flags) : SaveBinary(&out, flags);
  return out.Pass() && ok;
}

bool CRCalFile::Save(IFileSystem* fs, const std::wstring& path, unsigned flags) const {
  // The former file stays until the new one is complete.
  return SaveWholeFile(fs, path, "CRCalFile::Save", [&](IFile& file) { return Save(&file, flags); });
}

void CRCalFile::RecomputeAfterLoad() {
  if (!spectralResponseFromFile && !tophatActive) tophatActive = true;
  if (revision < 3) {
    if (tophatActive) BuildTophat();
    LoadSpectralResponse(false);
    if (totTransEnabled_ || pathThrmlEnabled_) LoadModtran(false);
    // Reloaded without recomputing the pages: the working axis is only built below, and
    // pages computed before it would get empty lookup tables.
    for (size_t i = 0; i < additionalResponses.size(); ++i) LoadAdditionalSpectralResponse(static_cast<int>(i), false);
  }
  AdjustSpectralResponse(false);
  AdjustModtran(false);
  AdjustAdditionalSpectralResponse(-1, false);
  if (revision < 3) {
    for (const auto& p : pages) {
      for (const auto& pt : p->points) pt->Update(false);
      p->UpdateCoeffs();
      // The stored lookup table refitted; UpdateTempCoeffs ends with UpdateRbf.
      p->UpdateTempCoeffs();
    }
  }
  if (revision >= 3 && revision <= 5)
    for (const auto& p : pages)
      for (const auto& pt : p->points) pt->Update(false);
  if (revision < 7)
    for (const auto& p : pages) p->UpdateRange();
  for (const auto& p : pages) {
    p->UpdateRbf();
    p->SortPoints();
  }
}

}  // namespace tqa
