#include "framework/imagerfilefactoryimpl.h"
#include "framework/rawopeners.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/extensions.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa::file {

namespace {

const std::vector<std::string> kPreferQms = {"TIFF", "QMS", "KVMOV", "SEQ-OSP"};
const std::vector<std::string> kPreferKvmov = {"TIFF", "KVMOV", "QMS", "SEQ-OSP"};

// The library itself under any letter case, and the wrapper library of Java hosts, which
// links against it.
constexpr const char* kNotExtensions[] = {"libtqafile.so", "libtqafilejni.so", nullptr};

constinit CExtensionLibraries extensions("libtqafile*.so", kNotExtensions);

// A probe may move the stream and flip its byte order; the next one must find both as
// the caller left them.
class CStreamState {
 public:
  explicit CStreamState(IFile* file) : file_(file), position_(file->GetPosition()), swap_(file->swapBytes) {}
  void Restore() const {
    file_->SetPosition(position_);
    file_->swapBytes = swap_;
  }

 private:
  IFile* file_;
  int64_t position_;
  bool swap_;
};

}  // namespace

CImagerFileFactory::~CImagerFileFactory() = default;

CImagerFileFactoryImpl::CImagerFileFactoryImpl() : preference_(kPreferQms) {}
CImagerFileFactoryImpl::~CImagerFileFactoryImpl() = default;

bool CImagerFileFactoryImpl::preferQmsFormat() {
  for (const std::string& name : preference_) {
    if (name == "QMS") return true;
    if (name == "KVMOV") return false;
  }
  return false;
}

void CImagerFileFactoryImpl::setPreferQmsFormat(bool prefer) { setFormatPreference(prefer ? kPreferQms : kPreferKvmov); }

void CImagerFileFactoryImpl::formats(std::vector<std::string>& names) {
  names.clear();
  for (const Entry& entry : entries()) names.push_back(entry.name);
}

void CImagerFileFactoryImpl::writableFormats(std::vector<std::string>& names) {
  for (const Entry& entry : entries()) {
    if (entry.extra.canCreate != nullptr) names.push_back(entry.name);
  }
}

void CImagerFileFactoryImpl::setFormatPreference(const std::vector<std::string>& names) {
  if (&names != &preference_) preference_ = names;
}

void CImagerFileFactoryImpl::formatPreference(std::vector<std::string>& names) { names = preference_; }

// A probe only answers: whatever it logs while it looks is dropped.
bool CImagerFileFactoryImpl::CanOpen(IFile* file, uint32_t flags) {
  if (file == nullptr) return false;
  const CLogCapture quiet;
  const CStreamState state(file);
  for (const Entry& entry : entries()) {
    const bool yes = entry.extra.canOpenFile != nullptr && entry.extra.canOpenFile(file, flags);
    state.Restore();
    if (yes) return true;
  }
  return false;
}

bool CImagerFileFactoryImpl::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  const CLogCapture quiet;
  for (const Entry& entry : entries()) {
    if (entry.extra.canOpen != nullptr && entry.extra.canOpen(fs, path, flags)) return true;
  }
  return false;
}

std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::Make(const Entry& entry) const {
  IImagerFile* object = CreateObject(entry.name);
  return std::shared_ptr<IImagerFile>(object);
}

namespace {

// What the formats said while they were asked to open one file or stream. The lines of a
// format that declined it are its reasons, folded into the registry's one line when no
// format opens it; the lines of the format that opened it are written, each naming the
// file; nothing else is written.
class COpenLines {
 public:
  explicit COpenLines(std::string shown) : shown_(std::move(shown)) {}
  // The lines of one format's probe and Open, which declined.
  void Declined(const std::string& format, CLogCapture& capture) {
    for (std::string& line : capture.Take()) reasons_.push_back(format + ": " + line);
  }
  // The lines of the format that opened the file, once its capture has ended.
  void Opened(std::vector<std::string> lines) const {
    for (const std::string& line : lines) {
      if (shown_.empty() || line.find(shown_) != std::string::npos) logger()->WriteLine(line);
      else logger()->WriteLine(fmt::format("{} (\"{}\")", line, shown_));
    }
  }
  // The registry's line when no format opens it.
  void NoneOpened(const std::string& prefix, const char* what) const {
    if (reasons_.empty()) {
      logger()->WriteLine(fmt::format("{}: no format recognises the {}", prefix, what));
      return;
    }
    std::string line = fmt::format("{}: no format opens the {}: ", prefix, what);
    for (size_t i = 0; i < reasons_.size(); ++i) line += (i == 0 ? "" : "; ") + reasons_[i];
    logger()->WriteLine(line);
  }

