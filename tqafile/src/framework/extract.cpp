// Extraction: a range of frames of one imager file copied into a new file of the format
// the registry chooses, with decimation per preset, progress and an abort flag.
//
// An extraction is true only when every frame it copied reached the target and the target
// was finished; otherwise what it wrote goes again (the files at a path, the bytes added
// to a caller's stream) unless the options keep it, and one log line says what failed.
//
// A target at a path that would be one of the source's own files (the same name, another
// spelling, a hard or symbolic link) is refused before anything is created: creating it
// would empty the file the frames are read from, and a failed copy would then remove it.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "framework/callerstream.h"
#include "framework/extracttarget.h"
#include "framework/imagerfilefactoryimpl.h"
#include "framework/simpleformat.h"
#include "tqa/ascii.h"
#include "tqa/decodelimits.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/samefile.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/objectparameters.h"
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

// A range whose frames a classic TIFF cannot hold (the upper bound of what the copy writes:
// the frames of the range the source has, decimated) asks for a format's large form, a
// BigTIFF; a smaller one keeps the classic default.
uint32_t LargeFileFlag(IImagerFile* source, const IImagerFile::SExtractOptions& options) {
  IImagerFileStream* in = source->stream(0);
  const uint64_t frames = in != nullptr ? in->numFrames() : 0;
  const uint64_t first = options.startFrame;
  const uint64_t last = std::min<uint64_t>(options.endFrame, frames == 0 ? 0 : frames - 1);
  if (frames == 0 || first > last) return 0;
  const uint64_t written = (last - first + 1) / std::max<uint32_t>(options.decimation, 1);
  return CMultiPageTIFFFile::ClassicHolds(in->width(), in->height(), in->dataType(), written) ? 0 : kFlagLargeFile;
}

std::string FormatName(IImagerFile* source, const IImagerFile::SExtractOptions& options) {
  return options.preferredFormat.empty() ? std::string(source->GetName()) : options.preferredFormat;
}

std::string ShownSource(IImagerFile& source);

// The source's records, or a log line saying they cannot be read. The object parameters
// are those of the first frame of the range: a format may keep them with each frame
// (KVMOV's point tables), and a target takes the parameters it is created with for the
// whole copy. The rest stays as the recording gives it, for the target's choice and
// layout follow from it.
bool SourceRecords(IImagerFile& source, const IImagerFile::SExtractOptions& options,
                   reduce::CReduceObjectArray& records) {
  if (!source.GetReduceObjects(records)) {
    logger()->WriteLine(
        fmt::format("IImagerFile::Extract: Error: the records of \"{}\" cannot be read.", ShownSource(source)));
    return false;
  }
  IImagerFileStream* in = source.stream(0);
  if (in == nullptr || options.startFrame >= in->numFrames()) return true;
  reduce::CReduceObjectArray first;
  records.Duplicate(first);
  uint8_t preset = 0;
  if (!in->GetReduceObjectsForFrame(options.startFrame, preset, first)) return true;
  const auto parameters = first.GetObjectParameters(false);
  if (parameters != nullptr && parameters->valid)
    if (const auto own = records.GetObjectParameters(true)) parameters->CopyTo(own.get());
  return true;
}

// Why no target was made: no format writes such records, or the one chosen could not
// start its file.
void LogNoTarget(IImagerFile& source, const CImagerFileFactoryImpl::Entry* entry) {
  if (entry == nullptr)
    logger()->WriteLine(fmt::format("IImagerFile::Extract: Error: no format writes a copy of \"{}\".", ShownSource(source)));
  else
    logger()->WriteLine(fmt::format("IImagerFile::Extract: Error: the {} copy of \"{}\" cannot be started.", entry->name,
                                    ShownSource(source)));
}

}  // namespace

