// The region list: element 0, naming, removal and the active index, palette colours,
// rescaling, and both file forms: binary files built apart with Python's struct
// (tests/peers/sroi_struct.py), the XML form read back by Python's ElementTree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/palette.h"
#include "tqareduce/roilist.h"

using namespace tqa::reduce;

namespace {

using Points = std::vector<SPointF>;

// The walk includes element 0, so each expected list of names starts with "Image".
std::vector<std::string> Names(const CRoiList& list) {
  std::vector<std::string> names;
  for (const auto& roi : list) names.push_back(roi->name);
  return names;
}

// Entry i gets 0x010203 * (i + 1), so no entry is black and no two are alike: entry 2 is 0x030609.
// A test can therefore tell from a region's colour which entry it came from.
CPalette PaletteWithRoiColors(uint32_t count) {
  CPalette palette;
  std::vector<tqa::SRGB> colors(count);
  for (uint32_t i = 0; i < count; ++i) colors[i] = 0x010203u * (i + 1);
  palette.SetSpecialPalette("roi", colors.data(), count);
  return palette;
}

// The list saved in the XML form and loaded into a new list of its image size.
CRoiList SavedAndLoadedBack(CRoiList& list) {
  tqa::CMemFile saved;
  CRoiList back;
  back.SetImageSize(static_cast<uint16_t>(list.imageWidth), static_cast<uint16_t>(list.imageHeight));
  // These checks are EXPECT and not ASSERT because a GoogleTest ASSERT returns without a value and
  // cannot stand in a function that returns one. After a failure the caller still gets a list and
  // must check its size.
  EXPECT_TRUE(list.Save(&saved, CRoiList::kAll));
  // Saving leaves the position at the end of the stream, and Load reads from the current position,
  // so without this step it would find nothing.
  saved.SeekToBegin();
  EXPECT_TRUE(back.Load(&saved));
  return back;
}

// Each call makes a new region. Two calls with the same name give two regions that the list tells
// apart by identity, which the removal and lookup tests rely on.
std::shared_ptr<SRoi> Named(const std::string& name, ERoiType type = ERoiType::Rect) {
  return CreateRoi(name, type, {{1, 1}, {5, 1}, {5, 5}, {1, 5}});
}

}  // namespace

TEST(RoiList, NewListHoldsTheImageRegion) {
  CRoiList list;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.imageWidth, 0u);
  EXPECT_EQ(list.imageHeight, 0u);
  const auto image = list.imageRoi();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->name, "Image");
  EXPECT_EQ(image->type, ERoiType::Image);
  EXPECT_EQ(image->color, 0x808080u);
  EXPECT_EQ(image->paletteIndex, 0);
  EXPECT_EQ(image->emissivity, 1.0);
  EXPECT_EQ(image->distance, 1.0);
  EXPECT_EQ(list.activeRoi(), image);
  // An index past the end gives a null pointer, so callers can test the result and need no check
  // of the size first.
  EXPECT_FALSE(list.at(1));
  EXPECT_EQ(list.IndexOf(Named("x")), CRoiList::kNotFound);

  // The Image region never has a mask, whatever the size.
  list.SetImageSize(8, 4);
  EXPECT_FALSE(image->bitmask);
}

TEST(RoiList, NamesAndRenames) {
  // The number follows the label of the type. Image and values outside the enumeration share the
  // label "ROI".
  const std::map<ERoiType, std::string> templates = {
      {ERoiType::Rect, "Rectangle 7"}, {ERoiType::Ellipse, "Ellipse 7"}, {ERoiType::Line, "Line 7"},
      {ERoiType::Cursor, "Cursor 7"}, {ERoiType::MultiLine, "Multi Line 7"}, {ERoiType::Polygon, "Polygon 7"},
      {ERoiType::Freehand, "Freehand 7"}, {ERoiType::Isotherm, "Isotherm 7"},
      {ERoiType::MeasurementCursor, "Measurement Cursor 7"}, {ERoiType::Square, "Square 7"},
      {ERoiType::Circle, "Circle 7"}, {ERoiType::Crosshair, "Crosshair 7"}, {ERoiType::Image, "ROI 7"},
      {static_cast<ERoiType>(50), "ROI 7"}, {static_cast<ERoiType>(-1), "ROI 7"}};
  for (const auto& [type, name] : templates) EXPECT_EQ(CRoiList::MakeName(type, 7), name);

  CRoiList list;
  list.SetImageSize(16, 16);
  EXPECT_EQ(list.NewName(ERoiType::Rect), "Rectangle 1");
  EXPECT_EQ(list.NewName(ERoiType::Image), "ROI 1");
  auto first = list.AddNewRoi(ERoiType::Rect, {{1, 1}, {5, 1}, {5, 5}, {1, 5}}, nullptr);
  EXPECT_EQ(first->name, "Rectangle 1");
  // A new name takes the lowest number that no element bears. With "Rectangle 1" held the next is
  // 2; once it is removed, 1 is free again although "Rectangle 2" is still there.
  EXPECT_EQ(list.NewName(ERoiType::Rect), "Rectangle 2");
  auto second = list.AddNewRoi(ERoiType::Rect, {{1, 1}, {5, 1}, {5, 5}, {1, 5}}, nullptr);
  list.remove(first);
  EXPECT_EQ(list.NewName(ERoiType::Rect), "Rectangle 1");
  // A null palette leaves the colour defaults.
  EXPECT_EQ(second->paletteIndex, -1);
  EXPECT_EQ(second->color, 255u);

  EXPECT_FALSE(list.CanRenameRoi(second, "Image"));
  // A region's own name does not count as taken, so renaming it to what it is already called is
  // allowed.
  EXPECT_TRUE(list.CanRenameRoi(list.imageRoi(), "Image"));
  EXPECT_TRUE(list.CanRenameRoi(second, "Rectangle 2"));
  EXPECT_TRUE(list.CanRenameRoi(second, "rectangle 2x"));
  // A region outside the list is refused any name an element bears.
  EXPECT_FALSE(list.CanRenameRoi(Named("Rectangle 2"), "Rectangle 2"));
}

