// The QMS format's file and stream objects: construction, moving, closing and the
// accessors. Opening, reading and writing live beside this file.

#include <fmt/format.h>

#include <atomic>

#include "formats/qms/qmslayout.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/filter.h"
#include "tqareduce/reduceobject.h"
#include "tqareduce/userframeheaderfilter.h"
#include "tqareduce/variableuserframeheaderfilter.h"

namespace tqa::file {

namespace {
// Meant to be set before files are opened; atomic so that a late change is no data race.
std::atomic<bool> qmsEnabled{true};
}  // namespace

// ---- stream ----

CQMSImagerFileStream::CQMSImagerFileStream(CQMSImagerFile* owner_, uint16_t number)
    : owner(owner_), streamNumber_(number) {}

// Member by member: owned buffers, filters, the index file and the cache slots change
// hands and leave the source empty; plain values are copied. The owner stays.
CQMSImagerFileStream::CQMSImagerFileStream(CQMSImagerFileStream&& other) noexcept = default;
CQMSImagerFileStream& CQMSImagerFileStream::operator=(CQMSImagerFileStream&& other) noexcept = default;

// The fields are declared so that their reverse order is the release order the format
// keeps: the stream header, the cache slots, the index file, the block buffers and
// filters, the packet and frame buffers, the user-header filters, the frame filter.
// Nothing is written: finishing a stream being written is the file object's job.
CQMSImagerFileStream::~CQMSImagerFileStream() = default;

// ---- file ----

CQMSImagerFile::CQMSImagerFile() = default;

CQMSImagerFile::~CQMSImagerFile() { Close(); }

bool CQMSImagerFile::enabled() { return qmsEnabled.load(std::memory_order_relaxed); }
void CQMSImagerFile::setEnabled(bool on) { qmsEnabled.store(on, std::memory_order_relaxed); }

std::wstring CQMSImagerFile::GetFilename(int) { return filename; }

void CQMSImagerFile::setStreamOffset(uint16_t offset) {
  if (offset == streamOffset_) return;
  const auto change = static_cast<uint16_t>(offset - streamOffset_);
  for (const auto& record : reduceObjects_)
    if (record) record->stream = static_cast<uint16_t>(record->stream + change);
  streamOffset_ = offset;
}

IImagerFileStream* CQMSImagerFile::stream(uint16_t index) {
  return index < streams.size() ? &streams[index] : nullptr;
}

void CQMSImagerFile::Close() {
  const bool created = writing;
  // A file that cannot be finished says so in the log; ReleaseFile reports it.
  FinishFile();
  streams.clear();
  reduceObjects_.Reset();
  if (file_) {
    file_.reset();
    // The native move never replaces a file: when the new name is taken the file keeps
    // its old one.
    if (created && renamePending && !tqa::fileSystem()->Move(filename, newFilename))
      LogError("Close", fmt::format("the recording cannot be renamed to \"{}\", it keeps the name", toutf8(newFilename)));
  }
  filename.clear();
  fileSystem_ = nullptr;
  writing = false;
  writeFailed = false;
  renamePending = false;
  newFilename.clear();
  userHeaders = false;
}

bool CQMSImagerFile::Finish() { return FinishFile(); }

std::unique_ptr<IFile> CQMSImagerFile::ReleaseFile() {
  // Only a finished file is handed out: one that cannot be finished is closed, and the
  // empty result says so.
  const bool finished = FinishFile();
  std::unique_ptr<IFile> released = std::move(file_);
  Close();
  if (!finished) released.reset();
  return released;
}

}  // namespace tqa::file
