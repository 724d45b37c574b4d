// Arbitrary bytes as a SEQ-OSP file on disk, its correction tables and field of view
// rewritten in place on a scratch copy, then opened again and read. An update either
// lands or fails; the file it leaves behind opens or is refused, never crashes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/seqospupdate_" + std::to_string(getpid()) + ".seq";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  const std::wstring wpath = tqa::towide(path);
  {
    tqa::file::CSEQImagerFile seq;
    if (seq.Open(tqa::fileSystem(), wpath, 0)) {
      const uint64_t pixels = uint64_t{seq.width()} * seq.height();
      if (pixels * 2 > size) std::abort();
      auto corr = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
      corr->Create(seq.width(), seq.height(), 0, 7);
      seq.UpdateReduceObject(corr);
      auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
      fov->valid = true;
      fov->iHFov = 1.0;
      seq.UpdateReduceObject(fov);
    }
  }
  {
    tqa::file::CSEQImagerFile seq;
    if (seq.Open(tqa::fileSystem(), wpath, 0)) {
      tqa::reduce::CReduceObjectArray records;
      seq.GetReduceObjects(records);
      std::vector<uint16_t> frame(size_t{seq.width()} * seq.height());
      uint8_t preset = 0;
      if (seq.numFrames() > 0) {
        seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(), seq.height()), 0, preset,
                     records);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
