// The format "ZRK", reading side: probes, both Opens, the frame-header cache, the preset
// map and the frames.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "formats/zrk/zrkparts.h"
#include "framework/frameio.h"
#include "framework/replacefile.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/numcast.h"
#include "tqa/fileupdate.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/zrkfile.h"

namespace tqa::file {

namespace zrk {

bool IsSignature(const uint8_t* first5) {
  static constexpr const char* kSignatures[] = {"ZRK", "ZRL", "QOR"};
  if (first5[3] != 0 || first5[4] != 0) return false;
  return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                     [first5](const char* s) { return std::memcmp(first5, s, 3) == 0; });
}

uint32_t VersionValue(const SZRKFileHeader& header) {
  uint32_t value = 0;
  for (char c : header.version) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

bool MatchesSet(const std::wstring& path) { return path::WildcardMatch(kSetPattern, path); }

std::wstring MemberName(const std::wstring& path, uint32_t member) {
  // The pattern guarantees the five characters "N.zrk"; the extension's case is the caller's.
  return path.substr(0, path.size() - 5) + std::to_wstring(member + 1) + path.substr(path.size() - 4);
}

std::wstring ReaderIncPath(const std::wstring& path) {
  if (MatchesSet(path)) return path.substr(0, path.size() - 6) + L".inc";
  return path::ChangeExtension(path, L".inc");
}

void LogError(const char* method, const std::string& what, const std::wstring& file) {
  logger()->WriteLine(fmt::format("CZRKImagerFile::{}: Error: {} \"{}\".", method, what, toutf8(file)));
}

}  // namespace zrk

namespace {

std::atomic<bool> zrkEnabled{true};

// What the open needs of a file before it reads the header: the signature and the
// header's probed part whole (a file cut inside it is refused by both).
bool ProbeStream(IFile* file) {
  SZRKFileHeader h;
  std::memset(&h, 0, sizeof h);
  return file != nullptr && file->Read(&h, SZRKFileHeader::kProbeSize) == SZRKFileHeader::kProbeSize &&
         zrk::IsSignature(reinterpret_cast<const uint8_t*>(&h));
}

// Frames a file of size bytes holds whole, header and pixels: the header's count is
// trusted no further, so that a forged count cannot make a walk of billions of steps, and
// a frame cut off by the end of the file (a writer stopped inside it) is not offered.
uint32_t WholeFrames(const SZRKFileHeader& h, int64_t size) {
  if (size <= 0 || static_cast<uint64_t>(size) <= h.headerSize) return 0;
  const uint64_t frameBytes = uint64_t{h.frameWords} * 2;
  const uint64_t room = static_cast<uint64_t>(size) - h.headerSize;
  const uint64_t whole = frameBytes == 0 ? 1 : room / frameBytes;
  return static_cast<uint32_t>(std::min<uint64_t>(h.numFrames, whole));
}

// Forms the member names and marks of a path as Open and GetFileSet do.
uint32_t MarkMembers(IFileSystem* fs, const std::wstring& path, uint32_t flags, std::wstring (&names)[4]) {
  uint32_t marks = 0;
  if ((flags & kFlagWholeFileSet) != 0 && zrk::MatchesSet(path)) {
    for (uint32_t k = 0; k < 4; ++k) {
      names[k] = zrk::MemberName(path, k);
      if (fs != nullptr && fs->FileExists(names[k])) marks |= 1u << k;
    }
    return marks | 0x10;  // a set
  }
  names[0] = path;
  return 1;
}

}  // namespace

CZRKImagerFile::CZRKImagerFile() = default;

CZRKImagerFile::~CZRKImagerFile() { Close(); }

bool CZRKImagerFile::Register() {
  return imagerFileFactory()->Register("ZRK", &CImagerFileFactory::CreateInstance<CZRKImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CZRKImagerFile>, &CanOpen, &CanOpenFile,
                                       &CanCreate, &GetDefaultExtension, &GetFileSet);
}

bool CZRKImagerFile::enabled() { return zrkEnabled.load(std::memory_order_relaxed); }
void CZRKImagerFile::setEnabled(bool enabled) { zrkEnabled.store(enabled, std::memory_order_relaxed); }

bool CZRKImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t) {
  if (!enabled() || fs == nullptr) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  const bool ok = ProbeStream(file.get());
  if (file != nullptr) file->Close();
  return ok;
}

bool CZRKImagerFile::CanOpenFile(IFile* file, uint32_t) {
  if (!enabled() || file == nullptr) return false;
  const int64_t start = file->GetPosition();
  const bool ok = ProbeStream(file);
  file->Seek(start, IFile::kBegin);
  return ok;
}

