// CRC-16/XMODEM and the reflected CRC-32 with its process-wide, rebuildable table.
//
// The 32-bit table is published through an atomic pointer to an immutable set of
// slice tables: a rebuild makes (or reuses) another set and swaps the pointer, and each
// checksum call reads the pointer once, so a call never sees a half-built table. Sets
// are kept until exit. For the standard polynomial, long blocks are folded with
// carry-less multiplication when the processor has it (the same bits as the tables).

#include "tqa/crc.h"

#include "platform/cpu.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa_log.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tqa {
namespace {

// Computes CRC-16 and CRC-32 over memory blocks, open files, paths and write-only sinks. A running
// checksum takes three steps: an Init value, one or more CalcMultBlock calls that each take the
// previous result, then Fini. Both the file loop and the sinks feed their pieces through those
// same block calls. For CRC-32 the block call goes to Continue32, which picks Fold for the long
// part and SliceBy8 for the rest. All 32-bit calls share the table set selected by InitCRC32Table,
// so changing the polynomial in the middle of a running checksum mixes two codes.
constexpr uint32_t kStandardPolynomial = 0x04C11DB7u;
constexpr uint32_t kFileChunk = 0x80000;

// slice[k][i] is the register left by byte i followed by k zero bytes, and slice[0] is the
// ordinary byte table. The polynomial is kept beside the tables so that callers can tell which
// code a set belongs to.
struct Crc32Tables {
  uint32_t slice[8][256];
  uint32_t polynomial;
};

// Mirrors the low bits of v and drops the higher ones: Reverse(0x01, 8) is 0x80.
constexpr uint32_t Reverse(uint32_t v, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
  return r;
}

// Runs the division with the high bit first and mirrors both the index and the result, so the
// polynomial is passed unreflected while the tables serve a register that shifts right. Being
// constexpr, it builds the standard set at compile time and other sets at run time.
constexpr Crc32Tables MakeTables(uint32_t polynomial) {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = Reverse(i, 8) << 24;
    for (int k = 0; k < 8; ++k) {
      const bool out = (reg & 0x80000000u) != 0;
      reg <<= 1;
      if (out) reg ^= polynomial;
    }
    t.slice[0][i] = Reverse(reg, 32);
  }
  // Each slice advances the one before it by one zero byte, so slice[0] must be complete first.
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) {
      const uint32_t prev = t.slice[k - 1][i];
      t.slice[k][i] = (prev >> 8) ^ t.slice[0][prev & 0xFF];
    }
  t.polynomial = polynomial;
  return t;
}

constexpr Crc32Tables kStandardTables = MakeTables(kStandardPolynomial);
static_assert(kStandardTables.slice[0][1] == 0x77073096u);

// The start value is a constant, so checksums work even from static constructors, without a call
// to InitCRC32Table.
std::atomic<const Crc32Tables*> g_tables{&kStandardTables};

std::mutex& RebuildMutex() {
  static std::mutex m;
  return m;
}
// Guarded by RebuildMutex. Each set has its own allocation, so its address holds when the vector
// grows; g_tables and running checksums keep raw pointers to it.
std::vector<std::unique_ptr<Crc32Tables>>& BuiltTables() {
  static std::vector<std::unique_ptr<Crc32Tables>> built;
  return built;
}

// Takes eight bytes a step, then the last zero to seven singly. The first byte still has seven
// after it and so uses slice[7], while the eighth uses slice[0]. The memcpy loads accept an
// unaligned p, and the lookups expect the first byte in the lowest bits, as on a little-endian
// machine.
uint32_t SliceBy8(const Crc32Tables& t, const uint8_t* p, size_t n, uint32_t crc) {
  while (n >= 8) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 4, 4);
    a ^= crc;
    crc = t.slice[7][a & 0xFF] ^ t.slice[6][(a >> 8) & 0xFF] ^ t.slice[5][(a >> 16) & 0xFF] ^
          t.slice[4][a >> 24] ^ t.slice[3][b & 0xFF] ^ t.slice[2][(b >> 8) & 0xFF] ^
          t.slice[1][(b >> 16) & 0xFF] ^ t.slice[0][b >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc >> 8) ^ t.slice[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The target attribute lets the compiler emit these instructions whatever the build flags, so this
// and the fold functions may run only after the processor check in Continue32.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Carries acc forward by the distance that k encodes and adds the data found there: low half times
// low constant, high half times high constant, all joined by XOR.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold16(__m128i acc, __m128i data,
                                                               __m128i k) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, data), lo);
}

