#pragma once
// An IFile over a byte buffer in memory, growable up to 1 GiB, or a view onto memory
// attached from elsewhere.

#include <cstdint>
#include <memory>

#include "tqa/ifile.h"

namespace tqa {

class TQA_API CMemFile : public IFile {
 public:
  static constexpr uint64_t kMaxSize = 0x40000000;

  CMemFile() = default;
  CMemFile(const CMemFile& other);
  CMemFile(CMemFile&& other) noexcept;
  CMemFile& operator=(const CMemFile& other);
  CMemFile& operator=(CMemFile&& other) noexcept;
  ~CMemFile() override;

  static std::unique_ptr<CMemFile> Create();

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override { return static_cast<int64_t>(length_); }
  int64_t GetPosition() override { return position_; }
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t size) override;
  void Flush() override {}
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return owned_; }

  // Takes data as the buffer (length and capacity size). Without ownership the memory
  // is read in place and never freed; growing then copies it into a buffer of our own.
  // With ownership it must come from new uint8_t[].
  void Attach(uint8_t* data, uint64_t size, bool owned);
  uint8_t* Detach();
  void Destroy();
  void Reset();
  void clear() { length_ = 0; }
  void SetGrow(bool grow) { grow_ = grow; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return length_; }

 private:
  void Release();

  int64_t position_ = 0;
  bool grow_ = true;
  bool owned_ = true;
  uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
  uint64_t capacity_ = 0;
};

}  // namespace tqa
