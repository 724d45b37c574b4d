// The format "Folder": the frame files are listed once at Open and opened one at a time
// through the registry as their frames are asked for.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "framework/replacefile.h"
#include "framework/simpleformat.h"
#include "tqa/fileupdate.h"
#include "tqa/ascii.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqafile/folderfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

void FolderLog(const std::string& text) { logger()->WriteLine(fmt::format("CFolderImagerFile: {}", text)); }

}  // namespace

CFolderImagerFile::~CFolderImagerFile() { Close(); }

bool CFolderImagerFile::Register() {
  return imagerFileFactory()->Register("Folder", &CImagerFileFactory::CreateInstance<CFolderImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CFolderImagerFile>, &CanOpen, nullptr,
                                       nullptr, nullptr, nullptr);
}

bool CFolderImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t) {
  return fs != nullptr && fs->IsDirectory(path);
}

std::wstring CFolderImagerFile::GetFilename(int) { return name_; }

std::wstring CFolderImagerFile::SidePath(const wchar_t* name) const { return path::MakePath(name_, name, '/'); }

bool CFolderImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  files_.clear();
  if (fs == nullptr) return false;
  const IFileSystem::CDirectoryListing listing = fs->GetDirectoryListing(path, L"*");
  struct SEntry {
    std::wstring name, full;
    bool opens = false;
  };
  std::vector<SEntry> entries;
  std::vector<std::wstring> extensions;  // of the files that open
  CImagerFileFactory* factory = imagerFileFactory();
  for (const IFileSystem::CDirectoryEntry& entry : listing.entries) {
    // Files only: probing opens each entry, and a folder or a device is no frame.
    if ((entry.attributes & IFileSystem::kDirectory) != 0 || (entry.attributes & IFileSystem::kFile) == 0) continue;
    SEntry& e = entries.emplace_back();
    e.name = entry.name;
    e.full = path::MakePath(path, entry.name, '/');
    e.opens = factory->CanOpen(fs, e.full, 0);
    if (e.opens) extensions.push_back(path::GetExtension(e.name));
  }
  // A file of a frame's extension that no format opens (a picture cut short, damaged) is
  // a frame all the same, one that fails to read: dropping it would give every later
  // frame the number of the one before. Files of other extensions (notes, settings) are
  // no frames.
  auto* native = dynamic_cast<CFileSystem*>(fs);
  std::erase_if(entries, [&](const SEntry& e) {
    if (e.opens) return false;
    // A FIFO or a device is listed as a file, and is no picture of any kind.
    if (native != nullptr && !native->WhyNotReadable(e.full).empty()) return true;
    const std::wstring extension = path::GetExtension(e.name);
    return extension.empty() || std::none_of(extensions.begin(), extensions.end(),
                                    [&](const std::wstring& x) { return ascii_case_equals(x, extension); });
  });
  if (extensions.empty()) return false;
  std::sort(entries.begin(), entries.end(), [](const SEntry& a, const SEntry& b) { return NaturalLess(a.name, b.name); });
  files_.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].opens)
      FolderLog(fmt::format("Open: Warning: \"{}\" opens in no format; it keeps its place as frame {}, which cannot "
                            "be read.",
                            toutf8(entries[i].full), i));
    files_.push_back(entries[i].full);
  }

  // The frames' size and type are those of the first frame that opens.
  std::shared_ptr<IImagerFile> first;
  IImagerFileStream* s = nullptr;
  for (size_t i = 0; i < entries.size() && s == nullptr; ++i) {
    if (!entries[i].opens) continue;
    first = factory->Open(fs, entries[i].full, 0);
    s = first != nullptr ? first->stream(0) : nullptr;
  }
  if (s == nullptr) {
    files_.clear();
    return false;
  }
  type_ = s->dataType();
  width_ = s->width();
  height_ = s->height();
  current_ = std::move(first);
  fs_ = fs;
  name_ = path;
  // A change of its settings made in place and cut short is put right before they are
  // read, and what a killed save of them left under a hidden name goes.
  if (!RecoverInPlaceUpdates(fs, {SidePath(L"folder.skvset")}, "CFolderImagerFile::Open")) {
    files_.clear();
    current_.reset();
    return false;
  }
  return true;
}

void CFolderImagerFile::Close() { current_.reset(); }

EUnit CFolderImagerFile::baseUnit() {
  IImagerFileStream* s = current_ != nullptr ? current_->stream(0) : nullptr;
  return s != nullptr ? s->baseUnit() : EUnit::Counts;
}

