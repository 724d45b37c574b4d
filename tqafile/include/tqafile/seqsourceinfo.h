#pragma once
// The 64-byte field-of-view and per-preset settings record of entry type 3845 that the
// SEQ-QRX and SEQ-OSP formats share: little-endian on every host, never byte-swapped.
// The two formats name it as their own nested type; one layout serves both so that a
// record read by one is written by the other byte for byte.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tqa::file {

#pragma pack(push, 4)
struct SSeqSourceInfo {
  uint32_t superframing = 0;
  double integrationTime = 0.0;
  uint32_t spare = 1;
  double fovFirst[2] = {0.0, 0.0};
  uint32_t fovFirstValid = 0;
  double fovSecond[2] = {0.0, 0.0};
  uint32_t fovSecondValid = 0;
  uint64_t reserved = 0;

  static constexpr size_t kSize = 64;

  void Default() { *this = SSeqSourceInfo{}; }

  // Up to 64 bytes of an entry read over the defaults; a shorter entry keeps the rest.
  static SSeqSourceInfo FromBytes(std::span<const uint8_t> bytes) {
    static_assert(std::endian::native == std::endian::little, "the record is stored little-endian");
    SSeqSourceInfo info;
    if (!bytes.empty()) std::memcpy(static_cast<void*>(&info), bytes.data(), std::min(bytes.size(), kSize));
    return info;
  }
  std::array<uint8_t, kSize> ToBytes() const {
    std::array<uint8_t, kSize> out{};
    std::memcpy(out.data(), static_cast<const void*>(this), kSize);
    return out;
  }
};
#pragma pack(pop)

static_assert(sizeof(SSeqSourceInfo) == SSeqSourceInfo::kSize);
static_assert(offsetof(SSeqSourceInfo, integrationTime) == 4);
static_assert(offsetof(SSeqSourceInfo, spare) == 12);
static_assert(offsetof(SSeqSourceInfo, fovFirst) == 16);
static_assert(offsetof(SSeqSourceInfo, fovFirstValid) == 32);
static_assert(offsetof(SSeqSourceInfo, fovSecond) == 36);
static_assert(offsetof(SSeqSourceInfo, fovSecondValid) == 52);
static_assert(offsetof(SSeqSourceInfo, reserved) == 56);

}  // namespace tqa::file
