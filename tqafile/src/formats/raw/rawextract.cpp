// Extraction of a raw recording: its undecoded frames into a format that takes camera
// frames, or the generic copy of decoded frames into any other.

#include <fmt/format.h>

#include <algorithm>

#include "framework/extracttarget.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/path.h"
#include "tqa/samefile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/rawfile.h"
#include "tqareduce/filter.h"

namespace tqa::file {

bool CRawImagerFile::IsOwnFile(IFileSystem* fs, const std::wstring& target) const {
  if (fs_ == nullptr || fs != fs_) return false;
  const std::wstring full = fs->GetFullPath(target);
  // Also another name of the same file: a hard or symbolic link, another case.
  for (const std::wstring& own : {dataPath_, infoPath_, dataPath_ + L".psmap"}) {
    if (!own.empty() && (path::IsSamePath(full, fs_->GetFullPath(own)) || filesystems::SameFile(fs, target, fs_, own)))
      return true;
  }
  return false;
}

bool CRawImagerFile::Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) {
  if (fs == nullptr || !data_) return false;
  if (!detail::SelectsFrames(*this, options, "CRawImagerFile::Extract") ||
      !detail::TargetCanBeMade(fs, path, "CRawImagerFile::Extract"))
    return false;
  reduce::CReduceObjectArray records;
  if (!GetReduceObjects(records)) return false;
  const char* format = options.preferredFormat.empty() ? nullptr : options.preferredFormat.c_str();
  // Creating the target would empty a file the copy is about to read.
  std::wstring extension;
  if (imagerFileFactory()->GetDefaultExtension(extension, records, 0, format) && IsOwnFile(fs, path + extension))
    return false;
  if (IsOwnFile(fs, path)) return false;
  const detail::CTargetFolder folder(fs, path);
  const std::shared_ptr<IImagerFile> target = imagerFileFactory()->Create(fs, path, records, 0, format);
  if (!target) {
    if (!options.keepPartial) folder.RemoveMade("CRawImagerFile::Extract");
    return false;
  }
  const bool ok = (target->GetFlags() & kFormatTakesCameraFrames) == 0
                      ? IImagerFile::Extract(this, target.get(), records, options)
                      : CopyRawFrames(*target, options);
  const std::vector<std::wstring> names = detail::CopyNames(*target, path + extension);
  if (!detail::FinishTarget(*target, fs, ok, options, "CRawImagerFile::Extract", folder)) return false;
  detail::LogRecordsLeftBehind(records, fs, names, "CRawImagerFile::Extract");
  return true;
}

bool CRawImagerFile::CopyRawFrames(IImagerFile& target, SExtractOptions& options) {
  IImagerFileStream* out = target.stream(0);
  if (out == nullptr || !detail::SelectsFrames(*this, options, "CRawImagerFile::Extract")) return false;
  if (options.endFrame == kNoFrame) options.endFrame = numFrames() - 1;
  options.startTime = CDateTime::Now();
  std::array<uint32_t, kPresets> counters{};
  const uint32_t first = options.startFrame;
  const uint32_t last = options.endFrame;
  // 64 bits: a range over every frame number has 2^32 frames; the callback takes 32.
  const uint64_t span = last >= first ? uint64_t{last} - first + 1 : 0;
  const auto total = static_cast<uint32_t>(std::min<uint64_t>(span, kNoFrame));
  for (uint64_t frame = first; frame <= last; ++frame) {
    if (options.abort.load()) break;
    if (!GetFrame(static_cast<uint32_t>(frame))) {
      logger()->WriteLine(fmt::format("CRawImagerFile::Extract: Error: frame {} of \"{}\" cannot be read.", frame,
                                      toutf8(dataPath_)));
      return false;
    }
    uint8_t p = 0;
    uint64_t counter = 0;
    CDateTime time;
    const Span<const uint8_t> bytes(frameBuffer_.get(), frameSize_);
    if (!filter_->ParseBasicInfo(bytes, pixelType_, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), p,
                                 counter, time)) {
      logger()->WriteLine(fmt::format("CRawImagerFile::Extract: Error: frame {} of \"{}\" cannot be parsed.", frame,
                                      toutf8(dataPath_)));
      return false;
    }
    // Only presets 0 to 7 have counters; a frame claiming another is no frame of a preset
    // the target can file, and is passed over.
    if (p < kPresets && (options.preset == -1 || options.preset == p) && ++counters[p] >= options.decimation) {
      if (!out->PutFrame(bytes, p, time)) {
        logger()->WriteLine(fmt::format("CRawImagerFile::Extract: Error: frame {} cannot be written to \"{}\".", frame,
                                        detail::ShownName(target)));
        return false;
      }
      counters[p] = 0;
    }
    if (options.progress.invoke != nullptr) {
      const auto done = static_cast<uint32_t>(std::min<uint64_t>(frame - first + 1, kNoFrame));
      auto callback = reinterpret_cast<bool (*)(void*, uint32_t, uint32_t)>(options.progress.invoke);
      if (callback(options.progress.context, done, total)) break;
    }
  }
  options.endTime = CDateTime::Now();
  options.done = true;
  return true;
}

}  // namespace tqa::file