bool CZRKImagerFile::GetFileSet(std::vector<std::wstring>& names, IFileSystem* fs, const std::wstring& path,
                                uint32_t flags) {
  names.clear();
  if (!enabled()) return false;
  std::wstring members[4];
  const uint32_t marks = MarkMembers(fs, path, flags, members);
  bool result = false;
  for (uint32_t k = 0; k < 4; ++k) {
    if ((marks & (1u << k)) == 0) continue;
    result = CanOpen(fs, members[k], 0);
    if (result) names.push_back(members[k]);
  }
  const std::wstring inc = zrk::ReaderIncPath(path);
  if (fs != nullptr && fs->FileExists(inc)) names.push_back(inc);
  return result;
}

std::wstring CZRKImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t) { return L".zrk"; }

std::wstring CZRKImagerFile::GetFilename(int index) {
  if (index >= 0 && index < static_cast<int>(kMembers)) return memberNames_[static_cast<size_t>(index)];
  return path_;
}

bool CZRKImagerFile::ReadMainHeader(uint32_t k, bool singleFile) {
  IFile& f = *files_[k];
  SZRKFileHeader& h = fileHeaders_[k];
  std::memset(&h, 0, sizeof h);
  const uint32_t probed = f.Seek(0, IFile::kBegin) == 0 ? f.Read(&h, SZRKFileHeader::kProbeSize) : 0;
  if (probed < 5 || !zrk::IsSignature(reinterpret_cast<const uint8_t*>(&h))) return false;
  // The signature is there and the header is not: a file cut short inside its header.
  if (probed != SZRKFileHeader::kProbeSize) {
    zrk::LogError("Open", fmt::format("the header is cut off after {} bytes in", probed), memberNames_[k]);
    return false;
  }
  const uint32_t headerSize = h.headerSize;
  const uint32_t want = std::min(headerSize, SZRKFileHeader::kSize);
  std::memset(&h, 0, sizeof h);
  if (f.Seek(0, IFile::kBegin) != 0 || f.Read(&h, want) < SZRKFileHeader::kProbeSize) return false;
  const uint64_t pixels = uint64_t{h.width} * h.height;
  if (h.pixelsPerFrame != pixels) {
    const uint64_t words = h.imageHeaderSize / 2 + pixels;
    // A frame of more than 2^32 words cannot be located through the 32-bit field.
    if (words > UINT32_MAX) return false;
    h.pixelsPerFrame = static_cast<uint32_t>(pixels);
    h.frameWords = static_cast<uint32_t>(words);
  }
  if (h.significantBits == 0) h.significantBits = SZRKFileHeader::kDefaultSignificantBits;
  frameCounts_[k] = WholeFrames(h, f.GetSize());
  // The header is packed: its count is copied out before it is formatted.
  if (const uint32_t claimed = h.numFrames; frameCounts_[k] < claimed) {
    zrk::LogError("Open",
                  fmt::format("the header gives {} frames, the file of {} bytes holds {} whole; those cut off are "
                              "not offered in",
                              claimed, f.GetSize(), frameCounts_[k]),
                  memberNames_[k]);
  }
  if (singleFile && zrk::VersionValue(h) >= 6) {
    paged_ = true;
    pageCount_ = static_cast<uint8_t>(h.numPages & 0xFF);
    multiPreset_ = pageCount_ > 1;
    if (pageCount_ >= 2 && pageCount_ <= kPresets && h.pageHeaderSize == SZRKPageHeader::kSize &&
        h.headerSize != SZRKFileHeader::kSize) {
      SZRKPageHeader& first = pages_[0];
      std::memset(&first, 0, sizeof first);
      std::memcpy(first.filterName, h.filterName, sizeof first.filterName);
      std::memcpy(first.secondName, h.secondName, sizeof first.secondName);
      first.integrationTime = h.integrationTime;
      first.calibration = h.calibration;
      first.StreamP2 = h.StreamP2;
      f.Seek(want, IFile::kBegin);
      for (uint32_t p = 1; p < pageCount_; ++p) {
        // A record cut short by the end of the file keeps zeros where bytes are missing.
        std::memset(&pages_[p], 0, sizeof pages_[p]);
        (void)f.Read(&pages_[p], SZRKPageHeader::kSize);
      }
      hasPages_ = true;
    }
  } else if (singleFile) {
    paged_ = false;
  }
  return true;
}