// Folds n bytes (n >= 64, a multiple of 16) into the register, four lanes at a time.
__attribute__((target("pclmul,sse4.1"))) uint32_t Fold(const uint8_t* buf, size_t len,
                                                       uint32_t crc) {
  // k1k2 moves a lane 64 bytes ahead and k3k4 moves it 16 bytes. The constants fit the standard
  // polynomial only, hence the polynomial test in Continue32.
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
  alignas(16) static const uint64_t poly[] = {0x01db710641ull, 0x01f7011641ull};

  __m128i x1 = Load16(buf);
  __m128i x2 = Load16(buf + 16);
  __m128i x3 = Load16(buf + 32);
  __m128i x4 = Load16(buf + 48);
  // The register goes into the first four bytes, as in SliceBy8, which lets a fold continue an
  // earlier block.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  len -= 64;
  // With len 176, 64 bytes are already loaded and 112 remain: one pass here leaves 48, which the
  // 16-byte loop takes in three steps.
  while (len >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), Load16(buf));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), Load16(buf + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), Load16(buf + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), Load16(buf + 48));
    buf += 64;
    len -= 64;
  }
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // The lanes merge in data order, since each one lies 16 bytes after the one before.
  x1 = Fold16(x1, x2, x0);
  x1 = Fold16(x1, x3, x0);
  x1 = Fold16(x1, x4, x0);
  while (len >= 16) {
    x1 = Fold16(x1, Load16(buf), x0);
    buf += 16;
    len -= 16;
  }
  // 128 bits to 64, then Barrett reduction to 32.
  __m128i x2b = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2b);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2b = _mm_and_si128(x1, mask);
  x2b = _mm_clmulepi64_si128(x2b, x0, 0x10);
  x2b = _mm_and_si128(x2b, mask);
  x2b = _mm_clmulepi64_si128(x2b, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}
#endif

uint32_t Continue32(const uint8_t* data, size_t n, uint32_t reg) {
  const Crc32Tables* t = g_tables.load(std::memory_order_acquire);
#if defined(__x86_64__)
  if (n >= 64 && t->polynomial == kStandardPolynomial &&
      platform::CpuHas(platform::kCpuPclmul | platform::kCpuSse41)) {
    // Rounds down to a multiple of 16: of 180 bytes, 176 are folded and SliceBy8 takes the last 4.
    const size_t folded = n & ~static_cast<size_t>(15);
    reg = Fold(data, folded, reg);
    data += folded;
    n -= folded;
  }
#endif
  return SliceBy8(*t, data, n, reg);
}

// Works with the high bit first and without mirroring. Bits pushed above bit 15 are harmless
// because the cast drops them: for i = 1, seven shifts give 0x8000, the eighth gives 0x11021, and
// 0x1021 is stored.
constexpr auto MakeTable16() {
  struct {
    uint16_t v[256];
  } t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i << 8;
    for (int k = 0; k < 8; ++k) reg = (reg & 0x8000u) ? ((reg << 1) ^ 0x1021u) : (reg << 1);
    t.v[i] = static_cast<uint16_t>(reg);
  }
  return t;
}
constexpr auto kTable16 = MakeTable16();
static_assert(kTable16.v[1] == 0x1021);

// The path forms: crc 0 and false when the file cannot be opened.
template <class Crc>
bool OverPath(Crc& crc, IFileSystem* fs, const std::wstring& path, bool (*over)(Crc&, IFile*)) {
  crc = 0;
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read);
  if (file == nullptr) return false;
  const bool ok = over(crc, file.get());
  file->Close();
  return ok;
}

// The chunked loop of the stream forms: read until a read gives nothing.
template <class Step>
void ForEachChunk(IFile* file, Step step) {
  std::vector<uint8_t> buffer(kFileChunk);
  for (;;) {
    const uint32_t got = file->Read(buffer.data(), kFileChunk);
    // A short read does not end the loop. A count above the buffer size does, because step would
    // otherwise read past the buffer.
    if (got == 0 || got > kFileChunk) return;
    step(buffer.data(), got);
  }
}

}  // namespace

uint16_t InitCRC16() { return 0; }