 private:
  std::string shown_;
  std::vector<std::string> reasons_;
};

}  // namespace

std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::Open(std::unique_ptr<IFile>&& file, uint32_t flags) {
  if (file == nullptr) return {};
  const CStreamState state(file.get());
  COpenLines lines("");
  for (const Entry& entry : entries()) {
    if (entry.extra.canOpenFile == nullptr) continue;
    std::vector<std::string> opened;
    std::shared_ptr<IImagerFile> object;
    bool lost = false;
    {
      CLogCapture capture;
      const bool yes = entry.extra.canOpenFile(file.get(), flags);
      state.Restore();
      if (yes) object = Make(entry);
      if (object != nullptr && object->Open(std::move(file), flags)) {
        opened = capture.Take();
      } else {
        object.reset();
        lines.Declined(entry.name, capture);
        // A format that kept or dropped the stream although it failed leaves nothing to
        // probe the next format with.
        lost = file == nullptr;
        if (!lost) state.Restore();
      }
    }
    if (object != nullptr) {
      lines.Opened(std::move(opened));
      return object;
    }
    if (lost) {
      logger()->WriteLine(
          fmt::format("CImagerFileFactoryImpl::Open: Error: {} failed and did not give the stream back.", entry.name));
      return {};
    }
  }
  lines.NoneOpened("CImagerFileFactoryImpl::Open", "stream");
  return {};
}

namespace {

// The reason a path that every format declined did not open: what it is when it is no
// regular readable file (the native file system tells missing names, folders, devices,
// FIFOs and permissions apart; another one what its entry and a plain open say), else
// that no format recognises the bytes.
std::string WhyNoFormatOpens(IFileSystem* fs, const std::wstring& path) {
  const std::string recognised = "no format recognises the file";
  if (fs == nullptr) return "no file system to open it on";
  std::string reason;
  if (auto* native = dynamic_cast<CFileSystem*>(fs)) {
    reason = native->WhyNotReadable(path);
  } else {
    const IFileSystem::CDirectoryEntry entry = fs->GetInfo(path);
    if ((entry.attributes & IFileSystem::kNothing) != 0) {
      reason = "no such file or folder";
    } else if ((entry.attributes & IFileSystem::kDirectory) != 0) {
      reason = "a folder";
    } else if (fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read) == nullptr) {
      reason = "cannot be opened for reading";
    }
  }
  if (reason.empty()) return recognised;
  if (reason == "a folder") return "a folder that no format reads";
  return reason;
}

}  // namespace

namespace {

// Pictures that say what they are twice, by their name's extension and by their first
// bytes, and the format that reads them.
struct SPictureKind {
  const wchar_t* extensions[2];
  const char* magic;
  size_t magicBytes;
};
constexpr SPictureKind kPictures[] = {
    {{L".jpg", L".jpeg"}, "\xFF\xD8\xFF", 3},   {{L".png", nullptr}, "\x89PNG\r\n\x1A\n", 8},
    {{L".tif", L".tiff"}, "II*\0", 4},          {{L".tif", L".tiff"}, "MM\0*", 4},
    {{L".bmp", nullptr}, "BM", 2},
};
constexpr const char* kPictureFormat = "Image";

// Whether the path names a picture its extension and its first bytes agree on.
bool IsPicture(IFileSystem* fs, const std::wstring& path) {
  if (fs == nullptr) return false;
  const std::wstring extension = path::GetExtension(path);
  const SPictureKind* named[std::size(kPictures)] = {};
  size_t count = 0;
  for (const SPictureKind& kind : kPictures)
    for (const wchar_t* e : kind.extensions)
      if (e != nullptr && ascii_case_equals(extension, e)) named[count++] = &kind;
  if (count == 0) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  uint8_t start[8] = {};
  const uint32_t got = file != nullptr ? file->Read(start, sizeof start) : 0;
  if (file != nullptr) file->Close();
  for (size_t i = 0; i < count; ++i)
    if (got >= named[i]->magicBytes && std::memcmp(start, named[i]->magic, named[i]->magicBytes) == 0) return true;
  return false;
}

}  // namespace

