#pragma once
// The working copy of a file update, written once: until its end it is the file's bytes
// with the change laid over them in memory (the ranges written, the gaps opened and
// closed, the length set), so that a change that inserts bytes near the start moves
// nothing; at the end every byte of the copy is written into the copy's file in one pass
// in order, the inserted bytes in their place. A change that outgrows what it may keep in
// memory is written out then and goes on in the copy's file.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "files/splicing.h"
#include "tqa/ifile.h"

namespace tqa {
namespace platform {
class NativeFile;
}

namespace detail {

class CSplicedCopy final : public IFile, public ISplicing {
 public:
  // The bytes a change may keep in memory, and the ranges it may split the copy into,
  // before it is written out.
  static constexpr uint64_t kKeptBytes = uint64_t{16} << 20;
  static constexpr size_t kMostPieces = 4096;

  // source: the file as it is, read where the change has not written; out: the copy's
  // file, empty, written at the end.
  CSplicedCopy(std::unique_ptr<platform::NativeFile> source, IFile& out);
  ~CSplicedCopy() override;

  bool valid() const { return size_ >= 0; }
  // Every byte of the copy into the copy's file from its start, in order, and its length
  // set; afterwards the copy is that file. False when a transfer falls short.
  bool WriteOut();

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t size) override;
  void Flush() override {}
  bool Sync() override;
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return true; }

  // Whether the copy from at to its end is the source from `from` to its end, bytes the
  // change has neither written nor moved apart (false once written out).
  bool KeepsSource(int64_t at, int64_t from) const;

  bool InsertGap(int64_t position, uint64_t count) override;
  bool RemoveRange(int64_t position, uint64_t count) override;

 private:
  // A range of the copy: bytes of the source from `from`, bytes of its own, or zeros.
  struct SPiece {
    int64_t length = 0;
    int64_t from = -1;  // >= 0: the source's offset
    std::string bytes;  // its own, where it holds any
    bool zeros = false;
  };
  // A piece starts at at (split there where one runs across it); the end of the pieces
  // where at is the copy's length.
  std::map<int64_t, SPiece>::iterator SplitAt(int64_t at);
  // The pieces from `from` on moved by shift.
  void Shift(std::map<int64_t, SPiece>::iterator from, int64_t shift);
  void Erase(std::map<int64_t, SPiece>::iterator from, std::map<int64_t, SPiece>::iterator to);
  bool ReadSource(int64_t at, uint8_t* out, uint32_t n);
  bool TooLarge() const { return kept_ > kKeptBytes || pieces_.size() > kMostPieces; }

  std::unique_ptr<platform::NativeFile> source_;
  IFile& out_;
  bool writtenOut_ = false;
  std::map<int64_t, SPiece> pieces_;  // by where they start in the copy
  int64_t size_ = -1;
  int64_t pos_ = 0;
  uint64_t kept_ = 0;  // bytes of the pieces' own
  // The source read ahead in blocks, so that a walk over the file's headers reads it
  // forward in large transfers.
  std::string block_;
  int64_t blockAt_ = -1;
};

}  // namespace detail
}  // namespace tqa
