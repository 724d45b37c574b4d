// Arbitrary bytes as a recording opened by path through the registry: the first byte
// chooses the file's name (one of each format's extensions and set patterns) and the open
// flags, and the rest is cut into that file and the side files recordings name (an
// include file, an info file, a calibration file). The registry probes the path, lists
// its file set and opens it; then the records, every stream's frames (the first few, into
// views within the decode limit's floor) and the file names are read.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memfilesystem.h"
#include "sidefiles.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

constexpr std::array<const wchar_t*, 16> kNames{
    L"/d/rec.seq",    L"/d/rec-PS0.seq", L"/d/rec.img", L"/d/rec_1.zrk", L"/d/rec.zrk", L"/d/rec-PS0.kvmov",
    L"/d/rec.kvmov",  L"/d/rec.kvimg",   L"/d/rec.fts", L"/d/rec.qms",   L"/d/rec.raw", L"/d/rec.jpg",
    L"/d/rec.png",    L"/d/rec.tif",     L"/d/rec.jls", L"/d/rec"};
constexpr std::array<uint32_t, 4> kFlags{0, tqa::file::kFlagWholeFileSet, tqa::file::kFlagRawOption,
                                         tqa::file::kFlagWholeFileSet | tqa::file::kFlagRawOption};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  const std::wstring path = kNames[data[0] % kNames.size()];
  const uint32_t flags = kFlags[(data[0] >> 4) % kFlags.size()];
  const std::wstring info = path + L".info";
  tqatest::MemFileSystem fs;
  tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                       {path.c_str(), L"/d/rec.inc", info.c_str(), L"/d/rec.cal", L"/d/rec-PS1.kvmov"});
  tqa::file::CImagerFileFactory* factory = tqa::file::imagerFileFactory();
  factory->CanOpen(&fs, path, flags);
  std::vector<std::wstring> files;
  factory->GetFileSet(files, &fs, path, flags);
  const std::shared_ptr<tqa::file::IImagerFile> file = factory->Open(&fs, path, flags);
  if (file == nullptr) return 0;
  tqa::reduce::CReduceObjectArray records;
  (void)file->GetReduceObjects(records);
  for (int i = -1; i < 5; ++i) file->GetFilename(i);
  for (uint16_t k = 0; k < file->numStreams() && k < 4; ++k) {
    tqa::file::IImagerFileStream* s = file->stream(k);
    if (s == nullptr) continue;
    const auto element = static_cast<uint64_t>(std::max(tqa::DataTypeWidth(s->dataType()), 0));
    const uint64_t bytes = uint64_t{s->width()} * s->height() * element;
    std::vector<uint8_t> frame(bytes <= (uint64_t{64} << 20) ? bytes : 0);
    for (uint32_t n = 0; n <= s->numFrames() && n < 4; ++n) {
      uint8_t preset = 0;
      if (!frame.empty())
        (void)s->GetFrame(tqa::TypedImageView(frame.data(), s->dataType(), s->width(), s->height()), n, preset, records);
      (void)s->GetReduceObjectsForFrame(n, preset, records);
    }
  }
  file->Close();
  return 0;
}