TEST(RoiList, RemovalKeepsElementZeroAndFollowsTheActiveIndex) {
  struct Case {
    uint32_t active;
    const char* removed;
    std::vector<std::string> left;
    uint32_t activeAfter;
  } cases[] = {
      {2, "A", {"Image", "B"}, 0},       // the index equals the new size
      {1, "A", {"Image", "B"}, 1},       // stays, and names B
      {2, "Image", {"Image", "A", "B"}, 2},
      {1, "stranger", {"Image", "A", "B"}, 1},
      {7, "B", {"Image", "A"}, 7},       // out of range stays out of range
  };
  // Each case starts from a new list of Image, A and B, so indices 0 to 2 are valid before the
  // removal and 0 to 1 after it.
  for (const Case& c : cases) {
    CRoiList list;
    list.SetImageSize(8, 8);
    auto a = Named("A"), b = Named("B");
    list.add(a);
    list.add(b);
    list.activeRoiIndex = c.active;
    const std::string removed = c.removed;
    // The stranger is a new region that is also called "A". The list must stay whole, which shows
    // that removal goes by identity and not by name.
    list.remove(removed == "A" ? a : removed == "B" ? b : removed == "Image" ? list.imageRoi() : Named("A"));
    EXPECT_EQ(Names(list), c.left) << c.removed;
    EXPECT_EQ(list.activeRoiIndex, c.activeAfter) << c.removed;
    if (c.activeAfter >= list.size()) {
      // An index out of range is kept as it is, so activeRoi must answer with null and callers
      // have to expect that.
      EXPECT_FALSE(list.activeRoi());
    }
  }

  CRoiList list;
  for (const char* n : {"A", "B", "C", "D"}) list.add(Named(n));
  // Element 0 cannot be erased: the call changes nothing and returns the position it was given, so
  // a loop that erases until the list is empty would not end.
  EXPECT_EQ(list.erase(list.begin()), list.begin());
  EXPECT_EQ(list.size(), 5u);
  // Position 2 is B. As with a standard container, the result points to the element that moved
  // into its place, here C, and the list is now Image, A, C, D.
  auto at = list.erase(list.begin() + 2);
  EXPECT_EQ((*at)->name, "C");
  list.activeRoiIndex = 3;
  list.setActiveRoi(list.at(2));
  EXPECT_EQ(list.activeRoiIndex, 2u);
  list.setActiveRoi(Named("elsewhere"));
  // A region that the list does not hold makes element 0 active; the former index 2 is not kept.
  EXPECT_EQ(list.activeRoiIndex, 0u);
  list.activeRoiIndex = 3;
  list.removeAll();
  EXPECT_EQ(Names(list), std::vector<std::string>{"Image"});
  // Index 3 would point past the single element left, so removing all regions also resets it.
  EXPECT_EQ(list.activeRoiIndex, 0u);
  list.add(nullptr);
  // A null region is dropped, so code that walks the list can use each element without a check.
  EXPECT_EQ(list.size(), 1u);
}

TEST(RoiList, CopiesShareTheirRegions) {
  CRoiList list;
  list.add(Named("A"));
  // The copy has its own sequence but the same region objects. Renaming through one list shows in
  // the other, while adding B to the copy leaves the first list at two elements.
  CRoiList copy(list);
  copy[1]->name = "Changed";
  EXPECT_EQ(list[1]->name, "Changed");
  copy.add(Named("B"));
  EXPECT_EQ(list.size(), 2u);
  CRoiList assigned;
  assigned = copy;
  // The lookup finds the region at 1 because two copies later it is still the same object.
  EXPECT_EQ(assigned.IndexOf(list[1]), 1u);
  // A region outlives the lists that held it.
  std::shared_ptr<SRoi> kept;
  {
    CRoiList scoped;
    scoped.add(Named("kept"));
    kept = scoped.at(1);
  }
  EXPECT_EQ(kept->name, "kept");
}

