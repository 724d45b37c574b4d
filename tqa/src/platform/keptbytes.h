#pragma once
// The bytes kept for a change's check: what a file with a hidden name beside its target
// should hold, as written through its handle, so that NativeFile::KeptWhole (defined in
// keptbytes.cpp) can compare the file system's copy with it, and so that such a file is
// read from what was written, never from what the file system hands back unchecked. The
// file is kept in blocks of kBlock bytes: up to NativeFile::kKeptInMemory of them are held
// in memory; past that the lowest are kept by their CRC-32 alone, and a read of one (or a
// write into part of it) takes it from the file system and proves it by its CRC first.
// Nothing goes to a scratch file: the working copy is the only file the change writes.
//
// A block kept by its CRC-32 catches any wrong byte in it: the CRC-32 polynomial, of degree
// 32, detects every error confined to 32 consecutive bits, and every error of one or two
// bits anywhere in a block of this size; any other error escapes it with odds of 2^-32.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tqa::platform {

class NativeFile;

class KeptBytes {
 public:
  static constexpr int64_t kBlock = int64_t{64} << 10;

  explicit KeptBytes(NativeFile& owner) : owner_(owner) {}
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;

  // The bytes held in memory at most, NativeFile::kKeptInMemory unless a test sets fewer;
  // gives the former figure.
  static int64_t SetHeldAtMost(int64_t bytes);

  // Keeping starts empty; Stop drops what was kept.
  void Start();
  void Stop();
  // Whether what is written is being kept (false once it could not be).
  bool keeping() const { return keeping_; }
  // Whether every block is held in memory (none kept by its CRC alone): what was written
  // can then be written again.
  bool held() const { return checked_ == 0; }
  // The length the kept file has.
  int64_t size() const { return size_; }
  // The n bytes written at at; a gap reads back as zeros.
  void Keep(int64_t at, const unsigned char* data, size_t n);
  // The file's length set to size.
  void KeepSize(int64_t size);
  // The n kept bytes at at; false where the kept file does not hold them all, or a block
  // kept by its CRC is not what the file system gives back.
  bool Read(int64_t at, void* out, size_t n);
  // Whether the block b, whose n bytes up to the kept length (kBlock, or fewer in the
  // last) are data, is what was written there: byte for byte where it is held, by its CRC
  // where it is kept so.
  bool Matches(int64_t b, const unsigned char* data, size_t n) const;
  // The block that holds the byte at at.
  static int64_t BlockOf(int64_t at) { return at / kBlock; }

 private:
  struct SBlock {
    std::string bytes;  // kBlock bytes while held, zeros past the kept length; empty once checked
    uint32_t crc = 0;   // of the kBlock bytes, once checked
  };
  // The block b held in memory, taken back from the file system where it is checked;
  // null where that fails.
  SBlock* Hold(int64_t b);
  // The block's bytes from the file system, proved by its CRC.
  bool Fetch(int64_t b, const SBlock& block, std::string& out);
  // Held blocks past the memory allowed kept by their CRC, the lowest first.
  void Check();
  void Lose();

  NativeFile& owner_;
  std::map<int64_t, SBlock> blocks_;  // by index; a block absent below the length holds zeros
  int64_t heldBytes_ = 0;
  int64_t checked_ = 0;  // blocks kept by their CRC alone
  int64_t lowestHeld_ = 0;  // no block below it is held
  int64_t size_ = 0;
  bool keeping_ = false;
};

}  // namespace tqa::platform