// A null block leaves crc unchanged. The high byte of crc picks the table entry together with the
// data byte, then shifts out in the cast.
uint16_t CalcMultBlockCRC16(const uint8_t* data, uint32_t length, uint16_t crc) {
  if (data == nullptr) return crc;
  for (uint32_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kTable16.v[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

uint16_t FiniCRC16(uint16_t crc) { return crc; }

uint16_t CalcBlockCRC16(const uint8_t* data, uint32_t length) {
  return CalcMultBlockCRC16(data, length, InitCRC16());
}

// A null file gives crc 0 and true, whereas the path form returns false when it has no file.
bool CalcCRC16(uint16_t& crc, IFile* file) {
  crc = 0;
  if (file == nullptr) return true;
  ForEachChunk(file, [&crc](const uint8_t* p, uint32_t n) { crc = CalcMultBlockCRC16(p, n, crc); });
  return true;
}

bool CalcCRC16(uint16_t& crc, IFileSystem* fileSystem, std::wstring path) {
  return OverPath<uint16_t>(crc, fileSystem, path, &CalcCRC16);
}

uint32_t InitCRC32() { return 0xFFFFFFFFu; }

// Takes and returns the raw register, not a finished checksum; going on from a finished one needs
// it inverted first.
uint32_t CalcMultBlockCRC32(const uint8_t* data, uint32_t length, uint32_t reg) {
  if (data == nullptr) return reg;
  return Continue32(data, length, reg);
}

uint32_t FiniCRC32(uint32_t reg) { return ~reg; }

// The early 0 equals what the full route gives for no bytes, since ~0xFFFFFFFF is 0.
uint32_t CalcBlockCRC32(const uint8_t* data, uint32_t length) {
  if (length == 0 || data == nullptr) return 0;
  return FiniCRC32(CalcMultBlockCRC32(data, length, InitCRC32()));
}

// Returns without the lock when the polynomial is already current. Otherwise the lock keeps two
// threads from building the same set or changing the list together.
void InitCRC32Table(uint32_t polynomial) {
  if (g_tables.load(std::memory_order_acquire)->polynomial == polynomial) return;
  std::lock_guard<std::mutex> lock(RebuildMutex());
  const Crc32Tables* chosen = nullptr;
  if (polynomial == kStandardPolynomial) chosen = &kStandardTables;
  for (const auto& t : BuiltTables())
    if (chosen == nullptr && t->polynomial == polynomial) chosen = t.get();
  if (chosen == nullptr) {
    auto built = std::make_unique<Crc32Tables>(MakeTables(polynomial));
    chosen = built.get();
    // The list takes ownership before the pointer is published; the move leaves the address in
    // chosen valid.
    BuiltTables().push_back(std::move(built));
  }
  // The release store pairs with the acquire loads, so a reader that sees the new pointer also
  // sees the filled tables.
  g_tables.store(chosen, std::memory_order_release);
}

// Switches the process-wide table back to the standard polynomial first, which also affects later
// block calls and sinks. The block functions use whichever set is current. A null file gives 0 and
// true.
bool CalcCRC32(uint32_t& crc, IFile* file) {
  InitCRC32Table(kStandardPolynomial);
  uint32_t reg = InitCRC32();
  if (file != nullptr)
    ForEachChunk(file, [&reg](const uint8_t* p, uint32_t n) { reg = CalcMultBlockCRC32(p, n, reg); });
  crc = FiniCRC32(reg);
  return true;
}

bool CalcCRC32(uint32_t& crc, IFileSystem* fileSystem, std::wstring path) {
  return OverPath<uint32_t>(crc, fileSystem, path, &CalcCRC32);
}

// ---- sinks -------------------------------------------------------------------------

uint32_t CCalcCRC16File::Write(const void* data, uint32_t count) {
  // crc_ carries over between calls, so data split over several writes gives the same checksum as
  // one write.
  crc_ = CalcMultBlockCRC16(static_cast<const uint8_t*>(data), count, crc_);
  count_ += count;
  return count;
}
// A sink cannot read, move or resize: each says so in the log and carries on.
uint32_t CCalcCRC16File::Read(void*, uint32_t) {
  logger()->WriteLine("CCalcCRC16File::Read: Not Implemented.\n");
  return 0;
}
int64_t CCalcCRC16File::Seek(int64_t, uint32_t) {
  tqaLogWrite("CCalcCRC16File::Seek: Not Implemented.\n");
  // The position reported is the number of bytes written so far, whatever move was asked for.
  return count_;
}
bool CCalcCRC16File::SetSize(int64_t) {
  tqaLogWrite("CCalcCRC16File::SetSize: Not Implemented.\n");
  return false;
}
void CCalcCRC16File::Reset() {
  crc_ = 0;
  count_ = 0;
}

uint32_t CCalcCRC32File::Write(const void* data, uint32_t count) {
  // register_ holds the raw, uninverted register between writes.
  register_ = CalcMultBlockCRC32(static_cast<const uint8_t*>(data), count, register_);
  count_ += count;
  return count;
}
uint32_t CCalcCRC32File::Read(void*, uint32_t) {
  tqaLogWrite("CCalcCRC32File::Read: Not Implemented.\n");
  return 0;
}
int64_t CCalcCRC32File::Seek(int64_t, uint32_t) {
  tqaLogWrite("CCalcCRC32File::Seek: Not Implemented.\n");
  return count_;
}
bool CCalcCRC32File::SetSize(int64_t) {
  tqaLogWrite("CCalcCRC32File::SetSize: Not Implemented.\n");
  return false;
}
void CCalcCRC32File::Reset() {
  // Must stay equal to the InitCRC32 value, or sink results would differ from the block functions.
  register_ = 0xFFFFFFFFu;
  count_ = 0;
}

}  // namespace tqa
