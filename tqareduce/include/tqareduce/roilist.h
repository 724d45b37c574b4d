#pragma once
// The regions of interest of one image. Element 0 is always the whole-image region
// "Image"; the others follow in the order they were added. The list knows the image size
// its regions are rasterised for, the active region, how new regions are named and
// coloured, and carries every region through a change of image size: only scaledPoints
// follow the size, points stay as created or stored, so shrinking and enlarging gives
// back exactly the stored coordinates.
//
// Copies of a list share its regions (the shared pointers are copied, not the regions).
// The list is read from a binary form that begins with "SROI" or from the XML element
// "roiList", and written in the XML form. Loads append behind the regions already held,
// as many as the bytes hold (the list itself sets no number); a region whose name an
// earlier one bears is renamed "name (k)".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqareduce/export.h"
#include "tqareduce/roi.h"

namespace tqa {
class CXMLFile;
class IFile;
}  // namespace tqa

namespace tqa::reduce {

class CPalette;

class TQAREDUCE_API CRoiList {
 public:
  using Roi = std::shared_ptr<SRoi>;
  using iterator = std::vector<Roi>::iterator;
  using const_iterator = std::vector<Roi>::const_iterator;

  static constexpr uint32_t kAll = 0xFFFFFFFF;
  static constexpr uint32_t kNotFound = 0xFFFFFFFF;

  CRoiList();
  CRoiList(const CRoiList& other);
  CRoiList& operator=(const CRoiList& other);
  ~CRoiList();

  uint32_t size() const noexcept { return static_cast<uint32_t>(rois_.size()); }
  Roi at(uint32_t index) const;
  Roi& operator[](size_t index) { return rois_[index]; }
  const Roi& operator[](size_t index) const { return rois_[index]; }
  iterator begin() noexcept { return rois_.begin(); }
  iterator end() noexcept { return rois_.end(); }
  const_iterator begin() const noexcept { return rois_.begin(); }
  const_iterator end() const noexcept { return rois_.end(); }
  Roi imageRoi() const;
  // Empty when the active index is out of range.
  Roi activeRoi() const;
  // The index of the element holding this very region, kNotFound when none does.
  uint32_t IndexOf(Roi roi) const noexcept;

  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  uint32_t activeRoiIndex = 0;

  // Takes the region's points to lie in the list's image size, gives it a mask of that
  // size and appends it. A null pointer is not appended.
  void add(Roi roi);
  // A region of the type named NewName(type), coloured from the palette's "roi" colours
  // when a palette is given, added.
  Roi AddNewRoi(ERoiType type, const std::vector<SPointF>& points, const CPalette* palette);
  // Element 0 stays; a removal resets an active index that equals the new size to 0.
  iterator erase(iterator pos);
  void remove(Roi roi);
  void removeAll();
  void setActiveRoi(Roi roi);
  // Sets the size, gives every region a mask of it and rescales.
  void SetImageSize(uint16_t width, uint16_t height);

  // The type's name template with n ("Rectangle 3"); NewName the first n from 1 whose
  // name no element bears.
  static std::string MakeName(ERoiType type, int n);
  std::string NewName(ERoiType type) const;
  // False when another region of the list bears exactly that name.
  bool CanRenameRoi(Roi roi, std::string name) const;
  // The least used entry of the palette's "roi" colours (the lowest of equals), -1 when
  // the palette has none.
  int NextPaletteIndex(const CPalette* palette) const;
  void NextRoiColor(Roi roi, const CPalette* palette) const;
  // Colours every region from its palette index; regions without one keep theirs.
  void ApplyRoiPalette(const CPalette* palette);

  // Reads the binary form when the stream starts with "SROI", else the XML document.
  [[nodiscard]] bool Load(IFile* file);
  [[nodiscard]] bool Load(const std::wstring& path);
  // The XML form, of every region (kAll) or of the one with that index.
  bool Save(IFile* file, uint32_t which);
  bool Save(const std::wstring& path, uint32_t which);
  // The element "roiList" at the document's cursor; appends its regions.
  [[nodiscard]] bool LoadXml(CXMLFile& xml);
  // Inserts the element "roiList" at the cursor (CXMLFile::Insert after it).
  bool SaveXml(CXMLFile& xml, uint32_t which) const;

 private:
  bool LoadBinary(IFile* file);
  [[nodiscard]] bool LoadXml(IFile* file);
  bool SaveXml(IFile* file, uint32_t which) const;
  void Rescale();
  // Appends regions a load read: scaledPoints from points, a mask of the list's size, a
  // name unique among the first `before` elements; then rescales.
  void AppendLoaded(std::vector<Roi>& loaded, uint32_t before);
  void MakeUniqueName(SRoi& roi, uint32_t before) const;
  void AfterRemoval();

  std::vector<Roi> rois_;
};

}  // namespace tqa::reduce