bool CFolderImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  if (current_ == nullptr || fs_ == nullptr) return false;
  // The kit's own workspace file first, which UpdateReduceObject writes; where there is
  // none, "folder.settings", which other programs write. The own file is looked at before
  // it is read, for the check of a later update.
  const std::wstring own = SidePath(L"folder.skvset");
  workspaceSeen_ = detail::LookAt(fs_, own, kMaxSettingsSize);
  for (const std::wstring& settings : {own, SidePath(L"folder.settings")}) {
    const detail::EWorkspaceRead read = detail::LoadWorkspaceFile(fs_, settings, records, kMaxSettingsSize);
    if (read == detail::EWorkspaceRead::TooLarge)
      FolderLog(fmt::format("{} is not read: larger than {} bytes", toutf8(settings), kMaxSettingsSize));
    if (read != detail::EWorkspaceRead::None) break;
  }
  return current_->GetReduceObjects(records);
}

bool CFolderImagerFile::CanUpdateReduceObject(SGuid typeID) { return typeID == reduce::CWorkspaceReduceObject::typeID; }

bool CFolderImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  const auto refuse = [&](const std::string& why) {
    FolderLog(fmt::format("UpdateReduceObject: Error: {}; nothing is changed in {}.", why,
                          fs_ != nullptr ? "\"" + toutf8(name_) + "\"" : std::string("a folder that is not open")));
    return false;
  };
  if (record == nullptr) return refuse("no record is given");
  if (fs_ == nullptr) return refuse("no folder is open");
  if (record->GetTypeID() != reduce::CWorkspaceReduceObject::typeID)
    return refuse(fmt::format("a folder keeps no {} record", record->GetName()));
  const auto* workspace = dynamic_cast<const reduce::CWorkspaceReduceObject*>(record.get());
  if (workspace == nullptr) return refuse("the workspace record is of another class");
  // Replaced whole: a failed write leaves the settings saved before. The text is one the
  // caller built from what it read, which cannot be merged with another's: under the
  // folder's update lock, a file another process changed since this object read it
  // refuses the update.
  const std::wstring path = SidePath(L"folder.skvset");
  if (!detail::WorkspaceFits(workspace->workspaceText, kMaxSettingsSize, path, "CFolderImagerFile::UpdateReduceObject"))
    return false;
  CUpdateLock lock;
  if (!detail::LockSideFolder(fs_, path, lock) ||
      !detail::StillAsSeen(fs_, path, workspaceSeen_, kMaxSettingsSize, "CFolderImagerFile"))
    return false;
  // A folder's files are its frames: a settings file made now takes their group and
  // mode, as the lab that keeps them has given them.
  const bool ok =
      detail::ReplaceFileBytes(fs_, path, workspace->workspaceText, files_.empty() ? std::wstring() : files_.front());
  workspaceSeen_ = detail::LookAt(fs_, path, kMaxSettingsSize);
  if (ok) return true;
  FolderLog(fmt::format("Error: the workspace cannot be written to {}", toutf8(path)));
  return false;
}

bool CFolderImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  return GetFrame(TypedImageView(), frame, preset, records);
}

bool CFolderImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                 reduce::CReduceObjectArray& records) {
  if (frame >= files_.size() || fs_ == nullptr) return false;
  // The registry says why a file does not open.
  std::shared_ptr<IImagerFile> next = imagerFileFactory()->Open(fs_, files_[frame], 0);
  if (next == nullptr) return false;
  next->setStreamOffset(streamOffset_);
  IImagerFileStream* s = next->stream(0);
  if (s == nullptr) {
    FolderLog(fmt::format("GetFrame: Error: frame {}, \"{}\", holds no picture.", frame, toutf8(files_[frame])));
    return false;
  }
  if (s->dataType() != type_ || s->width() != width_ || s->height() != height_) {
    const std::string what = s->width() != width_ || s->height() != height_
                                 ? fmt::format("is {} x {} pixels, and the recording's frames are {} x {}", s->width(),
                                               s->height(), width_, height_)
                                 : std::string("holds pixels of another type than the recording's frames");
    FolderLog(fmt::format("GetFrame: Error: frame {}, \"{}\", {}; it is not read.", frame, toutf8(files_[frame]), what));
    return false;
  }
  current_ = std::move(next);
  const bool ok = image.width != 0 && image.height != 0 && image.planes != 0
                      ? s->GetFrame(image, 0, preset, records)
                      : s->GetReduceObjectsForFrame(0, preset, records);
  if (!ok) {
    FolderLog(fmt::format("GetFrame: Error: frame {}, \"{}\", cannot be read.", frame, toutf8(files_[frame])));
    return false;
  }
  if (const auto info = records.GetFrameInfoForStream(streamOffset_, preset, false)) info->frame = frame;
  return true;
}

}  // namespace tqa::file
