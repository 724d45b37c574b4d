// Arbitrary bytes as a FITS file: the header probe, then open and read every frame (the
// first few) into a view of the delivered type and of a wrong one.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/memfile.h"
#include "tqafile/fitsfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto file = tqa::CMemFile::Create();
  if (size > 0) file->Write(data, static_cast<uint32_t>(size));
  file->SeekToBegin();
  tqa::file::CFITSFile probe;
  const bool header = probe.ReadHeader(file.get());
  file->SeekToBegin();
  std::unique_ptr<tqa::IFile> owned = std::move(file);
  tqa::file::CFITSFile fits;
  if (!fits.Open(std::move(owned))) {
    if (owned == nullptr) std::abort();  // a failed open gives the stream back
    return 0;
  }
  if (!header) std::abort();
  const tqa::EDataType type = fits.GetDaType();
  const uint64_t pixels = uint64_t{fits.width()} * fits.height();
  std::vector<uint8_t> frame(pixels * static_cast<uint64_t>(tqa::DataTypeWidth(type)));
  for (uint32_t i = 0; i < fits.numFrames() && i < 4; ++i) {
    // A read refused is the input's affair: only crashes and the sanitizers' findings count.
    (void)fits.GetFrame(tqa::TypedImageView(frame.data(), type, fits.width(), fits.height()), i);
  }
  // A view of another type or shape is refused, never written past.
  (void)fits.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt8, fits.width(), fits.height()), 0);
  if (fits.width() > 1)
    (void)fits.GetFrame(tqa::TypedImageView(frame.data(), type, fits.width() - 1, fits.height()), 0);
  return 0;
}
