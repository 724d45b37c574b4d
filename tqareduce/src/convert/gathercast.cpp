// The gather-and-cast table, its exported entry point and the index-to-point mappings.
#include "convert/gathercast.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "convert/elementtypes.h"
#include "tqa/numcast.h"
#include "tqareduce/gathercast.h"

namespace tqa::reduce {

namespace convert {
namespace {

// Copies listed elements out of a source array while casting them to another element type, and
// turns indices into image points. GetImageData checks the two type codes, computes a table entry
// from them and calls the matching Gather instance, which was chosen at compile time for its
// source type, destination type and status handling. The three IndiciesToPoints overloads stand
// apart from the table and map the same kind of index to a column and row for scan lines, a full
// frame or a rectangle.
template <class S, class D, bool kWithStatus>
void Gather(const void* src, const uint8_t* srcStatus, void* dst, uint8_t* dstStatus, const uint32_t* indices,
            uint32_t count) noexcept {
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = indices[i];
    // Reads follow the list and writes are compact: indices 7 and 2 put source elements 7 and 2
    // into slots 0 and 1.
    num::store<D>(d + i * sizeof(D), num::convert<D>(num::load<S>(s + size_t{at} * sizeof(S))));
    if constexpr (kWithStatus) {
      dstStatus[i] = srcStatus[at];
    } else if (dstStatus != nullptr) {
      dstStatus[i] = 0;
    }
  }
}

// Entry e: family e / 100, source (e % 100) / 10, destination e % 10.
template <size_t E>
constexpr GatherFn Entry() noexcept {
  // Entry 138 leaves pair 38, so source 3 (uint16_t) and destination 8 (float), and being at least
  // 100 it copies status bytes.
  constexpr size_t pair = E % kGatherWithStatus;
  return &Gather<ElementType<pair / kNumElementTypes>, ElementType<pair % kNumElementTypes>,
                 (E >= kGatherWithStatus)>;
}

template <size_t... E>
constexpr std::array<GatherFn, kGatherEntries> MakeTable(std::index_sequence<E...>) noexcept {
  return {Entry<E>()...};
}

}  // namespace

// Ties the header's fixed 200 to the type list, so a type added to ElementTypes stops the build
// instead of shifting the entries.
static_assert(kGatherEntries == 2 * kNumElementTypes * kNumElementTypes);
extern constexpr std::array<GatherFn, kGatherEntries> kGatherCast = MakeTable(std::make_index_sequence<kGatherEntries>{});

}  // namespace convert

bool GetImageData(STypedData src, const uint8_t* srcStatus, STypedData dst, uint8_t* dstStatus,
                  const uint32_t* indices, uint32_t count) noexcept {
  if (!convert::IsElementType(src.type) || !convert::IsElementType(dst.type)) return false;
  size_t entry = static_cast<size_t>(src.type) * convert::kNumElementTypes + static_cast<size_t>(dst.type);
  // The status family reads and writes both planes without a null test, so it is chosen only when
  // both exist. With one missing, the plain family zeroes dstStatus if there is one.
  if (srcStatus != nullptr && dstStatus != nullptr) entry += convert::kGatherWithStatus;
  convert::kGatherCast[entry](src.data, srcStatus, dst.data, dstStatus, indices, count);
  return true;
}

namespace {

SPoint Point(uint32_t x, uint32_t y) noexcept { return SPoint(static_cast<int32_t>(x), static_cast<int32_t>(y)); }

}  // namespace

// Indices count positions through the lines one after another. Lines covering columns 10 to 12 and
// 20 to 21 start at 0 and 3, so index 3 is column 20 of the second line.
void IndiciesToPoints(const std::vector<SScanLine>& lines, const std::vector<uint32_t>& indices,
                      std::vector<SPoint>& points) {
  points.resize(indices.size());
  // Start of each line that covers any position, for a binary search per index.
  std::vector<uint64_t> starts;
  std::vector<const SScanLine*> covering;
  uint64_t total = 0;
  for (const SScanLine& line : lines) {
    const auto n = static_cast<uint16_t>(line.col1 - line.col0 + 1);
    // Leaving out empty lines keeps starts strictly ascending and in step with covering.
    if (n == 0) continue;
    starts.push_back(total);
    covering.push_back(&line);
    total += n;
  }
  for (size_t j = 0; j < indices.size(); ++j) {
    const uint64_t p = indices[j];
    if (p >= total) continue;
    // The first start is 0, so upper_bound is past it for each p and the subtraction cannot go
    // below zero.
    const size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin()) - 1;
    const SScanLine& line = *covering[k];
    points[j] = Point(line.col0 + static_cast<uint32_t>(p - starts[k]), line.row);
  }
}

void IndiciesToPoints(uint16_t width, uint16_t height, const std::vector<uint32_t>& indices,
                      std::vector<SPoint>& points) {
  (void)height;
  points.resize(indices.size());
  // Guards the division below. With width 640, index 1300 becomes column 20, row 2.
  if (width == 0) return;
  for (size_t j = 0; j < indices.size(); ++j) points[j] = Point(indices[j] % width, indices[j] / width);
}

void IndiciesToPoints(SArea area, const std::vector<uint32_t>& indices, std::vector<SPoint>& points) {
  points.resize(indices.size());
  if (area.col1 < area.col0) return;
  const auto w = static_cast<uint16_t>(area.col1 - area.col0 + 1);
  if (w == 0) return;
  for (size_t j = 0; j < indices.size(); ++j) {
    points[j] = Point(area.col0 + indices[j] % w, area.row0 + indices[j] / w);
  }
}

}  // namespace tqa::reduce