TEST(RoiList, PaletteColours) {
  const CPalette four = PaletteWithRoiColors(4);
  CRoiList list;
  // Index -1 means no palette colour and counts for no entry. Index 5 wraps around the four
  // entries: 5 mod 4 = 1.
  for (int p : {0, 1, 1, -1, 5}) {
    auto roi = Named("r" + std::to_string(p));
    roi->paletteIndex = p;
    list.add(roi);
  }
  // Entry 1 is used three times (1, 1, 5), 0 once, 2 and 3 never; element 0 (type Image)
  // is not counted.
  EXPECT_EQ(list.NextPaletteIndex(&four), 2);
  // Entries 2 and 3 are both unused, and the lower one wins. The new region counts from now on,
  // which leaves entry 3 as the only unused one for the next call.
  auto next = list.AddNewRoi(ERoiType::Ellipse, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, &four);
  EXPECT_EQ(next->paletteIndex, 2);
  EXPECT_EQ(next->color, 0x010203u * 3);
  EXPECT_EQ(list.NextPaletteIndex(&four), 3);

  const CPalette none;
  // A palette without region colours and a null palette give the same answer, -1, and a region
  // added with either keeps the default colour.
  EXPECT_EQ(list.NextPaletteIndex(&none), -1);
  EXPECT_EQ(list.NextPaletteIndex(nullptr), -1);
  auto plain = list.AddNewRoi(ERoiType::Rect, {}, &none);
  EXPECT_EQ(plain->paletteIndex, -1);
  EXPECT_EQ(plain->color, 255u);

  // More than 16 colours: only the first 16 count.
  const CPalette many = PaletteWithRoiColors(20);
  CRoiList wide;
  for (int p = 0; p < 16; ++p) {
    auto roi = Named("w");
    roi->paletteIndex = p;
    wide.add(roi);
  }
  // Each of the entries 0 to 15 is used once, and the tie goes to the lowest. If entries 16 to 19
  // counted, one of them would be unused and would win.
  EXPECT_EQ(wide.NextPaletteIndex(&many), 0);

  CPalette withImage = PaletteWithRoiColors(4);
  withImage.SetSpecialColor("imageROI", 0x445566);
  CRoiList recolour;
  auto six = Named("six");
  six->paletteIndex = 6;
  six->color = 1;
  auto loose = Named("loose");
  loose->color = 77;
  recolour.add(six);
  recolour.add(loose);
  recolour.ApplyRoiPalette(&withImage);
  // The index 6 wraps to 6 mod 4 = 2, whose colour is 0x010203 * 3. Only the colour is written;
  // the stored index stays 6, so a later palette with more entries can still give another colour.
  EXPECT_EQ(six->color, 0x010203u * 3);
  EXPECT_EQ(six->paletteIndex, 6);
  // A region without a palette index keeps the colour it was given, whatever the palette.
  EXPECT_EQ(loose->color, 77u);
  // The Image region takes its colour from "imageROI" and not from entry 0 of the region colours,
  // though its index is 0. With index -1, set below, it is left alone like other regions.
  EXPECT_EQ(recolour.imageRoi()->color, 0x445566u);
  recolour.imageRoi()->paletteIndex = -1;
  recolour.imageRoi()->color = 9;
  recolour.ApplyRoiPalette(&withImage);
  EXPECT_EQ(recolour.imageRoi()->color, 9u);
}

TEST(RoiList, ImageSizeChangesGiveBackTheStoredPoints) {
  CRoiList list;
  list.SetImageSize(320, 240);
  auto cursor = CreateCursorRoi("c", {10, 20});
  list.add(cursor);
  // Coordinates whose scaled forms are inexact.
  auto odd = CreateRoi("p", ERoiType::Polygon, {{0.1, 0.7}, {311.3, 3.3}, {100.9, 239.1}});
  list.add(odd);
  // Taken before the first change of size, as the reference that the points must still equal bit
  // for bit at the end.
  const Points stored = odd->points;

  list.SetImageSize(640, 480);
  // The region was added at 320 by 240, so 640 by 480 doubles it: (10,20) becomes (20,40). Only
  // the scaled points move; the stored ones stay in the coordinates of the size the region was
  // made for.
  EXPECT_EQ(cursor->scaledPoints, (Points{{20, 40}}));
  EXPECT_EQ(cursor->points, (Points{{10, 20}}));
  EXPECT_EQ(cursor->scaledWidth, 640u);
  EXPECT_EQ(cursor->bitmaskWidth, 640u);
  // The mask is rebuilt at the new size, so the cursor's pixel is now row 40, column 20.
  EXPECT_EQ(cursor->bitmask[40 * cursor->bitmaskStride + 20], 1);
  // A size with odd ratios in between. Scaling must start from the stored points each time: if it
  // started from the last scaled ones, the rounding errors would remain after the return to 320 by
  // 240, and the exact comparisons below would fail.
  list.SetImageSize(317, 203);
  list.SetImageSize(320, 240);
  EXPECT_EQ(cursor->scaledPoints, (Points{{10, 20}}));
  EXPECT_EQ(odd->scaledPoints, stored);
  EXPECT_EQ(odd->points, stored);
  EXPECT_EQ(odd->imageWidth, 320u);
  EXPECT_EQ(cursor->scaledHeight, 240u);
}

TEST(RoiList, RegionWithoutImageSizeKeepsItsPoints) {
  // A region read without its own image size would otherwise be divided by zero.
  const std::string text =
      R"(<roiList version="1.6"><rois><roi name="a" type="Cursor"><points><point x="3" y="4"/></points></roi></rois></roiList>)";
  CRoiList list;
  list.SetImageSize(64, 48);
  tqa::CXMLFile doc;
  ASSERT_TRUE(doc.LoadFromString(text));
  ASSERT_TRUE(list.LoadXml(doc));
  ASSERT_EQ(list.size(), 2u);
  // The document gives no image size for the region and it stays 0, neither the list's 64 nor a
  // guess, which is why the points are used unscaled at both sizes.
  EXPECT_EQ(list[1]->imageWidth, 0u);
  EXPECT_EQ(list[1]->scaledPoints, (Points{{3, 4}}));
  list.SetImageSize(128, 96);
  EXPECT_EQ(list[1]->scaledPoints, (Points{{3, 4}}));
  EXPECT_EQ(list[1]->bitmask[4 * list[1]->bitmaskStride + 3], 1);
}

