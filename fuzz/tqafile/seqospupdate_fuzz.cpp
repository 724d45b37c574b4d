// Arbitrary bytes as a SEQ-OSP file on disk, its correction tables and field of view
// rewritten in place on a scratch copy, then opened again and read. An update either
// lands or leaves the file byte for byte as it was; one that reports success leaves a
// file that opens again with the frames it had. Anything else aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The update's result against the file it left.
void Check(bool updated, const std::string& before, const std::string& path, uint32_t frames) {
  if (!updated) {
    if (Bytes(path) != before) std::abort();  // refused, yet the file changed
    return;
  }
  tqa::file::CSEQImagerFile again;
  if (!again.Open(tqa::fileSystem(), tqa::towide(path), 0) || again.numFrames() != frames) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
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
      const uint32_t frames = seq.numFrames();
      auto corr = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
      corr->Create(seq.width(), seq.height(), 0, 7);
      std::string before = Bytes(path);
      Check(seq.UpdateReduceObject(corr), before, path, frames);
      auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
      fov->valid = true;
      fov->iHFov = 1.0;
      before = Bytes(path);
      Check(seq.UpdateReduceObject(fov), before, path, frames);
    }
  }
  {
    tqa::file::CSEQImagerFile seq;
    if (seq.Open(tqa::fileSystem(), wpath, 0)) {
      tqa::reduce::CReduceObjectArray records;
      // A read refused is the input's affair: only crashes and the sanitizers' findings count.
      (void)seq.GetReduceObjects(records);
      std::vector<uint16_t> frame(size_t{seq.width()} * seq.height());
      uint8_t preset = 0;
      if (seq.numFrames() > 0) {
        (void)seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(), seq.height()), 0,
                           preset, records);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
