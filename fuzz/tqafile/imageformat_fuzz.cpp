// Arbitrary bytes as a picture for the format "Image": the probe, then open and read
// every frame (the first few) into a view of the stream's type and into a wrong one,
// and the records. A radiometric JPEG seed embeds another picture, which the registry
// opens through this format again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/imageimagerfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto file = tqa::CMemFile::Create();
  if (size > 0) file->Write(data, static_cast<uint32_t>(size));
  file->SeekToBegin();
  tqa::file::CImageImagerFile::CanOpenFile(file.get(), 0);
  std::unique_ptr<tqa::IFile> owned = std::move(file);
  tqa::file::CImageImagerFile image;
  if (!image.Open(std::move(owned), 0)) {
    if (owned == nullptr) std::abort();  // a failed open gives the stream back
    return 0;
  }
  tqa::file::IImagerFileStream& s = *image.stream(0);
  const tqa::EDataType type = s.dataType();
  const int32_t element = tqa::DataTypeWidth(type);
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)image.GetReduceObjects(records);
  if (element <= 0) return 0;
  const uint64_t bytes = uint64_t{s.width()} * s.height() * static_cast<uint64_t>(element);
  if (bytes > (uint64_t{256} << 20)) std::abort();  // beyond the decode-size limit of a 1 MiB input
  std::vector<uint8_t> frame(bytes);
  uint8_t preset = 0;
  for (uint32_t i = 0; i < s.numFrames() && i < 4; ++i) {
    (void)s.GetFrame(tqa::TypedImageView(frame.data(), type, s.width(), s.height()), i, preset, records);
  }
  (void)s.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt8, s.width(), s.height()), 0, preset, records);
  if (s.width() > 1) (void)s.GetFrame(tqa::TypedImageView(frame.data(), type, s.width() - 1, s.height()), 0, preset, records);
  (void)s.GetFrame(tqa::TypedImageView(frame.data(), type, s.width(), s.height()), s.numFrames(), preset, records);
  return 0;
}