// A picture whose extension and first bytes agree goes to the picture format first: the
// other formats' probes, each of which opens the file, cost more than a small picture
// takes to read, and none of them reads such a file. Where the picture format declines,
// the other formats are asked in their order.
std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  const std::string shown = toutf8(path);
  COpenLines lines(shown);
  const Entry* picture = FindEntry(kPictureFormat);
  if (picture == nullptr || picture->extra.canOpen == nullptr || !IsPicture(fs, path)) picture = nullptr;
  std::vector<const Entry*> order;
  order.reserve(entries().size() + 1);
  if (picture != nullptr) order.push_back(picture);
  for (const Entry& entry : entries())
    if (&entry != picture) order.push_back(&entry);
  for (const Entry* each : order) {
    const Entry& entry = *each;
    if (entry.extra.canOpen == nullptr) continue;
    std::vector<std::string> opened;
    std::shared_ptr<IImagerFile> object;
    {
      CLogCapture capture;
      if (entry.extra.canOpen(fs, path, flags)) object = Make(entry);
      if (object != nullptr && object->Open(fs, path, flags)) {
        opened = capture.Take();
      } else {
        object.reset();
        lines.Declined(entry.name, capture);
      }
    }
    if (object != nullptr) {
      lines.Opened(std::move(opened));
      return object;
    }
  }
  // A path that gave the formats no bytes to read is named for what it is; a file that
  // did has the reasons of the formats that knew and declined it.
  const std::string prefix = fmt::format("CImagerFileFactoryImpl::Open({})", shown);
  const std::string why = WhyNoFormatOpens(fs, path);
  if (why == "no format recognises the file") lines.NoneOpened(prefix, "file");
  else logger()->WriteLine(fmt::format("{}: {}", prefix, why));
  return {};
}

namespace {
SRawOpeners& installedRawOpeners() {
  static SRawOpeners openers;
  return openers;
}
}  // namespace

bool InstallRawOpeners(SRawOpeners openers) {
  installedRawOpeners() = openers;
  return true;
}

const SRawOpeners& rawOpeners() { return installedRawOpeners(); }

std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::OpenRaw(std::unique_ptr<IFile>&& data,
                                                             std::unique_ptr<IFile>&& info) {
  if (rawOpeners().openFiles != nullptr) return rawOpeners().openFiles(std::move(data), std::move(info));
  data.reset();
  info.reset();
  return {};
}

std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::OpenRaw(IFileSystem* fs, const std::wstring& dataPath,
                                                             const std::wstring& infoPath) {
  if (rawOpeners().openPaths != nullptr) return rawOpeners().openPaths(fs, dataPath, infoPath);
  return {};
}

const CImagerFileFactoryImpl::Entry* CImagerFileFactoryImpl::ChooseWritableFormat(reduce::CReduceObjectArray& records,
                                                                                 uint32_t flags,
                                                                                 const char* format) const {
  std::vector<const Entry*> candidates;
  int32_t best = 0;
  for (const Entry& entry : entries()) {
    if (entry.extra.canCreate == nullptr) continue;
    const auto score = static_cast<int32_t>(entry.extra.canCreate(records, flags));
    if (score <= 0 || score < best) continue;
    if (score > best) {
      candidates.clear();
      best = score;
    }
    candidates.push_back(&entry);
  }
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates.front();
  const auto named = [&](std::string_view name) -> const Entry* {
    for (const Entry* entry : candidates) {
      if (ascii_case_equals(entry->name, name)) return entry;
    }
    return nullptr;
  };
  if (format != nullptr) {
    if (const Entry* entry = named(format)) return entry;
  }
  for (const std::string& name : preference_) {
    if (const Entry* entry = named(name)) return entry;
  }
  return candidates.front();
}