namespace detail {

std::string ShownName(IImagerFile& file) {
  const std::wstring name = file.GetFilename(0);
  return name.empty() ? std::string("a stream without a name") : toutf8(name);
}

namespace {

bool FinishTarget(IImagerFile& target, IFileSystem* fs, bool ok, IImagerFile::SExtractOptions& options,
                  const char* operation, std::set<std::wstring>& names) {
  // Every name the target gives its files (one per preset for some formats), taken
  // before finishing forgets them.
  for (int i = 0; i < 5; ++i)
    if (std::wstring name = target.GetFilename(i); !name.empty()) names.insert(name);
  const std::string shown = ShownName(target);
  bool finished = true;
  if (target.file() != nullptr) {
    std::unique_ptr<IFile> stream = target.ReleaseFile();
    finished = stream != nullptr && stream->Sync();
    if (stream) stream->Close();
  } else {
    finished = target.Finish();
    target.Close();
  }
  if (ok && !finished)
    logger()->WriteLine(fmt::format("{}: Error: the copy \"{}\" cannot be finished.", operation, shown));
  if (ok && finished) return true;
  options.done = false;
  if (options.keepPartial || fs == nullptr) return false;
  for (const std::wstring& name : names) {
    if ((fs->GetInfo(name).attributes & IFileSystem::kNothing) != 0) continue;
    // With the undo journal a finishing that failed may have left beside the copy.
    if (!RemoveFileAndUndoJournal(fs, name))
      logger()->WriteLine(fmt::format("{}: Error: the partial copy \"{}\" cannot be removed.", operation, toutf8(name)));
  }
  return false;
}

}  // namespace

namespace {

// The files of a folder; listed is false when the folder cannot be read as one, so that
// nothing is taken for new.
std::set<std::wstring> Listed(IFileSystem* fs, const std::wstring& folder, bool& listed) {
  std::set<std::wstring> names;
  listed = fs->IsDirectory(folder.empty() ? L"." : folder);
  if (!listed) return names;
  IFileSystem::CDirectoryListing listing = fs->GetDirectoryListing(folder, L"");
  for (const IFileSystem::CDirectoryEntry& e : listing.entries)
    if ((e.attributes & IFileSystem::kDirectory) == 0) names.insert(e.name);
  return names;
}

}  // namespace

bool SelectsFrames(IImagerFile& source, const IImagerFile::SExtractOptions& options, const char* operation) {
  const auto refuse = [&](const std::string& why) {
    logger()->WriteLine(fmt::format("{}: Error: {}; nothing is copied.", operation, why));
    return false;
  };
  const std::string shown = ShownName(source);
  if (options.decimation == 0) return refuse(fmt::format("a decimation of 0 selects no frame of \"{}\"", shown));
  IImagerFileStream* in = source.stream(0);
  const uint32_t frames = in != nullptr ? in->numFrames() : 0;
  const bool toTheEnd = options.endFrame == 0xFFFFFFFFu;
  if (!toTheEnd && options.startFrame > options.endFrame)
    return refuse(fmt::format("frames {} to {} of \"{}\" are no range (its start lies past its end)",
                              options.startFrame, options.endFrame, shown));
  // The whole of a recording without frames is its empty copy; any other range of it asks
  // for frames it does not have.
  if (options.startFrame >= frames && !(frames == 0 && toTheEnd && options.startFrame == 0))
    return refuse(fmt::format("the copy of \"{}\" starts at frame {}, and the recording has {} frame{}", shown,
                              options.startFrame, frames, frames == 1 ? "" : "s"));
  if (options.preset == -1) return true;
  if (options.preset < 0 || options.preset > 255)
    return refuse(fmt::format("{} is no preset of \"{}\" (0 to 255, or -1 for every one)", options.preset, shown));
  // The table covers presets 0 to 7; a frame may name a preset byte beyond them, which only
  // its frames tell.
  std::array<bool, 8> held{};
  if (in != nullptr && options.preset < static_cast<int32_t>(held.size()) &&
      in->GetAvailablePresets(Span<bool>(held.data(), held.size())) && !held[static_cast<size_t>(options.preset)])
    return refuse(fmt::format("\"{}\" holds no frame of preset {}", shown, options.preset));
  return true;
}

bool TargetCanBeMade(IFileSystem* fs, const std::wstring& path, const char* operation) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return true;
  const std::string why = native->WhyNoNewFile(path);
  if (why.empty()) return true;
  logger()->WriteLine(fmt::format("{}: Error: the copy \"{}\" cannot be made: {}.", operation, toutf8(path), why));
  return false;
}

