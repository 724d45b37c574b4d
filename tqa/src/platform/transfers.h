#pragma once
// The loops every transfer of the file room goes through: opens and closes that see
// EINTR, and whole transfers at an offset or at the descriptor's position.

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tqa::platform {

// One read(2) or write(2) moves at most this much on Linux.
inline constexpr size_t kMaxTransfer = 0x40000000;

// open(2), again where a signal interrupts it.
int OpenRetry(const char* path, int flags, unsigned mode);
// Closes fd (when open) and sets it to -1; close(2)'s answer. A close interrupted has let
// the descriptor go all the same; what it flushed is unknown.
int CloseChecked(int& fd);

// n bytes at at through fd, written or read, looping over EINTR and short counts; false
// when fewer move.
bool MoveAllAt(int fd, bool write, unsigned char* bytes, size_t n, int64_t at);
bool WriteAllAt(int fd, const void* data, size_t n, int64_t at);
bool ReadAllAt(int fd, void* data, size_t n, int64_t at);

// Loops over EINTR and short counts until count bytes moved, the end, or an error; call
// moves at most its size and says how much (ssize_t).
template <typename Byte, typename Call>
uint32_t Transfer(Byte* data, uint32_t count, Call call) {
  uint64_t done = 0;
  while (done < count) {
    size_t chunk = static_cast<size_t>(count - done);
    if (chunk > kMaxTransfer) chunk = kMaxTransfer;
    const auto n = call(data + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<uint32_t>(done);
}

}  // namespace tqa::platform
