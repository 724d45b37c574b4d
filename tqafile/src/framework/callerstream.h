#pragma once
// A stand-in for a stream the caller keeps: every transfer goes to the caller's stream,
// while closing or deleting the stand-in leaves that stream open and alive. Formats that
// take ownership of the IFile they write into get the stand-in, so that no failure path of
// theirs can delete what is not theirs.

#include <cstdint>

#include "tqa/ifile.h"

namespace tqa::file::detail {

class CCallerStream final : public IFile {
 public:
  explicit CCallerStream(IFile* stream) : stream_(stream) { swapBytes = stream->swapBytes; }
  uint32_t Write(const void* data, uint32_t count) override { return stream_->Write(data, count); }
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override { return stream_->Read(data, count); }
  int64_t GetSize() override { return stream_->GetSize(); }
  int64_t GetPosition() override { return stream_->GetPosition(); }
  int64_t Seek(int64_t offset, uint32_t origin) override { return stream_->Seek(offset, origin); }
  bool SetSize(int64_t size) override { return stream_->SetSize(size); }
  void Flush() override { stream_->Flush(); }
  bool Sync() override { return stream_->Sync(); }
  // The caller's stream stays open.
  void Close() override {}
  bool canRead() override { return stream_->canRead(); }
  bool canWrite() override { return stream_->canWrite(); }

 private:
  IFile* stream_;
};

}  // namespace tqa::file::detail
