// Arbitrary points as a region's shape: the mask is built in time bounded by its size and
// the point count, holds only 0 and 1 with its padding clear, its rectangle lies on the
// mask, the pixel indices name exactly the pixels set, a copy rebuilds the same mask, and
// a line's profile holds exactly the pixels its mask sets.
//
// Input: byte 0 the shape (below 12 a shape, else the value as it stands), byte 1 the
// mask width, byte 2 its height, byte 3 bit 0 the coordinate form: set, each coordinate
// is a 16-bit integer in sixteenths of a pixel around the mask; clear, the raw bits of a
// double (NaN, infinities, 1e300 and the like).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "tqareduce/roi.h"

using namespace tqa::reduce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t shape = data[0] < 24 ? data[0] % 12 : static_cast<int32_t>(data[0]) - 24;
  const uint32_t width = data[1], height = data[2];
  const bool grid = (data[3] & 1) != 0;
  data += 4;
  size -= 4;

  std::vector<SPointF> points;
  const size_t coordinate = grid ? 2 : 8;
  for (size_t at = 0; at + 2 * coordinate <= size && points.size() < 4096; at += 2 * coordinate) {
    double v[2];
    for (int k = 0; k < 2; ++k) {
      if (grid) {
        int16_t i;
        std::memcpy(&i, data + at + k * 2, 2);
        v[k] = i / 16.0;
      } else {
        std::memcpy(&v[k], data + at + k * 8, 8);
      }
    }
    points.push_back({v[0], v[1]});
  }

  auto roi = CreateRoi("f", static_cast<ERoiType>(shape), points);
  roi->CreateBitmask(width, height);
  roi->UpdateBitmask();
  const bool image = shape == static_cast<int32_t>(ERoiType::Image);
  if (!roi->bitmask) {
    if (!image && (width | height)) std::abort();
    return 0;
  }
  if (image) std::abort();

  std::set<std::pair<int, int>> set;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < roi->bitmaskStride; ++x) {
      const uint8_t v = roi->bitmask[y * roi->bitmaskStride + x];
      if (v > 1 || (x >= width && v != 0)) std::abort();
      if (v) set.insert({static_cast<int>(x), static_cast<int>(y)});
    }
  }
  const tqa::SRect& r = roi->boundingRect;
  const auto within = [](int32_t v, uint32_t limit) { return v >= 0 && static_cast<uint32_t>(v) <= limit; };
  if (!within(r.left, width) || !within(r.right, width) || !within(r.top, height) || !within(r.bottom, height)) std::abort();

  std::vector<uint32_t> indices;
  roi->GetIndicies(static_cast<uint16_t>(width), static_cast<uint16_t>(height), indices);
  if (indices.size() != set.size()) std::abort();
  for (const uint32_t i : indices) {
    if (!set.count({static_cast<int>(i % width), static_cast<int>(i / width)})) std::abort();
  }

  SRoi copy(*roi);
  if (copy.bitmask) std::abort();
  copy.CreateBitmask(width, height);
  copy.UpdateBitmask();
  if (std::memcmp(copy.bitmask.get(), roi->bitmask.get(), static_cast<size_t>(height) * roi->bitmaskStride) != 0) std::abort();

  std::vector<uint32_t> centre;
  SPointF c;
  roi->GetCenterIndicies(static_cast<uint16_t>(width), static_cast<uint16_t>(height), centre, c);
  for (const uint32_t i : centre) {
    if (i >= width * height) std::abort();
  }

  std::vector<tqa::SPoint> profile;
  std::vector<uint32_t> counts;
  roi->GetLineProfilePoints(profile, counts);
  if (shape == static_cast<int32_t>(ERoiType::Line) || shape == static_cast<int32_t>(ERoiType::MultiLine)) {
    std::set<std::pair<int, int>> walked;
    uint64_t total = 0;
    for (const uint32_t n : counts) total += n;
    if (total != profile.size()) std::abort();
    for (const tqa::SPoint& p : profile) walked.insert({p.x, p.y});
    if (walked != set) std::abort();
  } else if (!profile.empty() || !counts.empty()) {
    std::abort();
  }
  return 0;
}
