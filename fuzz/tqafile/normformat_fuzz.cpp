// Arbitrary bytes as a correction table under each of the format's extensions: the probe,
// then open, the record objects and the frame through both GetFrame forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memfilesystem.h"
#include "tqa/log.h"
#include "tqafile/normimagerfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  for (const wchar_t* path : {L"/t.kqg", L"/t.KQO", L"/t.kbp"}) {
    fs.Put(path, tqatest::MemFileSystem::Bytes(data, data + size));
    const bool probe = tqa::file::CNormImagerFile::CanOpen(&fs, path, 0);
    tqa::file::CNormImagerFile norm;
    const bool opened = norm.Open(&fs, path, 0);
    if (opened && !probe) std::abort();  // Open loads what the probe loads, and more is asked of it
    if (!opened) continue;
    tqa::reduce::CReduceObjectArray records;
    // A read refused is the input's affair: only crashes and the sanitizers' findings count.
    (void)norm.GetReduceObjects(records);
    const tqa::EDataType type = norm.dataType();
    const uint64_t bytes = uint64_t{norm.width()} * norm.height() * static_cast<uint64_t>(tqa::DataTypeWidth(type));
    std::vector<uint8_t> frame(bytes + 1), raw(bytes + 1);
    uint8_t preset = 0;
    if (!norm.GetFrame(tqa::TypedImageView(frame.data(), type, norm.width(), norm.height()), 0, preset, records) ||
        !norm.GetFrame(raw.data(), 0) || std::memcmp(frame.data(), raw.data(), bytes) != 0) {
      std::abort();
    }
    (void)norm.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::Flt64, norm.width(), norm.height()), 0,
                        preset, records);
  }
  return 0;
}
