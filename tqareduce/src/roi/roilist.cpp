// The region list: element 0, naming, the active region, palette colours, image size and
// rescaling, and the choice between the two file forms.
#include "tqareduce/roilist.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/typeddata.h"
#include "tqareduce/palette.h"

namespace tqa::reduce {

namespace {

// Holds the regions as shared pointers in one vector, whose element 0 is the whole image put there
// by the constructor and kept by each of the removing methods. A drawn region goes through naming
// and colouring before add() gives it the list's image size and a bitmask. Both file readers
// instead collect their regions first and hand them to AppendLoaded(), which renames clashes and
// ends in Rescale(). A region's points stay in the image size it was made for, and scaledPoints
// are derived from them for the present size.
constexpr uint32_t kRoiColors = 16;

// The palette's "roi" colours; count 0 when it has none.
uint32_t RoiColors(const CPalette* palette, std::array<SRGB, kRoiColors>& colors) {
  uint32_t count = kRoiColors;
  if (palette == nullptr || !palette->GetSpecialPalette("roi", colors.data(), count)) return 0;
  // Callers take a palette index modulo this count and read colors with it, so it must not pass
  // the array's size.
  return std::min(count, kRoiColors);
}

}  // namespace

CRoiList::CRoiList() {
  auto image = std::make_shared<SRoi>();
  image->name = "Image";
  image->type = ERoiType::Image;
  image->emissivity = 1.0;
  image->distance = 1.0;
  image->color = 0x808080;
  image->paletteIndex = 0;
  add(std::move(image));
}

// Copying is memberwise and rois_ holds shared pointers, so both lists then refer to the same
// region objects: a rename or rescale through one shows in the other.
CRoiList::CRoiList(const CRoiList& other) = default;
CRoiList& CRoiList::operator=(const CRoiList& other) = default;
CRoiList::~CRoiList() = default;

// An index past the end gives a null pointer, which callers have to test for.
CRoiList::Roi CRoiList::at(uint32_t index) const { return index < rois_.size() ? rois_[index] : Roi(); }

CRoiList::Roi CRoiList::imageRoi() const { return rois_.empty() ? Roi() : rois_.front(); }

CRoiList::Roi CRoiList::activeRoi() const { return at(activeRoiIndex); }

// Compares identity, not name or content. A null pointer comes out as kNotFound, since add() lets
// no null in.
uint32_t CRoiList::IndexOf(Roi roi) const noexcept {
  for (size_t i = 0; i < rois_.size(); ++i) {
    if (rois_[i].get() == roi.get()) return static_cast<uint32_t>(i);
  }
  return kNotFound;
}

void CRoiList::add(Roi roi) {
  if (!roi) return;
  // The points are taken to be in pixels of the list's present image, whatever size the region
  // carried before.
  roi->imageWidth = roi->scaledWidth = imageWidth;
  roi->imageHeight = roi->scaledHeight = imageHeight;
  roi->CreateBitmask(imageWidth, imageHeight);
  roi->UpdateBitmask();
  rois_.push_back(std::move(roi));
}

CRoiList::Roi CRoiList::AddNewRoi(ERoiType type, const std::vector<SPointF>& points, const CPalette* palette) {
  // Name and colour are both chosen before add(), so the new region neither blocks its own name
  // nor counts towards its own colour's use.
  Roi roi = CreateRoi(NewName(type), type, points);
  if (palette != nullptr) NextRoiColor(roi, palette);
  add(roi);
  return roi;
}

void CRoiList::AfterRemoval() {
  // After a single removal the only index that can have fallen off the end is the one equal to the
  // new size: with three entries and index 2 active, removal leaves size 2 and the image becomes
  // active.
  if (activeRoiIndex == rois_.size()) activeRoiIndex = 0;
}

CRoiList::iterator CRoiList::erase(iterator pos) {
  // The image region cannot be erased; its iterator comes back unchanged, so an erasing loop has
  // to step past it itself.
  if (pos == rois_.begin() || pos == rois_.end()) return pos;
  iterator next = rois_.erase(pos);
  AfterRemoval();
  return next;
}

void CRoiList::remove(Roi roi) {
  const uint32_t i = IndexOf(std::move(roi));
  if (i == 0 || i == kNotFound) return;
  rois_.erase(rois_.begin() + i);
  AfterRemoval();
}

void CRoiList::removeAll() {
  if (rois_.size() > 1) rois_.erase(rois_.begin() + 1, rois_.end());
  activeRoiIndex = 0;
}

void CRoiList::setActiveRoi(Roi roi) {
  const uint32_t i = IndexOf(std::move(roi));
  // A null or foreign region selects the image.
  activeRoiIndex = i == kNotFound ? 0 : i;
}

void CRoiList::SetImageSize(uint16_t width, uint16_t height) {
  imageWidth = width;
  imageHeight = height;
  // The new bitmasks must exist before Rescale(), which updates them and copies their width and
  // height into the regions.
  for (Roi& roi : rois_) roi->CreateBitmask(width, height);
  Rescale();
}

void CRoiList::Rescale() {
  // Works from points and not from the last scaledPoints, so repeated size changes add up no
  // rounding error. The image region is skipped.
  for (size_t i = 1; i < rois_.size(); ++i) {
    SRoi& roi = *rois_[i];
    roi.scaledPoints.resize(roi.points.size());
    // A region stored without its image size (an XML region lacking the attributes) says
    // nothing of where its points lie in another size: it keeps them as they are rather
    // than dividing by zero.
    if ((roi.imageWidth == imageWidth && roi.imageHeight == imageHeight) || roi.imageWidth == 0 || roi.imageHeight == 0) {
      roi.scaledPoints = roi.points;
    } else {
      const double sx = static_cast<double>(imageWidth), sy = static_cast<double>(imageHeight);
      const double fx = static_cast<double>(roi.imageWidth), fy = static_cast<double>(roi.imageHeight);
      for (size_t k = 0; k < roi.points.size(); ++k) {
        // For example, x = 100 stored for a width of 320 becomes 100 / 320 * 640 = 200 in an image
        // 640 wide.
        roi.scaledPoints[k].x = roi.points[k].x / fx * sx;
        roi.scaledPoints[k].y = roi.points[k].y / fy * sy;
      }
    }
    roi.UpdateBitmask();
    roi.scaledWidth = roi.bitmaskWidth;
    roi.scaledHeight = roi.bitmaskHeight;
  }
}

std::string CRoiList::MakeName(ERoiType type, int n) {
  switch (type) {
    case ERoiType::Rect: return fmt::format("Rectangle {}", n);
    case ERoiType::Ellipse: return fmt::format("Ellipse {}", n);
    case ERoiType::Line: return fmt::format("Line {}", n);
    case ERoiType::Cursor: return fmt::format("Cursor {}", n);
    case ERoiType::MultiLine: return fmt::format("Multi Line {}", n);
    case ERoiType::Polygon: return fmt::format("Polygon {}", n);
    case ERoiType::Freehand: return fmt::format("Freehand {}", n);
    case ERoiType::Isotherm: return fmt::format("Isotherm {}", n);
    case ERoiType::MeasurementCursor: return fmt::format("Measurement Cursor {}", n);
    case ERoiType::Square: return fmt::format("Square {}", n);
    case ERoiType::Circle: return fmt::format("Circle {}", n);
    case ERoiType::Crosshair: return fmt::format("Crosshair {}", n);
    default: return fmt::format("ROI {}", n);
  }
}

std::string CRoiList::NewName(ERoiType type) const {
  // Names are taken from 1 up, so one of the first size() + 1 is always free.
  for (int n = 1;; ++n) {
    std::string name = MakeName(type, n);
    const bool taken = std::any_of(rois_.begin(), rois_.end(), [&](const Roi& r) { return r->name == name; });
    if (!taken) return name;
  }
}

bool CRoiList::CanRenameRoi(Roi roi, std::string name) const {
  // The region itself is passed over, so keeping its present name is allowed.
  return std::none_of(rois_.begin(), rois_.end(),
                      [&](const Roi& r) { return r.get() != roi.get() && r->name == name; });
}

int CRoiList::NextPaletteIndex(const CPalette* palette) const {
  std::array<SRGB, kRoiColors> colors;
  const uint32_t count = RoiColors(palette, colors);
  if (count == 0) return -1;
  std::array<uint32_t, kRoiColors> used{};
  for (const Roi& r : rois_) {
    if (r->type != ERoiType::Image && r->paletteIndex >= 0) ++used[static_cast<uint32_t>(r->paletteIndex) % count];
  }
  // Picks the least used colour, the lowest index on a tie. With four colours and regions at 0, 1
  // and 5, index 5 counts as 1, the uses are 1, 2, 0, 0 and the result is 2.
  return static_cast<int>(std::min_element(used.begin(), used.begin() + count) - used.begin());
}

void CRoiList::NextRoiColor(Roi roi, const CPalette* palette) const {
  if (!roi) return;
  roi->paletteIndex = NextPaletteIndex(palette);
  // Pure red, which stays when the palette has no region colours.
  roi->color = 255;
  if (roi->paletteIndex < 0) return;
  std::array<SRGB, kRoiColors> colors;
  const uint32_t count = RoiColors(palette, colors);
  if (count > 0) roi->color = colors[static_cast<uint32_t>(roi->paletteIndex) % count];
}

void CRoiList::ApplyRoiPalette(const CPalette* palette) {
  if (rois_.empty() || palette == nullptr) return;
  uint32_t imageColor = 0;
  if (rois_[0]->paletteIndex != -1 && palette->GetSpecialColor("imageROI", imageColor)) rois_[0]->color = imageColor;
  std::array<SRGB, kRoiColors> colors;
  const uint32_t count = RoiColors(palette, colors);
  if (count == 0) return;
  for (size_t i = 1; i < rois_.size(); ++i) {
    // Index -1 marks a colour that is the region's own and survives a palette change.
    if (rois_[i]->paletteIndex != -1) rois_[i]->color = colors[static_cast<uint32_t>(rois_[i]->paletteIndex) % count];
  }
}

void CRoiList::MakeUniqueName(SRoi& roi, uint32_t before) const {
  // Suffixes are put on the original name, so they do not pile up. If the list has "Spot" and
  // "Spot (1)", a loaded "Spot" becomes "Spot (1)", then "Spot (2)"; passes repeat until one finds
  // no clash, as a new name may match a region already passed.
  const std::string base = roi.name;
  int k = 1;
  for (bool changed = true; changed;) {
    changed = false;
    // Only regions listed before the load are compared, and not the image at 0.
    for (uint32_t i = 1; i < before && i < rois_.size(); ++i) {
      if (roi.name == rois_[i]->name) {
        roi.name = fmt::format("{} ({})", base, k++);
        changed = true;
      }
    }
  }
}

// Unlike add(), keeps the image size each region was stored with, because Rescale() needs it to
// convert the points.
void CRoiList::AppendLoaded(std::vector<Roi>& loaded, uint32_t before) {
  for (Roi& roi : loaded) {
    roi->scaledPoints = roi->points;
    roi->CreateBitmask(imageWidth, imageHeight);
    MakeUniqueName(*roi, before);
    rois_.push_back(std::move(roi));
  }
  loaded.clear();
  Rescale();
}

bool CRoiList::Load(IFile* file) {
  if (file == nullptr) return false;
  char magic[4] = {};
  const uint32_t got = file->Read(magic, 4);
  // Back to where the form starts: by what was read, which a short stream makes fewer
  // than four bytes.
  if (got > 0) file->Seek(-static_cast<int64_t>(got), IFile::kCurrent);
  // Anything else, a stream shorter than four bytes included, is tried as XML. LoadBinary() reads
  // the four letters again, hence the step back above.
  if (got == 4 && magic[0] == 'S' && magic[1] == 'R' && magic[2] == 'O' && magic[3] == 'I') return LoadBinary(file);
  return LoadXml(file);
}

bool CRoiList::Load(const std::wstring& path) {
  std::unique_ptr<IFile> file = fileSystem()->OpenFile(path, OpenExisting | Read);
  if (!file) return false;
  const bool ok = Load(file.get());
  file->Close();
  return ok;
}

// Saving writes XML only; the binary form is just read.
bool CRoiList::Save(IFile* file, uint32_t which) { return SaveXml(file, which); }

bool CRoiList::Save(const std::wstring& path, uint32_t which) {
  std::unique_ptr<IFile> file = fileSystem()->OpenFile(path, CreateAlways | Write);
  if (!file) return false;
  const bool ok = Save(file.get(), which);
  file->Close();
  return ok;
}

}  // namespace tqa::reduce