CSourceFiles::CSourceFiles(IImagerFile& source, IFileSystem* fs) : fs_(fs) {
  std::set<std::wstring> seen;
  const auto add = [&](const std::wstring& name) {
    if (!name.empty() && seen.insert(name).second) names_.push_back(name);
  };
  for (int i = 0; i < 5; ++i) add(source.GetFilename(i));
  if (fs_ == nullptr) return;
  // Side files (include files, tables, calibration documents) and the other members of
  // a set, as the format lists them for hosts that copy a recording as a unit. A set
  // that lists only part of itself still names what it found.
  const std::vector<std::wstring> own = names_;
  for (const std::wstring& name : own) {
    std::vector<std::wstring> set;
    imagerFileFactory()->GetFileSet(set, fs_, name, kFlagWholeFileSet);
    for (const std::wstring& member : set) add(member);
  }
  // A set may not list every file of its name (frame tables, saved settings): the files
  // beside its members that share a member's name and that no format opens as a
  // recording count as the source's too. They matter only where a target would write
  // the same name.
  const std::vector<std::wstring> members = names_;
  for (const std::wstring& member : members) {
    const std::wstring folder = path::SideFileFolder(member);
    const std::wstring stem = path::RemoveExtension(path::GetFilename(member));
    bool listed = false;
    for (const std::wstring& name : Listed(fs_, folder, listed)) {
      if (name.size() <= stem.size() + 1 || name[stem.size()] != L'.' || !ascii_case_starts_with(name, stem)) continue;
      const std::wstring full = path::MakePath(folder, name, '/');
      if (seen.count(full) == 0 && !imagerFileFactory()->CanOpen(fs_, full, 0)) add(full);
    }
  }
}

std::wstring CSourceFiles::Holding(IFileSystem* fs, const std::wstring& path) const {
  for (const std::wstring& name : names_)
    if (filesystems::SameFile(fs_, name, fs, path)) return name;
  return {};
}

bool TargetOverwritesSource(const CSourceFiles& source, IFileSystem* fs, const std::wstring& path,
                            const std::wstring& main, bool oneFile, const char* operation) {
  if (fs == nullptr) return false;
  std::vector<std::wstring> written{main};
  if (!oneFile) {
    // The format names its other files after the path: "<name>.inc", "<name>-PS0.kvmov".
    // Which of them it writes is known only once it has written them, so every file of
    // that name counts but another format's recording (a different extension that a
    // format opens), which this format never writes.
    const std::wstring folder = path::SideFileFolder(path);
    const std::wstring stem = path::GetFilename(path);
    const std::wstring extension = path::GetExtension(main);
    bool listed = false;
    for (const std::wstring& name : Listed(fs, folder, listed)) {
      if (name.size() <= stem.size() || !ascii_case_starts_with(name, stem)) continue;
      const wchar_t next = name[stem.size()];
      if (next != L'.' && next != L'-' && next != L'_') continue;
      const std::wstring full = path::MakePath(folder, name, '/');
      if (!ascii_case_equals(path::GetExtension(name), extension) && imagerFileFactory()->CanOpen(fs, full, 0)) continue;
      written.push_back(full);
    }
  }
  for (const std::wstring& target : written) {
    const std::wstring held = source.Holding(fs, target);
    if (held.empty()) continue;
    logger()->WriteLine(fmt::format("{}: Error: the copy \"{}\" would overwrite \"{}\", the file it is copied from.",
                                    operation, toutf8(target), toutf8(held)));
    return true;
  }
  return false;
}

CTargetFolder::CTargetFolder(IFileSystem* fs, const std::wstring& path)
    : fs_(fs), folder_(path::SideFileFolder(path)), stem_(path::GetFilename(path)) {
  if (fs_ != nullptr && !stem_.empty()) before_ = Listed(fs_, folder_, listed_);
}

std::set<std::wstring> CTargetFolder::Made() const {
  std::set<std::wstring> made;
  if (fs_ == nullptr || stem_.empty() || !listed_) return made;
  bool listed = false;
  const std::set<std::wstring> now = Listed(fs_, folder_, listed);
  for (const std::wstring& name : now)
    if (before_.count(name) == 0 && name.compare(0, stem_.size(), stem_) == 0)
      made.insert(path::MakePath(folder_, name, '/'));
  return made;
}

bool FinishTarget(IImagerFile& target, IFileSystem* fs, bool ok, IImagerFile::SExtractOptions& options,
                  const char* operation, const CTargetFolder& folder) {
  std::set<std::wstring> names;
  const bool done = FinishTarget(target, fs, ok, options, operation, names);
  if (!done && !options.keepPartial) folder.RemoveMade(operation);
  return done;
}

