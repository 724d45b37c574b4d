#include "tqareduce/basicdata.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tqa {

namespace {

// A run of the record: length bytes from offset, numbers of width bytes each (1: bytes
// that belong to no number and are never reordered).
struct SRun {
  uint16_t offset;
  uint16_t length;
  uint8_t width;
};

// The optics part, used three times, offsets within it.
constexpr SRun kOptics[] = {{0, 4, 4}, {4, 64, 1}, {68, 4, 2}, {72, 28, 4}, {100, 4, 2}, {104, 20, 1}};
constexpr uint16_t kOpticsSize = 124;
constexpr uint16_t kOpticsAt[] = {364, 488, 612};

constexpr SRun kHead[] = {{0, 28, 2},   {28, 4, 1},  {32, 36, 4},  {68, 12, 1}, {80, 4, 4},
                          {84, 4, 1},   {88, 12, 4}, {100, 4, 1},  {104, 8, 4}, {112, 4, 4},
                          {116, 64, 4}, {180, 10, 2}, {190, 174, 1}};
constexpr SRun kMiddle[] = {
    {736, 8, 4},   {744, 32, 1},  {776, 8, 4},   {784, 8, 2},   {792, 20, 4},  {812, 12, 1},  {824, 8, 4},
    {832, 2, 2},   {834, 38, 1},  {872, 8, 4},   {880, 6, 2},   {886, 14, 1},  {900, 8, 4},   {908, 2, 2},
    {910, 2, 1},   {912, 32, 4},  {944, 16, 1},  {960, 6, 2},   {966, 2, 1},   {968, 4, 4},   {972, 12, 2},
    {984, 80, 4},  {1064, 8, 2},  {1072, 28, 1}, {1100, 4, 2},  {1104, 8, 4},  {1112, 4, 2},  {1116, 4, 4},
    {1120, 14, 2}, {1134, 14, 1}, {1148, 4, 4}};
// Twenty groups of 16 bytes and three numbers, then nineteen of 16 bytes and one number.
struct SGroups {
  uint16_t at, count, size;
};
constexpr SGroups kGroups[] = {{1152, 20, 28}, {1712, 19, 20}};
constexpr SRun kTail[] = {{2092, 16, 1}, {2108, 4, 4}, {2112, 2, 2}, {2114, 18, 1}, {2132, 256, 4}, {2388, 40, 1}};

constexpr size_t kRunCount =
    std::size(kHead) + 3 * std::size(kOptics) + std::size(kMiddle) + 2 * (20 + 19) + std::size(kTail);

// The whole record as one ordered list of runs.
constexpr std::array<SRun, kRunCount> MakeLayout() {
  std::array<SRun, kRunCount> runs{};
  size_t n = 0;
  for (const SRun& r : kHead) runs[n++] = r;
  for (uint16_t at : kOpticsAt)
    for (const SRun& r : kOptics) runs[n++] = {static_cast<uint16_t>(at + r.offset), r.length, r.width};
  for (const SRun& r : kMiddle) runs[n++] = r;
  for (const SGroups& g : kGroups)
    for (uint16_t k = 0; k < g.count; ++k) {
      const auto at = static_cast<uint16_t>(g.at + k * g.size);
      runs[n++] = {at, 16, 1};
      runs[n++] = {static_cast<uint16_t>(at + 16), static_cast<uint16_t>(g.size - 16), 4};
    }
  for (const SRun& r : kTail) runs[n++] = r;
  return runs;
}

constexpr auto kLayout = MakeLayout();

// The runs cover the record exactly, in order, each a whole number of its numbers.
constexpr bool Tiles() {
  size_t next = 0;
  for (const SRun& r : kLayout) {
    if (r.offset != next || r.length % r.width != 0) return false;
    next += r.length;
  }
  return next == SBasicData::kSize;
}
static_assert(Tiles(), "the basic-data layout covers the record exactly");
static_assert(kOpticsAt[2] + kOpticsSize == 736 && kGroups[1].at + kGroups[1].count * kGroups[1].size == 2092);

}  // namespace

void SBasicData::ByteSwap(uint8_t* record, size_t length) noexcept {
  for (const SRun& r : kLayout) {
    if (r.width == 1) continue;
    const size_t end = std::min<size_t>(r.offset + r.length, length);
    for (size_t at = r.offset; at + r.width <= end; at += r.width) std::reverse(record + at, record + at + r.width);
  }
}

void SBasicData::ByteSwap() noexcept { ByteSwap(bytes, kSize); }

}  // namespace tqa
