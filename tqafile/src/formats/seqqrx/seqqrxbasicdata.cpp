// The named fields of the SEQ-QRX basic-data record: texts, the frame time's write side
// and a full frame's geometry.

#include "tqafile/seqqrxbasicdata.h"

#include <algorithm>
#include <cstring>

namespace tqa::file::basicdata {

namespace {

// 1970-01-01 in 100 ns ticks since 1601-01-01, the FILETIME epoch.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

}  // namespace

std::string STextField::operator()(const SBasicData& r) const {
  const char* text = reinterpret_cast<const char*>(r.bytes + offset);
  // A text that fills its field has no terminating zero, so the scan stops at width.
  return std::string(text, strnlen(text, width));
}

void STextField::set(SBasicData& r, std::string_view text) const noexcept {
  const size_t n = std::min<size_t>(text.size(), width);
  // Zeroing the whole field first leaves no tail of a longer former text behind a shorter one.
  std::memset(r.bytes + offset, 0, width);
  if (n > 0) std::memcpy(r.bytes + offset, text.data(), n);
}

void SetFrameTime(SBasicData& r, const CDateTime& time) noexcept {
  const int64_t t = time.asTimestampFiletime() - kUnixEpochTicks;
  presentInfo.timeSeconds.set(r, static_cast<uint32_t>(t / 10000000));
  // The remainder below a second: a t of 15000000 ticks gives 1 second above and 1500 % 1000 = 500
  // milliseconds here.
  presentInfo.timeMilliseconds.set(r, static_cast<uint32_t>((t / 10000) % 1000));
}

void SetFrameGeometry(SBasicData& r, uint16_t width, uint16_t height) noexcept {
  geometry.width.set(r, width);
  geometry.height.set(r, height);
  geometry.firstX.set(r, 0);
  // The last column is inclusive: a width of 640 stores 0 to 639.
  geometry.lastX.set(r, static_cast<uint16_t>(width - 1));
  geometry.firstY.set(r, 0);
  geometry.lastY.set(r, static_cast<uint16_t>(height - 1));
}

}  // namespace tqa::file::basicdata
