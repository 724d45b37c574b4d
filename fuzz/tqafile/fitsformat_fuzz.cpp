// Arbitrary bytes as a FITS file for the format "FITS" (the layer over the FITS file
// class): the probes by path and by stream, open by path, the records, every frame (the
// first few) and its records, then the frames written back through the format into a new
// file of the records read, which is opened again and must give the same frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "memfilesystem.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqafile/fitsfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  fs.Put(L"/in.fts", tqatest::MemFileSystem::Bytes(data, data + size));
  tqa::file::CFITSImagerFile::CanOpen(&fs, L"/in.fts", 0);
  {
    std::unique_ptr<tqa::IFile> stream = fs.OpenFile(L"/in.fts", tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
    tqa::file::CFITSImagerFile::CanOpenFile(stream.get(), 0);
  }
  tqa::file::CFITSImagerFile fits;
  if (!fits.Open(&fs, L"/in.fts", 0)) return 0;
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)fits.GetReduceObjects(records);
  const tqa::EDataType type = fits.dataType();
  const auto element = static_cast<uint64_t>(std::max(tqa::DataTypeWidth(type), 0));
  const uint64_t bytes = uint64_t{fits.width()} * fits.height() * element;
  if (bytes > (uint64_t{64} << 20)) std::abort();  // beyond the decode limit of a 1 MiB input
  const uint32_t frames = std::min<uint32_t>(fits.numFrames(), 4);
  std::vector<std::vector<uint8_t>> read;
  for (uint32_t i = 0; i <= frames; ++i) {
    std::vector<uint8_t> frame(bytes);
    uint8_t preset = 0;
    const bool got = fits.GetFrame(tqa::TypedImageView(frame.data(), type, fits.width(), fits.height()), i, preset, records);
    if (got && i == fits.numFrames()) std::abort();
    if (got) read.push_back(std::move(frame));
    (void)fits.GetReduceObjectsForFrame(i, preset, records);
  }
  // The frames through the writer of the same format, read back as they were written.
  tqa::file::CFITSImagerFile out;
  if (!out.Create(&fs, L"/out.fts", records, 0)) return 0;
  size_t written = 0;
  for (std::vector<uint8_t>& frame : read) {
    if (!out.PutFrame(tqa::TypedImageView(frame.data(), type, fits.width(), fits.height()), 0, records)) break;
    ++written;
  }
  out.Close();
  tqa::file::CFITSImagerFile back;
  if (written == 0 || !back.Open(&fs, L"/out.fts", 0)) return 0;
  if (back.numFrames() != written || back.dataType() != type || back.width() != fits.width()) std::abort();
  std::vector<uint8_t> again(bytes);
  for (size_t i = 0; i < written; ++i) {
    uint8_t preset = 0;
    if (!back.GetFrame(tqa::TypedImageView(again.data(), type, back.width(), back.height()), static_cast<uint32_t>(i),
                       preset, records) ||
        std::memcmp(again.data(), read[i].data(), bytes) != 0)
      std::abort();
  }
  return 0;
}