std::vector<std::wstring> CopyNames(IImagerFile& target, const std::wstring& main) {
  // A set names its members, not the path it was made at: the copy opens again by them.
  std::vector<std::wstring> names{main};
  for (int i = 0; i < 5; ++i)
    if (std::wstring member = target.GetFilename(i); !member.empty()) names.push_back(std::move(member));
  return names;
}

void CTargetFolder::RemoveMade(const char* operation) const {
  for (const std::wstring& name : Made()) {
    if ((fs_->GetInfo(name).attributes & IFileSystem::kNothing) != 0) continue;
    if (!RemoveFileAndUndoJournal(fs_, name))
      logger()->WriteLine(fmt::format("{}: Error: the partial copy \"{}\" cannot be removed.", operation, toutf8(name)));
  }
}

}  // namespace detail

namespace {
std::string ShownSource(IImagerFile& source) { return detail::ShownName(source); }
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
  if (!SourceRecords(*source, options, records)) return false;
  return Extract(source, target, records, options);
}

bool IImagerFile::Extract(IImagerFile* source, IImagerFile* target, reduce::CReduceObjectArray& records,
                          SExtractOptions& options) {
  if (source == nullptr || target == nullptr) return false;
  IImagerFileStream* in = source->stream(0);
  IImagerFileStream* out = target->stream(0);
  if (in == nullptr || out == nullptr) return false;
  if (!detail::SelectsFrames(*source, options, "IImagerFile::Extract")) return false;
  // One counter per value a preset byte can take: a frame reports any.
  std::array<uint32_t, 256> counters{};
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
    // Every frame of the range is decoded, whichever are written: from a source of known
    // size no more than a decoder may make of it (a header may claim many large frames
    // over a few bytes, and the copy would write gigabytes).
    const uint64_t count = first < frames ? std::min<uint64_t>(last, frames - 1) - first + 1 : 0;
    if (inputSize > 0 && bytes > 0 && count > DecodedSizeLimit(inputSize) / bytes) {
      logger()->WriteLine(fmt::format("IImagerFile::Extract: Error: {} frames of {} bytes are more than the {} bytes "
                                      "of \"{}\" hold.",
                                      count, bytes, inputSize, detail::ShownName(*source)));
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
    if (!in->GetFrame(view, static_cast<uint32_t>(frame), preset, records)) {
      logger()->WriteLine(
          fmt::format("IImagerFile::Extract: Error: frame {} of \"{}\" cannot be read.", frame, detail::ShownName(*source)));
      return false;
    }
    if (options.preset == -1 || options.preset == preset) {
      if (++counters[preset] >= options.decimation) {
        if (!out->PutFrame(view, preset, records)) {
          logger()->WriteLine(fmt::format("IImagerFile::Extract: Error: frame {} cannot be written to \"{}\".", frame,
                                          detail::ShownName(*target)));
          return false;
        }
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
  return detail::ExtractDecoded(source, target, options);
}

bool IImagerFile::Extract(IImagerFile* source, IFileSystem* fs, std::wstring path, SExtractOptions& options) {
  if (source == nullptr) return false;
  if ((source->GetFlags() & kFormatExtractsItself) != 0) return source->Extract(fs, std::move(path), options);
  return detail::ExtractDecoded(source, fs, std::move(path), options);
}

namespace detail {

bool NamedFormatTakesCopy(IImagerFile& source, reduce::CReduceObjectArray& records,
                          const IImagerFile::SExtractOptions& options, bool callerStream) {
  if (options.preferredFormat.empty() || ascii_case_equals(options.preferredFormat, source.GetName())) return false;
  auto* factory = dynamic_cast<CImagerFileFactoryImpl*>(imagerFileFactory());
  if (factory == nullptr) return false;
  const uint32_t flags = CreateFlags(options, (callerStream ? kFlagCallerStream : 0) | kFlagDecodedFrames) |
                         LargeFileFlag(&source, options);
  const CImagerFileFactoryImpl::Entry* entry = factory->ChooseWritableFormat(records, flags, options.preferredFormat.c_str());
  return entry != nullptr && ascii_case_equals(entry->name, options.preferredFormat);
}

bool ExtractDecoded(IImagerFile* source, IFile* target, IImagerFile::SExtractOptions& options) {
  if (source == nullptr || target == nullptr) return false;
  if (!SelectsFrames(*source, options, "IImagerFile::Extract")) return false;
  reduce::CReduceObjectArray records;
  if (!SourceRecords(*source, options, records)) return false;
  const std::string name = FormatName(source, options);
  const uint32_t flags = CreateFlags(options, kFlagCallerStream | kFlagDecodedFrames) | LargeFileFlag(source, options);
  const int64_t before = target->GetSize();
  std::shared_ptr<IImagerFile> file = imagerFileFactory()->Create(std::make_unique<detail::CCallerStream>(target),
                                                                  records, flags, name.c_str());
  if (file == nullptr) {
    auto* factory = dynamic_cast<CImagerFileFactoryImpl*>(imagerFileFactory());
    LogNoTarget(*source, factory != nullptr ? factory->ChooseWritableFormat(records, flags, name.c_str()) : nullptr);
  }
  bool ok = file != nullptr && IImagerFile::Extract(source, file.get(), records, options);
  if (file != nullptr) {
    // Finishes the target's file; the stand-in it hands back goes, the caller's stream
    // stays. An empty result is a file that could not be finished.
    std::unique_ptr<IFile> back = file->ReleaseFile();
    const bool finished = back != nullptr && back->Sync();
    back.reset();
    if (ok && !finished)
      logger()->WriteLine("IImagerFile::Extract: Error: the copy into the caller's stream cannot be finished.");
    ok = ok && finished;
  }
  // A copy appended behind what the stream held opens in no format.
  if (ok && before == 0) detail::LogRecordsLeftBehind(records, target, "IImagerFile::Extract");
  if (ok) return true;
  options.done = false;
  // What the copy added goes again.
  if (!options.keepPartial && before >= 0 && target->GetSize() != before && !target->SetSize(before))
    logger()->WriteLine("IImagerFile::Extract: Error: the partial copy cannot be cut off the caller's stream.");
  return false;
}

bool ExtractDecoded(IImagerFile* source, IFileSystem* fs, std::wstring path, IImagerFile::SExtractOptions& options) {
  if (source == nullptr) return false;
  if (!SelectsFrames(*source, options, "IImagerFile::Extract") || !TargetCanBeMade(fs, path, "IImagerFile::Extract"))
    return false;
  reduce::CReduceObjectArray records;
  if (!SourceRecords(*source, options, records)) return false;
  const std::string name = FormatName(source, options);
  const uint32_t flags = CreateFlags(options, kFlagDecodedFrames) | LargeFileFlag(source, options);
  // The file the registry would create, known before it is created (Create appends the
  // chosen format's extension); a format without a file-set hook keeps one file.
  auto* factory = dynamic_cast<CImagerFileFactoryImpl*>(imagerFileFactory());
  const CImagerFileFactoryImpl::Entry* entry =
      factory != nullptr ? factory->ChooseWritableFormat(records, flags, name.c_str()) : nullptr;
  std::wstring main = path;
  if (entry != nullptr) {
    main += entry->extra.getDefaultExtension(records, flags);
    // A format keeps one file when it has no file-set hook, or when its hook names only
    // the file itself for a recording that does not exist yet (formats with side files
    // find none there).
    bool oneFile = entry->extra.getFileSet == nullptr;
    if (!oneFile && fs != nullptr && !fs->FileExists(main)) {
      std::vector<std::wstring> set;
      oneFile = entry->extra.getFileSet(set, fs, main, 0) && set.size() == 1 && set.front() == main;
    }
    if (detail::TargetOverwritesSource(detail::CSourceFiles(*source, fs), fs, path, main, oneFile,
                                       "IImagerFile::Extract")) {
      options.done = false;
      return false;
    }
  }
  const detail::CTargetFolder folder(fs, path);
  std::shared_ptr<IImagerFile> file = imagerFileFactory()->Create(fs, path, records, flags, name.c_str());
  if (file == nullptr) {
    LogNoTarget(*source, entry);
    // A start that failed part-way may have left files of the target's name.
    if (!options.keepPartial) folder.RemoveMade("IImagerFile::Extract");
    return false;
  }
  const bool ok = IImagerFile::Extract(source, file.get(), records, options);
  const std::vector<std::wstring> names = CopyNames(*file, main);
  if (!detail::FinishTarget(*file, fs, ok, options, "IImagerFile::Extract", folder)) return false;
  detail::LogRecordsLeftBehind(records, fs, names, "IImagerFile::Extract");
  return true;
}

}  // namespace detail

}  // namespace tqa::file
