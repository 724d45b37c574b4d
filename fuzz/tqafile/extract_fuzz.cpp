// Arbitrary bytes as the source of an extraction into a scratch folder on disk: the first
// byte chooses the source (a raw recording whose info file the next bytes describe, which
// extracts itself, or whatever recording the registry opens from the rest of the bytes as
// a stream or by path, copied by the generic extraction) and the next three the options (target format
// among those that write, preset, first and last frame, decimation). Then the target is
// opened again. An extraction either completes or fails; frames stay within the decode
// limit of the input. Sources whose range holds more frame bytes than a few dozen times
// the input are left alone, so that every copy that starts runs its whole range (a cut
// copy would never reach the finishing and reopening paths) and says it is done.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rawshape.h"
#include "scratchfolder.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/rawfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

void Options(tqa::file::IImagerFile::SExtractOptions& options, const uint8_t* o,
             const std::vector<std::string>& formats) {
  options.preferredFormat = formats.empty() || o[0] % (formats.size() + 1) == 0 ? std::string()
                                                                                 : formats[o[0] % (formats.size() + 1) - 1];
  options.preset = (o[1] & 0x80) != 0 ? o[1] % 4 : -1;
  options.decimation = (o[1] >> 4) % 4;
  options.startFrame = o[2] % 4;
  options.endFrame = (o[2] & 0x80) != 0 ? 0xFFFFFFFFu : options.startFrame + (o[2] >> 2) % 4;
}

// The frame bytes one run may copy into the scratch folder: in proportion to its input
// (readers bound what a source decodes to by its size, a far larger multiple), with a
// floor for small inputs.
uint64_t CopyBudget(size_t inputSize) { return std::max<uint64_t>(uint64_t{1} << 20, uint64_t{inputSize} * 64); }

// The frame bytes the copy reads: every frame of its range, whatever the decimation.
uint64_t RangeBytes(tqa::file::IImagerFileStream& in, const tqa::file::IImagerFile::SExtractOptions& options) {
  const uint64_t frameBytes =
      uint64_t{in.width()} * in.height() * static_cast<uint64_t>(std::max(tqa::DataTypeWidth(in.dataType()), 1));
  const uint64_t frames = in.numFrames();
  if (options.startFrame >= frames) return 0;
  const uint64_t last = std::min<uint64_t>(options.endFrame, frames - 1);
  return (last - options.startFrame + 1) * std::max<uint64_t>(frameBytes, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  std::vector<std::string> formats;
  tqa::file::imagerFileFactory()->writableFormats(formats);
  const tqatest::ScratchFolder scratch("extract");
  tqa::IFileSystem* fs = tqa::fileSystem();
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
  std::shared_ptr<tqa::file::IImagerFile> source;
  if ((data[0] & 1) != 0) {
    // A raw recording in the folder: its info file from the first bytes, its data after them.
    const std::unique_ptr<tqa::CMemFile> info = rawshape::InfoFile(data + 4, size - 4);
    if (info == nullptr) return 0;
    scratch.Put(L"r.raw.info", std::string_view(reinterpret_cast<const char*>(info->data()), info->size()));
    scratch.Put(L"r.raw", rest.size() > rawshape::kShapeBytes ? rest.substr(rawshape::kShapeBytes) : std::string_view());
    auto raw = std::make_shared<tqa::file::CRawImagerFile>();
    if (raw->Open(fs, scratch.path(L"r.raw"), (data[0] & 2) != 0 ? tqa::file::CRawImagerFile::kFlagPlainFrames : 0))
      source = raw;
  } else if ((data[0] & 2) != 0) {
    // Opened by path, for the formats that read only from a file system.
    scratch.Put(L"source.fts", rest);
    source = tqa::file::imagerFileFactory()->Open(fs, scratch.path(L"source.fts"), 0);
  } else {
    auto file = tqa::CMemFile::Create();
    file->Write(rest.data(), static_cast<uint32_t>(rest.size()));
    file->SeekToBegin();
    source = tqa::file::imagerFileFactory()->Open(std::move(file), 0);
  }
  if (source == nullptr) return 0;
  tqa::file::IImagerFile::SExtractOptions options;
  Options(options, data + 1, formats);
  tqa::file::IImagerFileStream* in = source->stream(0);
  if (in == nullptr) return 0;
  if (RangeBytes(*in, options) > CopyBudget(size)) return 0;
  const std::wstring target = scratch.path(L"out");
  if (!source->Extract(fs, target, options)) return 0;
  if (!options.done) std::abort();  // reported complete, yet the copy says it was not
  // Whatever the target format named its file: the registry opens the folder's files.
  for (const wchar_t* extension : {L"", L".seq", L".img", L".zrk", L".fts", L".kvmov", L".qms", L".raw", L".tif"}) {
    const std::shared_ptr<tqa::file::IImagerFile> back =
        tqa::file::imagerFileFactory()->Open(fs, target + extension, 0);
    if (back == nullptr) continue;
    tqa::reduce::CReduceObjectArray records;
    (void)back->GetReduceObjects(records);
  }
  return 0;
}