bool CZRKImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t) {
  Close();
  if (file == nullptr) return false;
  files_[0] = std::move(file);
  paged_ = true;
  if (!ReadMainHeader(0, true)) {
    file = std::move(files_[0]);
    Close();
    return false;
  }
  width_ = fileHeaders_[0].width;
  height_ = fileHeaders_[0].height;
  totalFrames_ = frameCounts_[0];
  return true;
}

bool CZRKImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  Close();
  if (!enabled() || fs == nullptr) return false;
  std::wstring names[4];
  const uint32_t marks = MarkMembers(fs, path, flags, names);
  const bool set = (marks & 0x10) != 0;
  multiPreset_ = set;
  paged_ = !set;
  incPath_ = zrk::ReaderIncPath(detail::RealDataPath(fs, path));
  path_ = path;
  fs_ = fs;
  bool first = true;
  for (uint32_t k = 0; k < kMembers; ++k) {
    memberNames_[k] = names[k];
    frameCounts_[k] = 0;
    if ((marks & (1u << k)) == 0) continue;
    if (ascii_case_equals(path, names[k])) initialPreset_ = k;
    files_[k] = fs->OpenFile(names[k], EOpenMode::OpenExisting | EOpenMode::Read);
    if (files_[k] == nullptr || !ReadMainHeader(k, !set)) {
      Close();
      return false;
    }
    const SZRKFileHeader& h = fileHeaders_[k];
    if (first) {
      width_ = h.width;
      height_ = h.height;
      first = false;
    } else if (h.width != width_ || h.height != height_) {
      Close();
      return false;
    }
    totalFrames_ += frameCounts_[k];
  }
  // Members the set names but the folder lacks have no name to report.
  if (set) {
    for (uint32_t k = 0; k < kMembers; ++k) {
      if ((marks & (1u << k)) == 0) memberNames_[k].clear();
    }
  }
  // A change of its side files made in place (by a member of the group, who cannot give a
  // working copy their owner) and cut short is put right before they are read, which is
  // only after the open; and what a killed save of them left under hidden names goes.
  if (!RecoverInPlaceUpdates(fs, {incPath_, path::ChangeExtension(incPath_, L".skvset")}, "CZRKImagerFile::Open")) {
    Close();
    return false;
  }
  return true;
}

void CZRKImagerFile::ResetReading() {
  path_.clear();
  multiPreset_ = false;
  initialPreset_ = 0;
  width_ = 0;
  height_ = 0;
  totalFrames_ = 0;
  presetMap_.Clear();
  frameCounts_.fill(0);
  for (uint32_t k = 0; k < kMembers; ++k) {
    memberNames_[k].clear();
    std::memset(&fileHeaders_[k], 0, sizeof fileHeaders_[k]);
    std::memset(&imageHeaders_[k], 0, sizeof imageHeaders_[k]);
    renamePending_[k] = false;
    newNames_[k].clear();
    if (files_[k] != nullptr) files_[k]->Close();
    files_[k].reset();
    cachedFrame_[k] = kNoFrame;
    nextFrame_[k] = 0;
  }
  fs_ = nullptr;
  incPath_.clear();
  incRenamePending_ = false;
  newIncPath_.clear();
  paged_ = false;
  pageCount_ = 0;
  std::memset(pages_.data(), 0, sizeof pages_);
  hasPages_ = false;
}

bool CZRKImagerFile::LoadFrameHeader(uint32_t k, uint32_t f) {
  if (k >= kMembers || files_[k] == nullptr || f >= frameCounts_[k]) return false;
  if (cachedFrame_[k] == f) return true;
  SZRKImageHeader& cache = imageHeaders_[k];
  const SZRKFileHeader& h = fileHeaders_[k];
  std::memset(&cache, 0, sizeof cache);
  cachedFrame_[k] = kNoFrame;
  const uint64_t position = zrk::FramePosition(h, f);
  if (files_[k]->Seek(static_cast<int64_t>(position), IFile::kBegin) != static_cast<int64_t>(position)) return false;
  // A header cut short by the end of the file reads as zeros past it.
  const uint32_t imageHeaderSize = h.imageHeaderSize;
  (void)files_[k]->Read(&cache, std::min(imageHeaderSize, SZRKImageHeader::kSize));
  cachedFrame_[k] = f;
  return true;
}

int CZRKImagerFile::SoleMember() const {
  int sole = -1;
  for (uint32_t k = 0; k < kMembers; ++k) {
    if (frameCounts_[k] == 0) continue;
    if (sole >= 0) return -2;
    sole = static_cast<int>(k);
  }
  return sole;
}

