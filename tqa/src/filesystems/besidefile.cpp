// New native files beside their targets.

#include "filesystems/besidefile.h"

#include "platform/dirs.h"

namespace tqa::filesystems {
namespace {

constexpr int kLockTimeoutMs = 10000;

}  // namespace

CBesideFile::~CBesideFile() { Close(); }

bool CBesideFile::Open(const std::string& target, const std::string& belongsTo) {
  Close();
  uint32_t permissions = 0;
  platform::FileStatus of;
  const bool existing = platform::FilePermissions(target, permissions);
  const bool taking = !existing && !belongsTo.empty() && platform::StatusOf(belongsTo, true, of) &&
                      of.kind == platform::FileStatus::EKind::Regular;
  if (!existing) permissions = platform::NewFilePermissions() & (taking ? of.permissions : 07777);
  if (!file_.OpenAnonymousBeside(target, permissions)) return false;
  // Before it has a name: the file's group decides who may change it from its first
  // moment. The superuser gives the owner as well, anyone else the group where it is one
  // of theirs; the folder's setgid bit may have given it already.
  if (taking) {
    const uint32_t bits = of.permissions & 0777;
    platform::FileStatus made;
    if (!file_.SetOwner(of.owner, of.group, bits) && file_.Status(made)) file_.SetOwner(made.owner, of.group, bits);
  }
  target_ = target;
  return true;
}

bool CBesideFile::Replace() {
  if (!file_.valid()) return false;
  // Where nothing has the name yet, the file is linked there in one step, so that even a
  // kill leaves no hidden name behind; should another file take the name meanwhile, it
  // stands and the answer is false.
  if (!platform::Exists(target_)) return file_.LinkNew(target_);
  // Under the target's update lock, so that no update of it is under way meanwhile and
  // a copy a killed process left under its hidden name can be removed.
  platform::UpdateLock lock;
  if (!lock.Acquire(target_, kLockTimeoutMs)) return false;
  platform::RemoveStaleCopies(target_);
  return file_.LinkOver(target_);
}

bool NameLeadsTo(const std::string& name, const platform::NativeFile& file) {
  platform::FileStatus now;
  return file.valid() && file.inode() != 0 && platform::StatusOf(name, false, now) && now.inode == file.inode() &&
         now.device == file.device();
}

const char* ReplaceFailure(bool placed) {
  return placed ? "the change is made, but the folder cannot be synced after it (a crash may yet undo it), for"
                : "cannot put the changed file in place of";
}

bool CBesideFile::Create() { return file_.valid() && file_.LinkNew(target_); }

uint32_t CBesideFile::Write(const void* data, uint32_t count) { return file_.Write(data, count); }

uint32_t CBesideFile::Read(void* data, uint32_t count) { return file_.Read(data, count); }

int64_t CBesideFile::GetSize() { return file_.Size(); }

int64_t CBesideFile::GetPosition() { return file_.Seek(0, kCurrent); }

int64_t CBesideFile::Seek(int64_t offset, uint32_t origin) {
  if (origin != kBegin && origin != kCurrent && origin != kEnd) return 0;
  return file_.Seek(offset, origin);
}

bool CBesideFile::SetSize(int64_t size) {
  const int64_t position = GetPosition();
  const bool ok = file_.Truncate(size);
  if (position >= 0) Seek(position, kBegin);
  return ok;
}

void CBesideFile::Flush() { file_.Sync(); }

bool CBesideFile::Sync() { return file_.Sync(); }

void CBesideFile::Close() { file_.Close(); }

}  // namespace tqa::filesystems