std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::Create(std::unique_ptr<IFile>&& file,
                                                            reduce::CReduceObjectArray& records, uint32_t flags,
                                                            const char* format) {
  const Entry* entry = ChooseWritableFormat(records, flags, format);
  if (entry == nullptr) return {};
  std::shared_ptr<IImagerFile> object = Make(*entry);
  if (object != nullptr && object->Create(std::move(file), records, flags)) return object;
  return {};
}

std::shared_ptr<IImagerFile> CImagerFileFactoryImpl::Create(IFileSystem* fs, const std::wstring& path,
                                                            reduce::CReduceObjectArray& records, uint32_t flags,
                                                            const char* format) {
  const Entry* entry = ChooseWritableFormat(records, flags, format);
  if (entry == nullptr) return {};
  // Register refuses a CanCreate hook without this one.
  const std::wstring target = path + entry->extra.getDefaultExtension(records, flags);
  std::shared_ptr<IImagerFile> object = Make(*entry);
  if (object != nullptr && object->Create(fs, target, records, flags)) return object;
  return {};
}

bool CImagerFileFactoryImpl::GetDefaultExtension(std::wstring& extension, reduce::CReduceObjectArray& records,
                                                 uint32_t flags, const char* format) {
  const Entry* entry = ChooseWritableFormat(records, flags, format);
  if (entry == nullptr) return false;
  extension = entry->extra.getDefaultExtension(records, flags);
  return true;
}

bool CImagerFileFactoryImpl::GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                                        uint32_t flags) {
  files.clear();
  for (const Entry& entry : entries()) {
    if (entry.extra.canOpen == nullptr) continue;
    bool yes = false;
    {
      const CLogCapture quiet;  // a probe only answers
      yes = entry.extra.canOpen(fs, path, flags);
    }
    if (!yes) continue;
    if (entry.extra.getFileSet != nullptr) return entry.extra.getFileSet(files, fs, path, flags);
    files.push_back(path);
    return true;
  }
  return false;
}

bool CImagerFileFactoryImpl::Register(const std::string& name, CreateFunction create, DestroyFunction destroy,
                                      SImagerFileFactoryExtraStuff::CanOpenFunction canOpen,
                                      SImagerFileFactoryExtraStuff::CanOpenFileFunction canOpenFile,
                                      SImagerFileFactoryExtraStuff::CanCreateFunction canCreate,
                                      SImagerFileFactoryExtraStuff::GetDefaultExtensionFunction getDefaultExtension,
                                      SImagerFileFactoryExtraStuff::GetFileSetFunction getFileSet) {
  if (FindEntry(name) != nullptr) return false;
  if (canCreate != nullptr && getDefaultExtension == nullptr) {
    logger()->Write(fmt::format(
        "CImagerFileFactory::Register({}): Error: CanCreate is not NULL, but GetDefaultExtension is NULL.\n", name));
    return false;
  }
  return AddEntry(name, create, destroy,
                  SImagerFileFactoryExtraStuff(canOpen, canOpenFile, getFileSet, canCreate, getDefaultExtension));
}

CImagerFileFactory* imagerFileFactory() {
  // Constructed on the first call, before the scan: the extensions' initialisers register
  // into it while the scan runs.
  static CImagerFileFactoryImpl factory;
  EnsureImagerFilePluginsLoaded();
  return &factory;
}

void EnsureImagerFilePluginsLoaded() {
  if (extensions.started()) return;
  LoadImagerFilePlugins();
}

bool LoadImagerFilePlugins() {
  extensions.Ensure();
  return true;
}

}  // namespace tqa::file
