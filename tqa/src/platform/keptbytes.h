#pragma once
// The bytes kept for a change's check: what a file with a hidden name beside its target
// should hold, as written through its handle, so that NativeFile::KeptWhole (defined in
// keptbytes.cpp) can compare the file system's copy with it, and so that such a file is
// read from what was written, never from what the file system hands back. Up to
// NativeFile::kKeptInMemory bytes are held in memory; past that they spill to a nameless
// scratch file of the temporary folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tqa::platform {

class NativeFile;

class KeptBytes {
 public:
  KeptBytes();
  ~KeptBytes();
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;

  // Keeping starts empty; Stop drops what was kept.
  void Start();
  void Stop();
  // Whether what is written is being kept (false once it could not be).
  bool keeping() const { return keeping_; }
  // The length the kept file has.
  int64_t size() const { return size_; }
  // The n bytes written at at; a gap reads back as zeros.
  void Keep(int64_t at, const unsigned char* data, size_t n);
  // The file's length set to size.
  void KeepSize(int64_t size);
  // The n kept bytes at at; false where the kept file does not hold them all.
  bool Read(int64_t at, void* out, size_t n) const;

 private:
  bool Spill();
  void Lose();

  std::string bytes_;
  std::unique_ptr<NativeFile> spill_;
  int64_t size_ = 0;
  bool keeping_ = false;
  bool lost_ = false;  // once what was written could not be kept
};

}  // namespace tqa::platform
