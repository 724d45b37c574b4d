// The binary form of the region list, "SROI", versions 0.0 to 0.2 (rectangles of integer
// edges) and 1.0 to 1.5 (points as doubles, isotherm settings).
//
// Nothing of a record is trusted: every field must arrive, a point count must fit in the
// bytes left, a region count must fit in them as records of the version's least size, and
// a load that falls short appends nothing. The list holds any number of regions, so the
// count is bounded by the bytes alone.
#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqareduce/roilist.h"

namespace tqa::reduce {

namespace {

constexpr const char* kRoiBinaryWhere = "CRoiList::Load";
constexpr uint32_t kNameBytes = 128;
constexpr int64_t kPointBytes = 16;

// Typed reads that remember whether any fell short.
class Reader {
 public:
  explicit Reader(IFile* file) : file_(file) {}
  bool ok() const noexcept { return ok_; }

  uint8_t U8() { return Get<uint8_t>(&IFile::GetUInt8); }
  uint32_t U32() { return Get<uint32_t>(&IFile::GetUInt32); }
  int32_t I32() { return Get<int32_t>(&IFile::GetInt32); }
  double F64() { return Get<double>(&IFile::GetDouble); }
  // True only for the byte 1.
  bool Bool() { return Get<bool>(&IFile::GetBool); }
  std::string Name() {
    char bytes[kNameBytes];
    if (file_->Read(bytes, kNameBytes) != kNameBytes) {
      ok_ = false;
      return {};
    }
    const void* zero = std::memchr(bytes, 0, kNameBytes);
    return std::string(bytes, zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : kNameBytes);
  }
  // Bytes left, or -1 when the stream cannot tell.
  int64_t Remaining() {
    const int64_t size = file_->GetSize(), at = file_->GetPosition();
    return size < 0 || at < 0 ? -1 : size - at;
  }

 private:
  template <class T>
  T Get(bool (IFile::*read)(T&)) {
    T value{};
    if (!(file_->*read)(value)) {
      ok_ = false;
      value = T{};
    }
    return value;
  }

  IFile* file_;
  bool ok_ = true;
};

struct Version {
  uint8_t major;
  uint8_t minor;
  bool atLeast(uint8_t ma, uint8_t mi) const noexcept { return major > ma || (major == ma && minor >= mi); }
};

// The bytes of a record of the version without its points: what every region of the
// count needs at the least.
int64_t LeastRecordBytes(Version v) {
  if (v.major == 0) return kNameBytes + 1 + 4 + 4 * 4 + 4 + 4 + 8 + (v.minor >= 1 ? 1 + 8 : 0);
  int64_t bytes = kNameBytes + 1 + 4 + (v.atLeast(1, 4) ? 8 : 0) + 4;  // name to point count
  bytes += 4 + (v.atLeast(1, 5) ? 4 : 0) + 4;                           // colour, palette index, type
  bytes += 1 + 8 + 1 + 8 + 8;                                           // emissivity, distance, reserved
  bytes += 4 + 1 + 1 + 1 + 1;                                           // isotherm mode, flags, colours
  bytes += v.minor == 0 ? 2 * 8 : kIsothermUnitCount * 2 * 8;          // isotherm limits
  return bytes + (v.atLeast(1, 2) ? 2 * 8 : 0);                        // scaled limits
}

bool ReadRectRecord(Reader& in, Version v, SRoi& roi) {
  roi.name = in.Name();
  roi.drawName = in.Bool();
  roi.namePos = static_cast<ERoiNamePos>(in.U32());
  const int32_t top = in.I32(), left = in.I32(), bottom = in.I32(), right = in.I32();
  roi.color = in.U32();
  roi.type = static_cast<ERoiType>(in.U32());
  roi.emissivity = in.F64();
  if (v.minor >= 1) {
    roi.useDistance = in.Bool();
    roi.distance = in.F64();
  }
  const double l = left, t = top, r = right, b = bottom;
  roi.points = {{l, t}, {r, t}, {r, b}, {l, b}};
  return in.ok();
}

bool ReadPointRecord(Reader& in, Version v, SRoi& roi, uint32_t defaultWidth, uint32_t defaultHeight) {
  roi.name = in.Name();
  roi.drawName = in.Bool();
  roi.namePos = static_cast<ERoiNamePos>(in.U32());
  roi.imageWidth = defaultWidth;
  roi.imageHeight = defaultHeight;
  if (v.atLeast(1, 4)) {
    roi.imageWidth = in.U32();
    roi.imageHeight = in.U32();
  }
  const uint32_t count = in.U32();
  if (!in.ok()) return false;
  const int64_t left = in.Remaining();
  if (left >= 0 && static_cast<int64_t>(count) * kPointBytes > left) {
    logger()->WriteLine(fmt::format("{}: a region of {} points, {} bytes left", kRoiBinaryWhere, count, left));
    return false;
  }
  // Grown as points arrive, so a stream of unknown size cannot make it larger than itself.
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    const double x = in.F64(), y = in.F64();
    if (in.ok()) roi.points.push_back({x - 1.0, y - 1.0});
  }
  roi.color = in.U32();
  if (v.atLeast(1, 5)) roi.paletteIndex = in.I32();
  roi.type = static_cast<ERoiType>(in.U32());
  roi.useEmissivity = in.Bool();
  roi.emissivity = in.F64();
  roi.useDistance = in.Bool();
  roi.distance = in.F64();
  in.F64();  // reserved
  roi.trackMode = static_cast<EIsothermTrackMode>(in.U32());
  roi.useMin = in.Bool();
  roi.useMax = in.Bool();
  roi.minColor = in.U8();
  roi.maxColor = in.U8();
  if (v.minor == 0) {
    const double min = in.F64(), max = in.F64();
    roi.isothermMin.fill(min);
    roi.isothermMax.fill(max);
  } else {
    for (int u = 0; u < kIsothermUnitCount; ++u) {
      roi.isothermMin[static_cast<size_t>(u)] = in.F64();
      roi.isothermMax[static_cast<size_t>(u)] = in.F64();
    }
  }
  if (v.atLeast(1, 2)) {
    roi.minValueScaled = in.F64();
    roi.maxValueScaled = in.F64();
  }
  return in.ok();
}

// A rectangle or ellipse stored with its corners in order has its left and top edges one
// pixel further in than the points the shapes use.
void MoveStoredCorners(SRoi& roi) {
  if ((roi.type != ERoiType::Rect && roi.type != ERoiType::Ellipse) || roi.points.size() < 4) return;
  std::vector<SPointF>& p = roi.points;
  if (p[0].x == p[3].x && p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y) {
    p[0].x += 1.0;
    p[0].y += 1.0;
    p[1].y += 1.0;
    p[3].x += 1.0;
  }
}

}  // namespace