// ---- The binary form ----

namespace {

// Gives the tests of the binary form their files. The peer script runs once for the suite and
// writes them into one folder, which the tests share and only read, so their order does not
// matter.
class SroiFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tqatest::TempDir;
    tqatest::Peer("sroi_struct.py", {dir_->path()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::vector<uint8_t> Bytes(const std::string& name) { return tqatest::ReadFile(dir_->file(name + ".sroi")); }
  static std::wstring Path(const std::string& name) { return tqa::towide(dir_->file(name + ".sroi")); }
  // Loads from memory through a stream that can keep its size to itself. The flag is set after
  // writing and rewinding, so it affects only what Load sees.
  static bool LoadBytes(CRoiList& list, const std::vector<uint8_t>& bytes, bool hideSize = false) {
    tqatest::ShortFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToBegin();
    file.hideSize = hideSize;
    return list.Load(&file);
  }
  static tqatest::TempDir* dir_;
};

tqatest::TempDir* SroiFixtures::dir_ = nullptr;

// A clean flag marks the limits of a unit as given. The binary form is expected to leave all of
// them clean, while the XML form leaves units it does not name dirty.
void ExpectAllClean(const SRoi& roi) {
  for (bool dirty : roi.isothermDirty) EXPECT_FALSE(dirty) << roi.name;
}

}  // namespace

TEST_F(SroiFixtures, RectangleVersions) {
  for (int minor = 0; minor < 3; ++minor) {
    SCOPED_TRACE(minor);
    CRoiList list;
    list.SetImageSize(640, 480);
    ASSERT_TRUE(list.Load(Path("v0_" + std::to_string(minor))));
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Image", "Box", "Spot"}));
    const SRoi& box = *list[1];
    EXPECT_EQ(box.points, (Points{{21, 11}, {40, 11}, {40, 30}, {21, 30}}));
    // The image size expected for the region equals that of the list, so the scale is 1 and both
    // sets of points agree.
    EXPECT_EQ(box.scaledPoints, box.points);
    EXPECT_EQ(box.type, ERoiType::Rect);
    EXPECT_EQ(box.color, 0x0000FFu);
    EXPECT_TRUE(box.drawName);
    EXPECT_EQ(box.namePos, ERoiNamePos::TopRight);
    EXPECT_EQ(box.emissivity, 0.95);
    EXPECT_FALSE(box.useEmissivity);
    // The distance and its switch are read from version 0.1 on. A 0.0 file leaves the defaults,
    // 1.0 and off, and must not take the next bytes for them.
    EXPECT_EQ(box.useDistance, minor >= 1);
    EXPECT_EQ(box.distance, minor >= 1 ? 2.5 : 1.0);
    EXPECT_EQ(box.imageWidth, 640u);
    EXPECT_EQ(box.imageHeight, 480u);
    EXPECT_EQ(box.paletteIndex, -1);
    EXPECT_EQ(box.bitmaskWidth, 640u);
    ExpectAllClean(box);
    // A cursor's corners are not moved.
    EXPECT_EQ(list[2]->points, (Points{{2, 1}, {4, 1}, {4, 3}, {2, 3}}));
    EXPECT_EQ(list[2]->type, ERoiType::Cursor);
    EXPECT_EQ(list[2]->distance, minor >= 1 ? 7.0 : 1.0);
  }
}

TEST_F(SroiFixtures, PointVersions) {
  for (int minor = 0; minor < 6; ++minor) {
    SCOPED_TRACE(minor);
    CRoiList list;
    list.SetImageSize(640, 480);
    const auto bytes = Bytes("v1_" + std::to_string(minor));
    ASSERT_TRUE(LoadBytes(list, bytes));
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Image", "Box", "Edge", "Spot"}));
    const SRoi& box = *list[1];
    const SRoi& edge = *list[2];
    const SRoi& spot = *list[3];
    EXPECT_EQ(box.points, (Points{{11, 11}, {40, 11}, {40, 30}, {11, 30}}));
    EXPECT_EQ(edge.points, (Points{{10, 10}, {40, 10}, {40, 30}, {10, 30}}));
    EXPECT_EQ(spot.points, (Points{{10, 20}}));
    // The region's own size from 1.4, the file's from 1.3, the list's before.
    const uint32_t boxWidth = minor >= 3 ? 320 : 640, edgeWidth = minor >= 4 ? 640 : boxWidth;
    EXPECT_EQ(box.imageWidth, boxWidth);
    // Both sizes have the ratio 4 to 3: a width of 320 expects 320 * 3 / 4 = 240, and 640 expects
    // 480.
    EXPECT_EQ(box.imageHeight, boxWidth * 3 / 4);
    EXPECT_EQ(edge.imageWidth, edgeWidth);
    // A region stored for 320 by 240 is doubled for this list of 640 by 480, so (10,20) becomes
    // (20,40). Before 1.3 the list's own size is assumed, and the point stays put.
    EXPECT_EQ(spot.scaledPoints, boxWidth == 320 ? (Points{{20, 40}}) : (Points{{10, 20}}));
    EXPECT_EQ(spot.scaledWidth, 640u);
    EXPECT_EQ(box.color, 0x123456u);
    // The palette index is read from 1.5 on; older files leave -1, so their colours are not
    // replaced by a palette.
    EXPECT_EQ(box.paletteIndex, minor >= 5 ? 7 : -1);
    EXPECT_TRUE(box.useEmissivity);
    EXPECT_EQ(box.emissivity, 0.5);
    EXPECT_FALSE(box.useDistance);  // the byte 2 is not true
    EXPECT_EQ(box.distance, 3.5);
    EXPECT_EQ(box.trackMode, EIsothermTrackMode::ByColor);
    EXPECT_TRUE(box.useMin);
    EXPECT_FALSE(box.useMax);
    EXPECT_FALSE(box.invert);
    EXPECT_EQ(box.minColor, 11);
    EXPECT_EQ(box.maxColor, 22);
    for (size_t u = 0; u < 8; ++u) {
      // Version 1.0 gives the same limits, 20 and 30, for all eight units. Later versions give
      // each unit its own: unit 3 has 30 and 35.
      EXPECT_EQ(spot.isothermMin[u], minor == 0 ? 20.0 : u * 10.0);
      EXPECT_EQ(spot.isothermMax[u], minor == 0 ? 30.0 : u * 10.0 + 5.0);
    }
    // The scaled limits are read from 1.2 on; before that the defaults 0.1 and 0.9 stay.
    EXPECT_EQ(spot.minValueScaled, minor >= 2 ? 0.25 : 0.1);
    EXPECT_EQ(spot.maxValueScaled, minor >= 2 ? 0.75 : 0.9);
    ExpectAllClean(spot);
    EXPECT_EQ(list.imageRoi()->color, minor == 5 ? 0x00FF00u : 0x808080u);
    EXPECT_EQ(list.imageRoi()->paletteIndex, minor == 5 ? 3 : 0);

    // Loading again renames behind the regions already held.
    ASSERT_TRUE(LoadBytes(list, bytes));
    // Load appends and does not replace, so the second pass doubles the regions. Names that are
    // already held get a suffix, which keeps the old regions reachable by name.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Image", "Box", "Edge", "Spot", "Box (1)", "Edge (1)", "Spot (1)"}));
  }
}

TEST_F(SroiFixtures, NamesAndCounts) {
  CRoiList list;
  list.SetImageSize(32, 32);
  ASSERT_TRUE(LoadBytes(list, Bytes("longname")));
  EXPECT_EQ(list[1]->name, std::string(128, 'N'));

  // The list holds any number of regions, so a load takes as many as its bytes hold, in
  // either major, from a stream that tells its size and from one that does not; and what
  // it loaded it saves and loads back.
  struct Count {
    const char* fixture;
    uint32_t regions;
    const char* name;
  } counts[] = {{"count256", 256, "R"}, {"count257", 257, "R"}, {"count4000", 4000, "R"}, {"rect4000", 4000, "B"}};
  for (const Count& c : counts) {
    for (const bool hideSize : {false, true}) {
      SCOPED_TRACE(std::string(c.fixture) + (hideSize ? " (size hidden)" : ""));
      CRoiList full;
      full.SetImageSize(4, 4);
      ASSERT_TRUE(LoadBytes(full, Bytes(c.fixture), hideSize));
      // One more than the file holds, for element 0, which makes c.regions the index of the last
      // region loaded.
      ASSERT_EQ(full.size(), c.regions + 1);
      // The names within one load are not compared with each other.
      EXPECT_EQ(full[c.regions]->name, c.name);
      EXPECT_EQ(full[c.regions]->bitmaskWidth, 4u);
      // Fixtures whose name starts with r hold rectangles, which become four corner points; the
      // others hold a single point for each region.
      EXPECT_EQ(full[c.regions]->points.size(), c.fixture[0] == 'r' ? 4u : 1u);
      if (hideSize) continue;
      const CRoiList back = SavedAndLoadedBack(full);
      ASSERT_EQ(back.size(), full.size());
      EXPECT_EQ(back[c.regions]->points, full[c.regions]->points);
    }
  }
}

TEST_F(SroiFixtures, RefusedFilesAppendNothing) {
  struct Case {
    const char* fixture;
    bool hideSize;
    // A part of the expected log line. When the stream tells its size, a count is checked against
    // the bytes left before any region is read: 702 bytes are two regions of 351, too few for 3.
    // When the size is hidden, reading must go on until a region runs short, so the same file
    // fails at region 3.
    const char* logged;
  } cases[] = {
      {"count_beyond", false, "3 regions, 702 bytes left"},
      {"count_beyond", true, "region 3 of 3 is cut short"},
      {"count_max", false, "4294967295 regions, 351 bytes left"},
      {"count_max", true, "region 2 of 4294967295 is cut short"},
      {"bad_v1_6", false, "version 1.6"},
      {"bad_v2_0", false, "version 2.0"},
      {"bad_v0_3", false, "version 0.3"},
      {"cut", false, "region 2 of 2 is cut short"},
      {"cut", true, "region 2 of 2 is cut short"},
      {"hugecount", false, "a region of 4294967295 points"},
      {"hugecount", true, "region 1 of 1 is cut short"},
      {"header_only", false, "3 regions, 0 bytes left"},
      {"header_only", true, "region 1 of 3 is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.hideSize ? " (size hidden)" : ""));
    CRoiList list;
    list.SetImageSize(16, 16);
    list.add(Named("kept"));
    tqatest::LogCapture log;
    EXPECT_FALSE(LoadBytes(list, Bytes(c.fixture), c.hideSize));
    EXPECT_NE(log.Take().find(c.logged), std::string::npos);
    // Regions read before the failure are dropped too. A load appends all of its regions or none,
    // and the one held before stays.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Image", "kept"}));
  }
  // A 1.5 header's whole-image colour is taken before the count is refused.
  CRoiList list;
  EXPECT_FALSE(LoadBytes(list, Bytes("count_beyond")));
  EXPECT_EQ(list.imageRoi()->color, 0x00FF00u);
}

TEST_F(SroiFixtures, ShortStreamsAreReadFromWhereTheyStart) {
  // A stream with fewer than four bytes left is handed to the XML reader from its own
  // position, never from bytes before it.
  struct Watch : tqatest::ShortFile {
    // The lowest position reached by a seek. It starts at the largest value, so a load that never
    // seeks passes the check as well.
    int64_t lowest = INT64_MAX;
    int64_t Seek(int64_t offset, uint32_t origin) override {
      const int64_t at = ShortFile::Seek(offset, origin);
      // Asks for the position after the move and not for the offset, so seeks relative to the
      // current position or the end are judged alike.
      lowest = std::min(lowest, GetPosition());
      return at;
    }
  };
  // Tails of zero to three bytes, all too short for a four-byte signature. The four bytes before
  // them would complete one if the reader stepped back over the start.
  for (const std::string tail : {"", "<", "<r", "SRO"}) {
    Watch file;
    const std::string text = "SROI" + tail;
    file.Write(text.data(), static_cast<uint32_t>(text.size()));
    file.Seek(4, tqa::IFile::kBegin);
    // Forgets the positions of the test's own seek, so that only those made by Load count.
    file.lowest = INT64_MAX;
    CRoiList list;
    EXPECT_FALSE(list.Load(&file)) << tail;
    EXPECT_GE(file.lowest, 4) << tail;
    EXPECT_EQ(list.size(), 1u);
  }
  CRoiList list;
  // The cast picks the overload that takes a stream; a bare nullptr would not say which one is
  // meant.
  EXPECT_FALSE(list.Load(static_cast<tqa::IFile*>(nullptr)));
  EXPECT_FALSE(list.Load(Path("missing")));
}

// ---- The XML form ----

namespace {

// ElementTree's reading of a document, one line per element: depth, tag and attributes
// as name=value, decoded from the peer's hexadecimal.
std::string ElementTree(const std::string& path) {
  std::string out;
  for (const std::string& line : tqa::Split(tqatest::Peer("xml_elementtree.py", {path}), "\n")) {
    if (line.empty()) continue;
    std::string decoded;
    // The fields are parted by spaces and a name from its value by "=". Hexadecimal holds neither,
    // so no value can be cut in two, even one that has spaces or "=" in its own text.
    std::vector<std::string> fields = tqa::Split(line, " ");
    fields.pop_back();  // the text
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) decoded += ' ';
      // The first field is the depth, a plain number that must not be decoded as hexadecimal.
      if (i == 0) {
        decoded += fields[i];
        continue;
      }
      const std::vector<std::string> kv = tqa::Split(fields[i], "=");
      // A tag has no "=" and gives one piece, an attribute gives two; the loop decodes both kinds
      // and puts the "=" back.
      for (size_t k = 0; k < kv.size(); ++k) {
        if (k) decoded += '=';
        const tqatest::Bytes text = tqatest::FromHex(kv[k]);
        decoded.append(text.begin(), text.end());
      }
    }
    out += decoded + "\n";
  }
  return out;
}

}  // namespace

