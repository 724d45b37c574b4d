// Extraction: a range of frames of one imager file copied into a new file of the format
// the registry chooses, with decimation per preset, progress and an abort flag.

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/callerstream.h"
#include "tqa/decodelimits.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file {

namespace {

struct FreeBlock {
  void operator()(void* p) const noexcept { std::free(p); }
};

uint32_t Saturated(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint32_t CreateFlags(const IImagerFile::SExtractOptions& options, uint32_t base) {
  uint32_t flags = base;
  if (options.preset != -1) flags |= kFlagOnePreset;
  if (options.startFrame == options.endFrame) flags |= kFlagSingleFrame;
  return flags;
}

std::string FormatName(IImagerFile* source, const IImagerFile::SExtractOptions& options) {
  return options.preferredFormat.empty() ? std::string(source->GetName()) : options.preferredFormat;
}

}  // namespace

IImagerFile::SExtractOptions::~SExtractOptions() {
  if (progress.ops != nullptr) tqaDelegate_Destroy(progress);
}

bool IImagerFile::Extract(IFile* target, SExtractOptions& options) {
  if ((GetFlags() & kFormatExtractsItself) != 0) return false;
  return IImagerFile::Extract(this, target, options);
}

bool IImagerFile::Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) {
  if ((GetFlags() & kFormatExtractsItself) != 0) return false;
  return IImagerFile::Extract(this, fs, std::move(path), options);
}

bool IImagerFile::Extract(IImagerFile* source, IImagerFile* target, SExtractOptions& options) {
  if (source == nullptr) return false;
  reduce::CReduceObjectArray records;
  if (!source->GetReduceObjects(records)) return false;
  return Extract(source, target, records, options);
}

bool IImagerFile::Extract(IImagerFile* source, IImagerFile* target, reduce::CReduceObjectArray& records,
                          SExtractOptions& options) {
  if (source == nullptr || target == nullptr) return false;
  IImagerFileStream* in = source->stream(0);
  IImagerFileStream* out = target->stream(0);
  if (in == nullptr || out == nullptr) return false;
  // One counter per value a preset byte can take: a frame reports any.
  std::array<uint32_t, 256> counters{};
  if (options.decimation == 0) options.decimation = 1;
  // A source without frames keeps the end at all bits: an empty range rather than one
  // that wraps to four thousand million frames.
  const uint32_t frames = in->numFrames();
  const bool toTheEnd = options.endFrame == 0xFFFFFFFFu;
  if (toTheEnd && frames > 0) options.endFrame = frames - 1;
  options.startTime = CDateTime::Now();
  const uint64_t first = options.startFrame;
  const uint64_t last = options.endFrame;
  const bool empty = first > last || (toTheEnd && frames == 0);

  std::unique_ptr<uint8_t, FreeBlock> buffer;
  TypedImageView view;
  if (!empty) {
    const EDataType type = in->dataType();
    const uint64_t width = in->width(), height = in->height();
    uint64_t bytes = 0;
    const int64_t inputSize = source->file() != nullptr ? source->file()->GetSize() : 0;
    if (__builtin_mul_overflow(width * height, static_cast<uint64_t>(DataTypeWidth(type)), &bytes) ||
        bytes > DecodedSizeLimit(inputSize)) {
      return false;
    }
    buffer.reset(static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1)));
    if (buffer == nullptr) return false;
    view = TypedImageView(buffer.get(), type, width, height);
  }
  const auto progress = reinterpret_cast<bool (*)(void*, uint32_t, uint32_t)>(options.progress.invoke);
  const uint32_t total = empty ? 0 : Saturated(last - first + 1);
  for (uint64_t frame = first; !empty && frame <= last; ++frame) {
    if (options.abort.load()) break;
    uint8_t preset = 0;
    if (!in->GetFrame(view, static_cast<uint32_t>(frame), preset, records)) return false;
    if (options.preset == -1 || options.preset == preset) {
      if (++counters[preset] >= options.decimation) {
        if (!out->PutFrame(view, preset, records)) return false;
        counters[preset] = 0;
      }
    }
    if (progress != nullptr && progress(options.progress.context, Saturated(frame - first + 1), total)) break;
  }
  options.endTime = CDateTime::Now();
  options.done = true;
  return true;
}

bool IImagerFile::Extract(IImagerFile* source, IFile* target, SExtractOptions& options) {
  if (source == nullptr || target == nullptr) return false;
  if ((source->GetFlags() & kFormatExtractsItself) != 0) return source->Extract(target, options);
  reduce::CReduceObjectArray records;
  if (!source->GetReduceObjects(records)) return false;
  const std::string name = FormatName(source, options);
  const uint32_t flags = CreateFlags(options, kFlagCallerStream | kFlagDecodedFrames);
  std::shared_ptr<IImagerFile> file = imagerFileFactory()->Create(std::make_unique<detail::CCallerStream>(target),
                                                                  records, flags, name.c_str());
  if (file == nullptr) return false;
  const bool ok = Extract(source, file.get(), records, options);
  // Finishes the target's file; the stand-in it hands back goes, the caller's stream stays.
  file->ReleaseFile();
  return ok;
}

bool IImagerFile::Extract(IImagerFile* source, IFileSystem* fs, std::wstring path, SExtractOptions& options) {
  if (source == nullptr) return false;
  if ((source->GetFlags() & kFormatExtractsItself) != 0) return source->Extract(fs, std::move(path), options);
  reduce::CReduceObjectArray records;
  if (!source->GetReduceObjects(records)) return false;
  const std::string name = FormatName(source, options);
  std::shared_ptr<IImagerFile> file =
      imagerFileFactory()->Create(fs, path, records, CreateFlags(options, kFlagDecodedFrames), name.c_str());
  if (file == nullptr) return false;
  // On failure the target's destructor closes it.
  if (!Extract(source, file.get(), records, options)) return false;
  file->Close();
  return true;
}

}  // namespace tqa::file
