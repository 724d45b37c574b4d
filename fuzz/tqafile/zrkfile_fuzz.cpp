// Arbitrary bytes as a ZRK recording: the input is cut into a set's first two members and
// the ".inc" and ".skvset" side files; the members are opened as a set and the first alone,
// then the record objects and every frame are read. Frame counts are bounded by the bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "memfilesystem.h"
#include "sidefiles.h"
#include "tqa/log.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

void ReadAll(tqa::file::CZRKImagerFile& zrk, size_t inputSize) {
  tqa::reduce::CReduceObjectArray records;
  (void)zrk.GetReduceObjects(records);
  // A frame larger than the input cannot be read whole: the view is not allocated then.
  const uint64_t pixels = uint64_t{zrk.width()} * zrk.height();
  std::vector<uint16_t> frame(pixels * 2 <= inputSize ? pixels : 0);
  for (uint32_t i = 0; i < zrk.numFrames(); ++i) {
    uint8_t preset = 0;
    if (!frame.empty()) {
      (void)zrk.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, zrk.width(), zrk.height()), i, preset,
                         records);
    }
    if (zrk.GetReduceObjectsForFrame(i, preset, records) && preset > 7) std::abort();
  }
  if (zrk.GetPresetFrame(zrk.numFrames()) != tqa::file::CZRKImagerFile::kNoFrame) std::abort();
  for (uint8_t p = 0; p < 8; ++p) zrk.GetFirstPresetFrame(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data), size),
                       {L"/r_1.zrk", L"/r_2.zrk", L"/r.inc", L"/r.skvset"});
  const bool probe = tqa::file::CZRKImagerFile::CanOpen(&fs, L"/r_1.zrk", 0);
  auto stream = fs.OpenFile(L"/r_1.zrk", tqa::OpenExisting | tqa::Read);
  if (tqa::file::CZRKImagerFile::CanOpenFile(stream.get(), 0) != probe) std::abort();
  tqa::file::CZRKImagerFile zrk;
  if (zrk.Open(&fs, L"/r_1.zrk", tqa::file::kFlagWholeFileSet)) ReadAll(zrk, size);
  if (zrk.Open(&fs, L"/r_1.zrk", 0)) {
    if (!probe) std::abort();
    ReadAll(zrk, size);
  }
  return 0;
}
