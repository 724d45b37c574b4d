// Arbitrary bytes as a raw recording: the input is cut into the data file, the ".info" and
// the ".psmap" side files, opened by path, then every frame, header and preset is read.
// Since few inputs make a loadable info file, the data's first 14 bytes also describe a
// second recording (sizes, packets, pixel type) through an info file written here.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "memfilesystem.h"
#include "rawshape.h"
#include "sidefiles.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqafile/rawfile.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

void ReadAll(tqa::file::CRawImagerFile& raw, size_t inputSize) {
  tqa::reduce::CReduceObjectArray records;
  (void)raw.GetReduceObjects(records);
  // No view larger than the input: a frame that big cannot be in the data file.
  const uint64_t bytes = uint64_t{raw.width()} * raw.height() * tqa::DataTypeWidth(raw.dataType());
  std::vector<uint8_t> pixels(bytes <= inputSize ? bytes : 0);
  const uint32_t frames = raw.numFrames() < 4096 ? raw.numFrames() : 4096;
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t preset = 0;
    if (!pixels.empty()) {
      (void)raw.GetFrame(tqa::TypedImageView(pixels.data(), raw.dataType(), raw.width(), raw.height()), f, preset, records);
    }
    (void)raw.GetReduceObjectsForFrame(f, preset, records);
    if (raw.GetPreset(f) > 255) std::abort();
    if (raw.GetFrame(f) && raw.frameBytes().size() != raw.frameSize()) std::abort();
  }
  if (raw.GetFrame(raw.numFrames()) || raw.GetPreset(raw.numFrames()) != 0) std::abort();
  std::array<bool, 8> presets{};
  raw.GetAvailablePresets(tqa::Span<bool>(presets.data(), presets.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    tqatest::MemFileSystem fs;
    tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data), size),
                         {L"/r.raw", L"/r.raw.info", L"/r.raw.psmap"});
    tqa::file::CRawImagerFile raw;
    if (raw.Open(&fs, L"/r.raw", 0)) ReadAll(raw, size);
    if (raw.Open(&fs, L"/r.raw", tqa::file::CRawImagerFile::kFlagPlainFrames)) ReadAll(raw, size);
  }
  std::unique_ptr<tqa::CMemFile> infoFile = rawshape::InfoFile(data, size);
  if (infoFile == nullptr) return 0;
  auto dataFile = std::make_unique<tqa::CMemFile>();
  if (size > rawshape::kShapeBytes)
    dataFile->Write(data + rawshape::kShapeBytes, static_cast<uint32_t>(size - rawshape::kShapeBytes));
  tqa::file::CRawImagerFile raw;
  if (raw.Open(std::move(dataFile), std::move(infoFile), 0)) ReadAll(raw, size);
  return 0;
}
