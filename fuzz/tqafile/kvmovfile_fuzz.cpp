// Arbitrary bytes as a KVMOV recording: the input is cut into two set members, their
// include file, a mask, a point table, a background image and a gain table; the set is probed, opened as a set and as its
// first member alone, its file set is listed, and every key, point-table cell, frame and
// mask plane is read. Nothing may crash, and frame counts stay bounded by the bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "memfilesystem.h"
#include "sidefiles.h"
#include "tqa/log.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

void ReadAll(tqa::file::CKVMOVImagerFile& file, size_t inputSize) {
  const uint64_t frameSize = uint64_t{file.width()} * file.height() * tqa::file::kvmov::BytesPerPixel(file.dataType());
  if (file.numFrames() > 0 && frameSize * file.numFrames() > inputSize) std::abort();
  for (uint32_t i = 0; i < file.nTags(); ++i) file.GetTagValue(file.GetTagName(i), -2);
  for (uint32_t c = 0; c <= file.nPODCols(); ++c) {
    char *name = nullptr, *cls = nullptr, *unit = nullptr, *type = nullptr;
    file.GetPODColumnInfo(c, &name, &cls, &unit, &type, -1);
    for (uint32_t row = 0; row < 8; ++row) {
      file.GetPODValue(c, row, -1);
      file.GetPODValue(c, row, static_cast<int32_t>(row));
    }
  }
  // Record objects and the backgrounds of every preset (buffers of small images only:
  // a header alone can claim any size).
  tqa::reduce::CReduceObjectArray all;
  (void)file.GetReduceObjects(all);
  if (uint64_t{file.width()} * file.height() <= (1u << 16)) {
    std::vector<double> background(uint64_t{file.width()} * file.height());
    for (int p = -2; p < 8; ++p) file.intGetBackground(background.data(), p);
  }
  // Frames and mask planes through the superframe map, in and past the set.
  if (file.numFrames() == 0 || frameSize == 0) return;
  std::vector<uint8_t> pixels(frameSize);
  std::vector<uint8_t> mask(uint64_t{file.width()} * file.height());
  const tqa::TypedImageView image(pixels.data(), file.dataType(), file.width(), file.height());
  const tqa::TypedImageView abated(mask.data(), tqa::EDataType::UInt8, file.width(), file.height());
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t n = 0; n < 12; ++n) {
    uint8_t preset = 0;
    (void)file.GetFrame(image, n, preset, records);
    (void)file.GetAbatedFrame(image, n, abated, records);
    (void)file.GetReduceObjectsForFrame(n, preset, records);
    file.GetPreset(n);
  }
  uint8_t preset = 0;
  (void)file.GetFrame(image, file.numFrames(), preset, records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data), size),
                       {L"/k/r-PS0.kvmov", L"/k/r-PS1.kvmov", L"/k/r.inc", L"/k/r.msk", L"/k/r.pod", L"/k/r.bgimg", L"/k/r.kqg"});
  tqa::file::CKVMOVImagerFile::CanOpen(&fs, L"/k/r-PS0.kvmov", 0);
  tqa::file::CKVMOVImagerFile file;
  std::vector<std::wstring> files;
  tqa::file::CKVMOVImagerFile::GetFileSet(files, &fs, L"/k/r-PS0.kvmov", tqa::file::kFlagWholeFileSet);
  if (file.Open(&fs, L"/k/r-PS0.kvmov", tqa::file::kFlagWholeFileSet)) ReadAll(file, size);
  if (file.Open(&fs, L"/k/r-PS0.kvmov", 0)) ReadAll(file, size);
  return 0;
}