TEST(RoiListXml, SavedDocumentAsElementTreeReadsIt) {
  CRoiList list;
  list.SetImageSize(64, 48);
  auto rect = CreateRectRoi("Box", tqa::reduce::SRectF(1.5, 2, 10, 20.25));
  // Red is the low byte in memory but comes first in the file, so 0x0000FF is written as #FF0000.
  rect->color = 0x0000FF;
  list.add(rect);
  auto iso = CreateAboveIsothermRoi("Hot", tqa::EUnit::TemperatureFactory, tqa::ETempType::Kelvin, 300.5);
  list.add(iso);
  list.activeRoiIndex = 1;
  tqatest::TempDir dir;
  ASSERT_TRUE(list.Save(tqa::towide(dir.file("all.xml")), CRoiList::kAll));
  // An index instead of kAll writes that one region, here "Hot", and sets the active index to 0,
  // since 1 would no longer name the same region. Index 0 writes no region at all, but the
  // imageRoi element is still there.
  ASSERT_TRUE(list.Save(tqa::towide(dir.file("two.xml")), 2));
  ASSERT_TRUE(list.Save(tqa::towide(dir.file("none.xml")), 0));

  // Of the isotherm's eight units only the Kelvin one is written, as its limits alone were given.
  // The rectangle has no isothermSettings, and the isotherm's points element is empty because it
  // has no outline.
  EXPECT_EQ(ElementTree(dir.file("all.xml")),
            "0 roiList version=1.6 imageWidth=64 imageHeight=48 activeRoiIndex=1\n"
            "1 imageRoi color=#808080 paletteIndex=0\n"
            "1 rois\n"
            "2 roi name=Box type=Rect drawName=true drawMinMaxMarkers=true namePos=TopLeft onImageStat=None "
            "color=#FF0000 paletteIndex=-1 imageWidth=64 imageHeight=48\n"
            "3 objectParameters emissivity=1 useEmissivity=false distance=1 useDistance=false\n"
            "3 points\n"
            "4 point x=1.5 y=2\n4 point x=10 y=2\n4 point x=10 y=20.25\n4 point x=1.5 y=20.25\n"
            "2 roi name=Hot type=Isotherm drawName=true drawMinMaxMarkers=true namePos=TopLeft onImageStat=None "
            "color=#FF0000 paletteIndex=-1 imageWidth=64 imageHeight=48\n"
            "3 objectParameters emissivity=1 useEmissivity=false distance=1 useDistance=false\n"
            "3 isothermSettings trackMode=ByValue useMin=true useMax=false minColor=0 maxColor=0 "
            "minValueScaled=0.1 maxValueScaled=0.9 invert=false\n"
            "4 isothermValues\n"
            "5 isothermValue unit=TemperatureK min=300.5 max=0\n"
            "3 points\n");
  const std::string two = ElementTree(dir.file("two.xml"));
  EXPECT_NE(two.find("activeRoiIndex=0\n"), std::string::npos);
  EXPECT_EQ(two.find("name=Box"), std::string::npos);
  EXPECT_NE(two.find("name=Hot"), std::string::npos);
  EXPECT_EQ(ElementTree(dir.file("none.xml")),
            "0 roiList version=1.6 imageWidth=64 imageHeight=48 activeRoiIndex=0\n"
            "1 imageRoi color=#808080 paletteIndex=0\n1 rois\n");

  // Read back into a list of another size: every field as written, points rescaled.
  CRoiList back;
  back.SetImageSize(128, 96);
  ASSERT_TRUE(back.Load(tqa::towide(dir.file("all.xml"))));
  ASSERT_EQ(Names(back), (std::vector<std::string>{"Image", "Box", "Hot"}));
  // A list that held nothing but element 0 takes the active index from the file.
  EXPECT_EQ(back.activeRoiIndex, 1u);
  EXPECT_EQ(back[1]->points, rect->points);
  // The file was written for 64 by 48 and this list is 128 by 96, so the corner (10,20.25) is
  // doubled to (20,40.5).
  EXPECT_EQ(back[1]->scaledPoints[2], (SPointF{20, 40.5}));
  EXPECT_EQ(back[1]->color, 0x0000FFu);
  EXPECT_EQ(back[2]->isothermMin, iso->isothermMin);
  // The dirty flags are not in the file. They come back because only units with a written value
  // are marked clean.
  EXPECT_EQ(back[2]->isothermDirty, iso->isothermDirty);
  EXPECT_EQ(back[2]->useMax, false);
  EXPECT_EQ(back[2]->minValueScaled, 0.1);
}

