// Arbitrary bytes as a Level 4 MAT-file: the probe, then open, the record objects and
// every frame (the first few) into a view of the stream's shape and into wrong ones.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "memfilesystem.h"
#include "tqafile/matfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqatest::MemFileSystem fs;
  fs.Put(L"/f.mat", tqatest::MemFileSystem::Bytes(data, data + size));
  const bool probe = tqa::file::CMATImagerFile::CanOpen(&fs, L"/f.mat", 0);
  tqa::file::CMATImagerFile mat;
  const bool opened = mat.Open(&fs, L"/f.mat", 0);
  if (probe && !opened) std::abort();  // the probe's rules are Open's first step
  if (!opened) return 0;
  // Every frame lies inside the file.
  if (uint64_t{mat.numFrames()} * mat.width() * mat.height() * 8 > size) std::abort();
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)mat.GetReduceObjects(records);
  std::vector<double> frame(uint64_t{mat.width()} * mat.height() + 1);
  uint8_t preset = 0;
  for (uint32_t i = 0; i < mat.numFrames() && i < 4; ++i) {
    if (!mat.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::Flt64, mat.width(), mat.height()), i, preset,
                      records)) {
      std::abort();
    }
  }
  (void)mat.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::Flt64, mat.width(), mat.height()),
                     mat.numFrames(), preset, records);
  (void)mat.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::Flt32, mat.width(), mat.height()), 0, preset,
                     records);
  return 0;
}
