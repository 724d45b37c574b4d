// Arbitrary bytes as a radiometric JPEG whose embedded recording takes records back: the
// JPEG is opened by path on a scratch copy (rewritten by rename) and from a writable
// stream (rewritten in place); each record type the recording can update is written, which
// writes the recording back into the JPEG; then the result is opened again and its records
// read. A write-back either lands or leaves the JPEG byte for byte as it was; one that
// reports success leaves a JPEG that opens again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "scratchfolder.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/imageimagerfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

std::vector<uint8_t> Bytes(tqa::IFile* f) {
  std::vector<uint8_t> bytes(f->GetSize() > 0 ? static_cast<size_t>(f->GetSize()) : 0);
  f->SeekToBegin();
  if (!bytes.empty() && f->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) std::abort();
  return bytes;
}

// The bytes of the picture now: read from the path, or from the stream itself.
using BytesNow = std::vector<uint8_t> (*)(const void* where);

void UpdateAll(tqa::file::CImageImagerFile& image, uint8_t choice, BytesNow now, const void* where) {
  auto correction = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
  if (uint64_t{image.width()} * image.height() <= (1u << 16))
    correction->Create(image.width(), image.height(), choice & 3, static_cast<uint8_t>(1 + choice % 7));
  auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = (choice & 8) == 0;
  fov->iHFov = 1.5;
  auto rcal = std::make_shared<tqa::reduce::CRCalReduceObject>();
  rcal->calFile.SetTag("Camera", "fuzz");
  auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  workspace->workspaceText = "<settings/>";
  const std::shared_ptr<tqa::reduce::IReduceObject> records[] = {correction, fov, rcal, workspace};
  for (const auto& r : records) {
    if (!image.CanUpdateReduceObject(r->GetTypeID())) continue;
    const std::vector<uint8_t> before = now(where);
    const bool updated = image.UpdateReduceObject(r);
    const std::vector<uint8_t> after = now(where);
    if (!updated && after != before) std::abort();  // refused, yet the picture changed
    if (updated) {
      tqa::file::CImageImagerFile again;
      auto copy = tqa::CMemFile::Create();
      copy->Write(after.data(), static_cast<uint32_t>(after.size()));
      copy->SeekToBegin();
      if (!again.Open(std::move(copy), 0)) std::abort();  // written back, yet it no longer opens
    }
  }
}

std::vector<uint8_t> FromPath(const void* where) {
  const auto* path = static_cast<const std::wstring*>(where);
  auto f = tqa::fileSystem()->OpenFile(*path, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  return f != nullptr ? Bytes(f.get()) : std::vector<uint8_t>();
}

std::vector<uint8_t> FromStream(const void* where) {
  auto* f = static_cast<tqa::IFile*>(const_cast<void*>(where));
  const int64_t at = f->GetPosition();
  std::vector<uint8_t> bytes = Bytes(f);
  f->Seek(at, tqa::IFile::kBegin);
  return bytes;
}

void ReadBack(std::unique_ptr<tqa::IFile> file) {
  tqa::file::CImageImagerFile image;
  if (!image.Open(std::move(file), 0)) return;
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)image.GetReduceObjects(records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  const uint8_t choice = data[0];
  const std::string_view jpeg(reinterpret_cast<const char*>(data + 1), size - 1);
  // By path: the rewritten JPEG replaces the original by rename.
  {
    const tqatest::ScratchFolder scratch("imagewriteback");
    scratch.Put(L"thermal.jpg", jpeg);
    tqa::IFileSystem* fs = tqa::fileSystem();
    {
      tqa::file::CImageImagerFile image;
      const std::wstring path = scratch.path(L"thermal.jpg");
      if (image.Open(fs, path, 0)) UpdateAll(image, choice, FromPath, &path);
    }
    ReadBack(fs->OpenFile(scratch.path(L"thermal.jpg"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read));
  }
  // From a writable stream: rewritten in place.
  auto stream = tqa::CMemFile::Create();
  stream->Write(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  stream->SeekToBegin();
  tqa::IFile* kept = stream.get();
  tqa::file::CImageImagerFile image;
  std::unique_ptr<tqa::IFile> owned = std::move(stream);
  if (!image.Open(std::move(owned), 0)) return 0;
  UpdateAll(image, static_cast<uint8_t>(choice >> 4), FromStream, kept);
  auto copy = tqa::CMemFile::Create();
  kept->SeekToBegin();
  tqa::IFileSystem::Copy(kept, copy.get(), nullptr, nullptr);
  copy->SeekToBegin();
  ReadBack(std::move(copy));
  return 0;
}