TEST(RoiListXml, ReadingDefaultsAndRefusals) {
  const auto load = [](CRoiList& list, const std::string& text) {
    tqa::CMemFile file;
    file.Write(text.data(), static_cast<uint32_t>(text.size()));
    file.SeekToBegin();
    return list.Load(&file);
  };
  struct Version {
    const char* text;
    // The version needs exactly one dot, and a major above 1 is refused. So "1." loads and "1"
    // does not, and a major that is not a number, as in "x.1", does not refuse the document.
    bool loads;
  } versions[] = {{"1.6", true}, {"0.9", true}, {"1.", true}, {"x.1", true},
                  {"2.0", false}, {"1", false}, {"1.6.1", false}, {"", false}};
  for (const Version& v : versions) {
    CRoiList list;
    EXPECT_EQ(load(list, std::string("<roiList version=\"") + v.text + "\" activeRoiIndex=\"5\"/>"), v.loads) << v.text;
    // The index 5 is taken over though the list has one element, so activeRoi may be null after a
    // load. A refused document leaves the index at 0.
    EXPECT_EQ(list.activeRoiIndex, v.loads ? 5u : 0u) << v.text;
  }
  CRoiList list;
  EXPECT_FALSE(load(list, "<roiList/>"));
  // The name of the root element is compared with regard to case, unlike the value "rect" in the
  // document below.
  EXPECT_FALSE(load(list, "<RoiList version=\"1.6\"/>"));
  EXPECT_FALSE(load(list, "not xml"));

  list.SetImageSize(16, 16);
  list.add(Named("A"));
  const std::string doc = R"(<roiList version="1.6" activeRoiIndex="9">
    <imageRoi color="#00ff00"/>
    <rois>
      <roi name="A" type="rect" color="#0000FF" drawName="yes" namePos="bottom" onImageStat="Mean"
           paletteIndex="4" imageWidth="16" imageHeight="16">
        <isothermSettings useMin="1" trackMode="ByColor" minValueScaled="0.5">
          <isothermValues><isothermValue unit="TemperatureC" min="1" max="2"/>
            <isothermValue unit="TemperatureC" min="3" max="4"/></isothermValues>
        </isothermSettings>
        <points><point x="1" y="2"/><point x="3"/></points>
      </roi>
      <roi color="#12345"/><roi color="#1234567" type="Wobble"/>
    </rois></roiList>)";
  ASSERT_TRUE(load(list, doc));
  EXPECT_EQ(list.activeRoiIndex, 0u);  // a list that held regions keeps its index
  EXPECT_EQ(list.imageRoi()->color, 0x00FF00u);
  // An imageRoi element without a paletteIndex sets -1 and does not keep the 0 of a new list. With
  // that, applying a palette leaves the colour read here alone.
  EXPECT_EQ(list.imageRoi()->paletteIndex, -1);
  // The loaded "A" meets the one already held and becomes "A (1)". Regions without a name keep the
  // empty one and get no suffix, though there are two of them.
  ASSERT_EQ(Names(list), (std::vector<std::string>{"Image", "A", "A (1)", "", ""}));
  const SRoi& a = *list[2];
  EXPECT_EQ(a.type, ERoiType::Rect);
  // Blue is the last pair in the file and the high byte in memory, so #0000FF reads as 0xFF0000.
  EXPECT_EQ(a.color, 0xFF0000u);
  EXPECT_TRUE(a.drawName);
  // An attribute that is not there has its own default: the markers are on, while drawName, absent
  // from the later regions, is off.
  EXPECT_TRUE(a.drawMinMaxMarkers);
  EXPECT_EQ(a.namePos, ERoiNamePos::Bottom);
  EXPECT_EQ(a.onImageStat, ERoiOnImageStatistic::Mean);
  EXPECT_EQ(a.paletteIndex, 4);
  // No objectParameters: the defaults stay.
  EXPECT_EQ(a.emissivity, 1.0);
  EXPECT_EQ(a.trackMode, EIsothermTrackMode::ByColor);
  EXPECT_TRUE(a.useMin);
  EXPECT_FALSE(a.useMax);
  EXPECT_EQ(a.minValueScaled, 0.5);
  // Once isothermSettings is there, a missing limit reads as 0 and not as the 0.9 of a new region.
  EXPECT_EQ(a.maxValueScaled, 0.0);
  // Two values are given for the same unit, at index 4, and the later one wins: 3 and 4 replace 1
  // and 2. The other seven units stay dirty.
  EXPECT_EQ(a.isothermMin[4], 3.0);
  EXPECT_EQ(a.isothermMax[4], 4.0);
  for (size_t u = 0; u < 8; ++u) EXPECT_EQ(a.isothermDirty[u], u != 4) << u;
  // The second point has no y, which reads as 0; the point itself is kept.
  EXPECT_EQ(a.points, (Points{{1, 2}, {3, 0}}));
  // A colour must have six digits. Five or seven give the default 255, which is red, and the
  // region is still loaded.
  EXPECT_EQ(list[3]->color, 255u);
  EXPECT_EQ(list[4]->color, 255u);
  EXPECT_EQ(list[4]->type, ERoiType::Image);  // the type parser's default
  EXPECT_FALSE(list[3]->drawName);
  EXPECT_EQ(list[3]->paletteIndex, -1);

  // A rectangle keeps the isotherm settings it was given, but writes none.
  tqa::CXMLFile out;
  // Index 2 is "A (1)", the rectangle that was read with isothermSettings.
  ASSERT_TRUE(list.SaveXml(out, 2));
  EXPECT_EQ(out.SaveToString().find("isothermSettings"), std::string::npos);
}