bool CRoiList::LoadBinary(IFile* file) {
  if (rois_.empty()) return false;
  Reader in(file);
  char magic[4] = {};
  if (file->Read(magic, 4) != 4 || std::memcmp(magic, "SROI", 4) != 0) {
    logger()->WriteLine(fmt::format("{}: no \"SROI\" form", kRoiBinaryWhere));
    return false;
  }
  const Version v{in.U8(), in.U8()};
  if (!in.ok() || v.major > 1 || (v.major == 1 && v.minor > 5) || (v.major == 0 && v.minor > 2)) {
    logger()->WriteLine(fmt::format("{}: version {}.{} is not read", kRoiBinaryWhere, v.major, v.minor));
    return false;
  }
  uint32_t defaultWidth = imageWidth, defaultHeight = imageHeight;
  if (v.atLeast(1, 3)) {
    defaultWidth = in.U32();
    defaultHeight = in.U32();
  }
  if (v.atLeast(1, 5)) {
    const uint32_t color = in.U32();
    const int32_t paletteIndex = in.I32();
    if (in.ok()) {
      rois_[0]->color = color;
      rois_[0]->paletteIndex = paletteIndex;
    }
  }
  const uint32_t count = in.U32();
  if (!in.ok()) {
    logger()->WriteLine(fmt::format("{}: the header ends early", kRoiBinaryWhere));
    return false;
  }
  // A stream that cannot tell its size is read record by record: the regions grow only as
  // their bytes arrive.
  const int64_t left = in.Remaining();
  if (left >= 0 && static_cast<int64_t>(count) * LeastRecordBytes(v) > left) {
    logger()->WriteLine(fmt::format("{}: {} regions, {} bytes left", kRoiBinaryWhere, count, left));
    return false;
  }
  const uint32_t before = size();
  std::vector<Roi> loaded;
  for (uint32_t i = 0; i < count; ++i) {
    auto roi = std::make_shared<SRoi>();
    const bool read = v.major == 0 ? ReadRectRecord(in, v, *roi) : ReadPointRecord(in, v, *roi, defaultWidth, defaultHeight);
    if (!read) {
      logger()->WriteLine(fmt::format("{}: region {} of {} is cut short", kRoiBinaryWhere, i + 1, count));
      return false;
    }
    if (v.major == 0) {
      roi->imageWidth = defaultWidth;
      roi->imageHeight = defaultHeight;
    }
    MoveStoredCorners(*roi);
    roi->isothermDirty.fill(false);
    loaded.push_back(std::move(roi));
  }
  AppendLoaded(loaded, before);
  return true;
}

}  // namespace tqa::reduce
