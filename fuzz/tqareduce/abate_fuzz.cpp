// Abatement over arbitrary record contents: frames, gain, offset and bad-pixel tables,
// presets, order (entries above 7 included), limits, mode and clamp bounds (NaN,
// infinities and huge values included). Every map byte names a preset that takes part,
// the call succeeds exactly when one does, and nothing outside the frames is touched.
//
// Input: byte 0 bit 0 the element type (16-bit or float), bit 1 the clamp; byte 1 the
// mode; byte 2 the pixel count (1 to 64); 8 active flags; 8 order entries; 8 table-flag
// bytes (bit 0 gain, 1 offset, 2 bad-pixel map); 8 low and 8 high limits; the two clamp
// bounds as doubles; then the tables' bytes, read in turn and repeated (zero when none).
#include <cstdint>
#include <cstring>
#include <vector>

#include "tqareduce/abate.h"

using namespace tqa::reduce;

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <class T>
  T Next() {
    uint8_t raw[sizeof(T)] = {};
    for (uint8_t& b : raw) b = size_ != 0 ? data_[at_++ % size_] : 0;
    T v;
    std::memcpy(&v, raw, sizeof(T));
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

template <class T>
void Run(const uint8_t* head, Bytes& rest, bool clamp, EAbateMode mode, uint32_t count) {
  bool active[8];
  uint8_t order[8], flags[8];
  uint16_t low[8], high[8];
  for (int p = 0; p < 8; ++p) active[p] = (head[p] & 1) != 0;
  std::memcpy(order, head + 8, 8);
  std::memcpy(flags, head + 16, 8);
  std::memcpy(low, head + 24, 16);
  std::memcpy(high, head + 40, 16);
  double lo, hi;
  std::memcpy(&lo, head + 56, 8);
  std::memcpy(&hi, head + 64, 8);

  std::vector<std::vector<T>> frames(8);
  std::vector<std::vector<float>> gains(8);
  std::vector<std::vector<int16_t>> offsets(8);
  std::vector<std::vector<uint32_t>> maps(8);
  const void* f[8] = {};
  const float* g[8] = {};
  const int16_t* o[8] = {};
  const uint32_t* m[8] = {};
  for (int p = 0; p < 8; ++p) {
    // An active preset without a frame (flag bit 3) must be passed over.
    if ((flags[p] & 8) == 0) {
      for (uint32_t j = 0; j < count; ++j) frames[p].push_back(rest.Next<T>());
      f[p] = frames[p].data();
    }
    if (flags[p] & 1) {
      for (uint32_t j = 0; j < count; ++j) gains[p].push_back(rest.Next<float>());
      g[p] = gains[p].data();
    }
    if (flags[p] & 2) {
      for (uint32_t j = 0; j < count; ++j) offsets[p].push_back(rest.Next<int16_t>());
      o[p] = offsets[p].data();
    }
    if (flags[p] & 4) {
      // Positions inside the frame, as the correction-table checks guarantee.
      for (uint32_t j = 0; j < count; ++j) maps[p].push_back(rest.Next<uint32_t>() % count);
      m[p] = maps[p].data();
    }
  }
  bool takesPart[8] = {};
  bool any = false;
  for (const uint8_t p : order) {
    if (p < 8 && active[p] && f[p] != nullptr) takesPart[p] = any = true;
  }
  std::vector<T> merged(count);
  std::vector<uint8_t> map(count, 0xEE);
  const tqa::EDataType type = sizeof(T) == 2 ? tqa::EDataType::UInt16 : tqa::EDataType::Flt32;
  const bool ok = Abate(type, f, count, merged.data(), map.data(), active, order, low, high, mode, g, o, m, clamp,
                        lo, hi);
  if (ok != any) __builtin_trap();
  for (const uint8_t p : map) {
    if (ok ? (p >= 8 || !takesPart[p]) : p != 0xEE) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 3 + 72;
  if (size < kHead) return 0;
  const bool isFloat = (data[0] & 1) != 0, clamp = (data[0] & 2) != 0;
  const auto mode = static_cast<EAbateMode>(data[1]);
  const uint32_t count = data[2] % 64 + 1;
  Bytes rest(data + kHead, size - kHead);
  if (isFloat) {
    Run<float>(data + 3, rest, clamp, mode, count);
  } else {
    Run<uint16_t>(data + 3, rest, clamp, mode, count);
  }
  return 0;
}