TEST(RoiListXml, EveryRegionSavedLoadsBack) {
  // add and Save take any number of regions, so Load must read every one of them back,
  // from a saved stream as much as from a document parsed from text.
  for (const uint32_t count : {256u, 257u, 5000u}) {
    SCOPED_TRACE(count);
    CRoiList list;
    list.SetImageSize(8, 8);
    for (uint32_t i = 0; i < count; ++i) {
      // The left edge runs from 0 to 6 while the other corner stays at x = 5, so some rectangles
      // are given with their corners in reverse order and must still come back with the same
      // points.
      list.add(CreateRectRoi("r" + std::to_string(i), {{double(i % 7), 1}, {5, 3}}));
    }
    const CRoiList back = SavedAndLoadedBack(list);
    ASSERT_EQ(back.size(), count + 1);
    // Element 0 shifts the rest by one: the region at index count is the last one added, named
    // with count - 1.
    EXPECT_EQ(back[count]->name, "r" + std::to_string(count - 1));
    EXPECT_EQ(back[count]->points, list[count]->points);
    EXPECT_EQ(back[count]->bitmaskWidth, 8u);

    tqa::CXMLFile doc;
    ASSERT_TRUE(list.SaveXml(doc, CRoiList::kAll));
    ASSERT_TRUE(doc.LoadFromString(doc.SaveToString()));
    // This list has no image size, so here only the number of regions is compared.
    CRoiList fromDocument;
    ASSERT_TRUE(fromDocument.LoadXml(doc));
    EXPECT_EQ(fromDocument.size(), count + 1);
  }
}
