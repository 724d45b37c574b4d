// Arbitrary bytes as a ZVW file: the probes, then open, the record objects and the frame
// into a view of the stream's shape and into wrong ones.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "memfilesystem.h"
#include "tqafile/zvwfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqatest::MemFileSystem fs;
  fs.Put(L"/f.zvw", tqatest::MemFileSystem::Bytes(data, data + size));
  const bool probe = tqa::file::CZVWImagerFile::CanOpen(&fs, L"/f.zvw", 0);
  auto stream = fs.OpenFile(L"/f.zvw", tqa::OpenExisting | tqa::Read);
  if (tqa::file::CZVWImagerFile::CanOpenFile(stream.get(), 0) != probe) std::abort();
  tqa::file::CZVWImagerFile zvw;
  if (!zvw.Open(&fs, L"/f.zvw", 0)) return 0;
  if (!probe) std::abort();  // what opens is identified
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)zvw.GetReduceObjects(records);
  const tqa::EDataType type = zvw.dataType();
  std::vector<uint8_t> frame(uint64_t{zvw.width()} * zvw.height() * static_cast<uint64_t>(tqa::DataTypeWidth(type)));
  uint8_t preset = 0;
  if (!zvw.GetFrame(tqa::TypedImageView(frame.data(), type, zvw.width(), zvw.height()), 0, preset, records)) {
    std::abort();
  }
  (void)zvw.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt8, zvw.width(), zvw.height()), 0, preset,
                     records);
  (void)zvw.GetFrame(tqa::TypedImageView(frame.data(), type, zvw.width(), zvw.height() / 2), 0, preset, records);
  tqa::file::CZVWImagerFile copy(zvw);
  (void)copy.GetReduceObjectsForFrame(0, preset, records);
  return 0;
}