bool CZRKImagerFile::UpdatePresetMap(uint32_t frame) {
  // Frames beyond the reachable ones never enter the map.
  if (frame >= totalFrames_) return false;
  // A paged file's frame carries its own page, and the frames of one member file are
  // that file's in order: both are placed by arithmetic, without a map.
  if (paged_) return LoadFrameHeader(0, frame);
  if (SoleMember() >= 0) return true;
  if (presetMap_.GetCount() > frame) return true;
  for (uint32_t n = presetMap_.GetCount(); n <= frame; ++n) {
    uint32_t best = kMembers;
    uint64_t bestCounter = 0;
    for (uint32_t k = 0; k < kMembers; ++k) {
      if (frameCounts_[k] == 0 || !LoadFrameHeader(k, nextFrame_[k])) continue;
      const uint64_t counter = imageHeaders_[k].frameCounter;
      if (best == kMembers || counter < bestCounter) {
        best = k;
        bestCounter = counter;
      }
    }
    if (best == kMembers) return false;
    presetMap_.Append() = SPresetInfo{static_cast<uint8_t>(best), nextFrame_[best]++};
  }
  return true;
}

int CZRKImagerFile::GetPreset(uint32_t frame) {
  if (!UpdatePresetMap(frame)) return -1;
  if (paged_) {
    const uint8_t page = imageHeaders_[0].pageNumber;
    return page == 0 ? 0 : page - 1;
  }
  const int sole = SoleMember();
  return sole >= 0 ? sole : presetMap_[frame].preset;
}

uint32_t CZRKImagerFile::GetPresetFrame(uint32_t frame) {
  if (!UpdatePresetMap(frame)) return kNoFrame;
  return paged_ || SoleMember() >= 0 ? frame : presetMap_[frame].frame;
}

uint32_t CZRKImagerFile::GetFirstPresetFrame(uint8_t preset) {
  for (uint32_t f = 0; f < numFrames(); ++f) {
    const int g = GetPreset(f);
    if (g < 0) return kNoFrame;
    if (g == preset) return f;
  }
  return kNoFrame;
}

bool CZRKImagerFile::GetAvailablePresets(Span<bool> presets) {
  const size_t limit = paged_ ? kPresets : kMembers;
  bool any = false;
  for (size_t k = 0; k < presets.size(); ++k) {
    bool available = false;
    if (k < limit) available = paged_ ? k < pageCount_ : files_[k] != nullptr;
    presets[k] = available;
    any = any || available;
  }
  return any;
}

bool CZRKImagerFile::Locate(uint32_t frame, int& preset, uint32_t& member, uint32_t& index) {
  preset = GetPreset(frame);
  if (preset < 0 || preset >= static_cast<int>(kPresets)) return false;
  if (paged_) {
    member = 0;
    index = frame;
    return frame < totalFrames_;
  }
  member = static_cast<uint32_t>(preset);
  index = GetPresetFrame(frame);
  return member < kMembers && index < frameCounts_[member];
}

bool CZRKImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) {
  if (image.type != EDataType::UInt16 || image.width != width_ || image.height != height_ ||
      !detail::IsContiguous(image)) {
    return false;
  }
  uint32_t member = 0;
  uint32_t index = 0;
  if (!FillFrameRecords(frame, false, preset, records, member, index)) return false;
  const SZRKFileHeader& h = fileHeaders_[member];
  IFile& f = *files_[member];
  const uint64_t position = zrk::FramePosition(h, index) + h.imageHeaderSize;
  const uint64_t bytes = uint64_t{h.pixelsPerFrame} * 2;
  // A frame cut short by the end of the file is no frame: nothing stale is delivered.
  if (f.Seek(static_cast<int64_t>(position), IFile::kBegin) != static_cast<int64_t>(position) ||
      !detail::ReadFully(f, image.data, bytes)) {
    zrk::LogError("GetFrame", fmt::format("frame {} ({} bytes from byte {}) cannot be read whole from", frame, bytes,
                                          position),
                  memberNames_[member]);
    return false;
  }
  if (paged_) {
    // The caller's view may start at any address.
    auto* p = static_cast<uint8_t*>(image.data);
    for (uint64_t i = 0, n = h.pixelsPerFrame; i < n; ++i, p += 2)
      num::store<uint16_t>(p, static_cast<uint16_t>(num::load<uint16_t>(p) & zrk::kFramePixelMaskPaged));
  }
  return true;
}

}  // namespace tqa::file
