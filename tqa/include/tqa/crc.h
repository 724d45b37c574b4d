#pragma once
// CRC-16/XMODEM and the common reflected CRC-32, over blocks, pieces and streams, and
// two write-only sinks that checksum whatever is written to them.
//
// The CRC-32 table is process-wide and starts as the table of 0x04C11DB7. Rebuilding it
// for another polynomial publishes a new table: a checksum call that is already running
// finishes with the table it began with, so a rebuild never corrupts it.

#include <cstdint>
#include <string>

#include "tqa/export.h"
#include "tqa/ifile.h"

namespace tqa {

class IFileSystem;

TQA_API uint16_t InitCRC16();
TQA_API uint16_t CalcMultBlockCRC16(const uint8_t* data, uint32_t length, uint16_t crc);
TQA_API uint16_t FiniCRC16(uint16_t crc);
TQA_API uint16_t CalcBlockCRC16(const uint8_t* data, uint32_t length);
// From the file's position to its end in 512 KiB chunks; always true.
TQA_API bool CalcCRC16(uint16_t& crc, IFile* file);
// The file at path opened for reading; false (crc 0) when it cannot be opened.
TQA_API bool CalcCRC16(uint16_t& crc, IFileSystem* fileSystem, std::wstring path);

TQA_API uint32_t InitCRC32();
TQA_API uint32_t CalcMultBlockCRC32(const uint8_t* data, uint32_t length, uint32_t reg);
TQA_API uint32_t FiniCRC32(uint32_t reg);
TQA_API uint32_t CalcBlockCRC32(const uint8_t* data, uint32_t length);
// Rebuilds the shared table for a reflected CRC of polynomial (nothing when it is the
// current one).
TQA_API void InitCRC32Table(uint32_t polynomial);
// Restores the standard table, then checksums from the file's position to its end.
TQA_API bool CalcCRC32(uint32_t& crc, IFile* file);
TQA_API bool CalcCRC32(uint32_t& crc, IFileSystem* fileSystem, std::wstring path);

// What the two sinks share: a write-only stream whose size and position are the number
// of bytes written.
class TQA_API CCalcCRCFileBase : public IFile {
 public:
  int64_t GetSize() override { return count_; }
  int64_t GetPosition() override { return count_; }
  void Flush() override {}
  void Close() override {}
  // A checksum sink takes bytes and gives none back.
  bool canRead() override { return false; }
  bool canWrite() override { return true; }

 protected:
  int64_t count_ = 0;
};

// Copies carry on from the same state.
class TQA_API CCalcCRC16File : public CCalcCRCFileBase {
 public:
  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t size) override;

  uint16_t GetCRC() const { return crc_; }
  void Reset();

 private:
  uint16_t crc_ = 0;
};

class TQA_API CCalcCRC32File : public CCalcCRCFileBase {
 public:
  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t size) override;

  uint32_t GetCRC() const { return ~register_; }
  void Reset();

 private:
  uint32_t register_ = 0xFFFFFFFFu;
};

}  // namespace tqa
