// The flat functions of regions and region lists as hosts see them: every name exported
// from libtqareduce.so and no other of either family, a C11 host (roi_c11.c) and a Python
// host through ctypes (tests/peers/roi_ctypes.py) calling every function under the
// sanitizers, and the statistics getters over a measured region.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "logcapture.h"
#include "support.h"
#include "symbols.h"
#include "tqa_basics.h"
#include "tqareduce/roilist.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"

namespace {

const std::set<std::string> kRoi = {
    "tqareduceRoi_Free", "tqareduceRoi_name", "tqareduceRoi_type", "tqareduceRoi_emissivity",
    "tqareduceRoi_setEmissivity", "tqareduceRoi_useEmissivity", "tqareduceRoi_setUseEmissivity",
    "tqareduceRoi_distance", "tqareduceRoi_setDistance", "tqareduceRoi_useDistance", "tqareduceRoi_setUseDistance",
    "tqareduceRoi_mean", "tqareduceRoi_sum", "tqareduceRoi_standardDeviation", "tqareduceRoi_minValue",
    "tqareduceRoi_maxValue", "tqareduceRoi_minPosition", "tqareduceRoi_maxPosition", "tqareduceRoi_numPixels",
    "tqareduceRoi_area", "tqareduceRoi_areaValid", "tqareduceRoi_pixelArea", "tqareduceRoi_length",
    "tqareduceRoi_lengthValid", "tqareduceRoi_centerValue", "tqareduceRoi_centerPosition",
    "tqareduceRoi_ExportBitmask", "tqareduceRoi_ExportSvg"};
const std::set<std::string> kRoiList = {
    "tqareduceRoiList_Alloc", "tqareduceRoiList_Free", "tqareduceRoiList_Load", "tqareduceRoiList_Save",
    "tqareduceRoiList_AddRect", "tqareduceRoiList_AddEllipse", "tqareduceRoiList_AddLine", "tqareduceRoiList_AddCursor",
    "tqareduceRoiList_Remove", "tqareduceRoiList_RemoveAll", "tqareduceRoiList_at", "tqareduceRoiList_size"};

// The sanitizer runtime the library was linked with, for a host that was not.
std::string SanitizerRuntime() {
  std::string deps;
  tqatest::Run("ldd " + tqatest::ShellQuote(TQA_LIB_TQAREDUCE), &deps);
  std::istringstream lines(deps);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string soname, arrow, path;
    if (words >> soname >> arrow >> path && soname.rfind("libasan.so", 0) == 0) return path;
  }
  return {};
}

}  // namespace

TEST(RoiFlat, EveryFunctionIsExportedUnderItsName) {
  ASSERT_EQ(kRoi.size(), 28u);
  ASSERT_EQ(kRoiList.size(), 12u);
  EXPECT_EQ(tqatest::ExportedFunctions(TQA_LIB_TQAREDUCE, "tqareduceRoi_"), kRoi);
  EXPECT_EQ(tqatest::ExportedFunctions(TQA_LIB_TQAREDUCE, "tqareduceRoiList_"), kRoiList);
}

TEST(RoiFlat, HostInC11) {
  tqatest::TempDir dir;
  std::string out;
  EXPECT_EQ(tqatest::Run(tqatest::ShellQuote(TQA_ROI_C11) + " " + tqatest::ShellQuote(dir.path()) + " 2>&1", &out), 0) << out;
}

TEST(RoiFlat, HostInPythonThroughCtypes) {
  tqatest::TempDir dir;
  const std::string runtime = SanitizerRuntime();
  // Python's own allocations are not the library's to answer for.
  const std::string env = runtime.empty() ? "" : "LD_PRELOAD=" + tqatest::ShellQuote(runtime) + " ASAN_OPTIONS=detect_leaks=0 ";
  std::string out;
  EXPECT_EQ(tqatest::Run(env + TQA_PYTHON + " " + tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) + "/peers/roi_ctypes.py") + " " +
                             tqatest::ShellQuote(TQA_LIB_TQAREDUCE) + " " + tqatest::ShellQuote(dir.path()) + " 2>&1",
                         &out),
            0)
      << out;
  EXPECT_EQ(out, "ok\n");
}

TEST(RoiFlat, StatisticsOfAMeasuredRegion) {
  tqareduceRoiList handle = tqareduceRoiList_Alloc();
  auto& list = *reinterpret_cast<tqa::reduce::CRoiList*>(handle);
  auto line = tqa::reduce::CreateLineRoi("l", {0, 0}, {4, 0});
  line->stats.mean = 1.5;
  line->stats.sum = 6;
  line->stats.standardDeviation = 0.25;
  line->stats.minValue = -1;
  line->stats.maxValue = 9;
  line->stats.minPosition = {3, 4};
  line->stats.maxPosition = {5, 6};
  line->stats.numPixels = 7;
  line->stats.area = 8.5;
  line->stats.areaValid = true;
  line->stats.pixelArea = 0.125;
  line->stats.length = 4;
  line->stats.centerValue = 2.75;
  line->stats.centerPosition = {2.5f, 4.0f};
  list.add(line);
  auto rect = tqa::reduce::CreateRectRoi("r", tqa::reduce::SRectF(0, 0, 2, 2));
  rect->stats = line->stats;
  list.add(rect);

  tqareduceRoi l = tqareduceRoiList_at(handle, 1), r = tqareduceRoiList_at(handle, 2);
  EXPECT_EQ(tqareduceRoi_mean(l), 1.5);
  EXPECT_EQ(tqareduceRoi_sum(l), 6.0);
  EXPECT_EQ(tqareduceRoi_standardDeviation(l), 0.25);
  EXPECT_EQ(tqareduceRoi_minValue(l), -1.0);
  EXPECT_EQ(tqareduceRoi_maxValue(l), 9.0);
  EXPECT_EQ(tqareduceRoi_minPosition(l).y, 4);
  EXPECT_EQ(tqareduceRoi_maxPosition(l).x, 5);
  EXPECT_EQ(tqareduceRoi_numPixels(l), 7u);
  EXPECT_EQ(tqareduceRoi_area(l), 8.5);
  EXPECT_TRUE(tqareduceRoi_areaValid(l));
  EXPECT_EQ(tqareduceRoi_pixelArea(l), 0.125);
  EXPECT_EQ(tqareduceRoi_length(l), 4.0);
  EXPECT_TRUE(tqareduceRoi_lengthValid(l));
  EXPECT_FALSE(tqareduceRoi_lengthValid(r));  // a rectangle has no length
  EXPECT_EQ(tqareduceRoi_centerValue(l), 2.75);
  const tqareduceSPointF centre = tqareduceRoi_centerPosition(l);
  EXPECT_EQ(centre.x, 2.5);
  EXPECT_EQ(centre.y, 4.0);
  tqatest::TempDir dir;
  {
    // The host's own list has no image size, so no masks: each export says so.
    tqatest::LogCapture log;
    EXPECT_FALSE(tqareduceRoi_ExportSvg(r, dir.file("r.svg").c_str()));
    EXPECT_FALSE(tqareduceRoi_ExportBitmask(r, dir.file("r.png").c_str()));
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("SRoi::ExportSvg: Error: region \"" + rect->name + "\" has no mask"), std::string::npos) << lines;
    EXPECT_NE(lines.find("nothing is written to \"" + dir.file("r.png") + "\""), std::string::npos) << lines;
  }
  // A list of an image size (as an imager file's is) gives its regions masks to export.
  list.SetImageSize(8, 6);
  EXPECT_TRUE(tqareduceRoi_ExportSvg(r, dir.file("r.svg").c_str()));
  EXPECT_NE(tqatest::ReadText(dir.file("r.svg")).find("points=\"0,0 20,0 20,20 0,20 \""), std::string::npos);
  EXPECT_TRUE(tqareduceRoi_ExportBitmask(r, dir.file("r.png").c_str()));
  EXPECT_EQ(tqatest::ReadFile(dir.file("r.png")).size() > 8, true);
  EXPECT_FALSE(tqareduceRoi_ExportSvg(r, dir.file("none/r.svg").c_str()));
  // A setter changes the region the list holds.
  tqareduceRoi_setDistance(l, 12);
  EXPECT_EQ(line->distance, 12.0);
  tqareduceRoi_Free(l);
  tqareduceRoi_Free(r);
  tqareduceRoiList_Free(handle);
}

TEST(RoiFlat, ListsOfManyRegionsSaveAndLoadBack) {
  // A host may add any number of regions; what Save writes, Load reads back whole.
  tqatest::TempDir dir;
  const std::string path = dir.file("many.xml");
  tqareduceRoiList list = tqareduceRoiList_Alloc();
  for (int i = 0; i < 300; ++i) {
    tqareduceRoi_Free(tqareduceRoiList_AddRect(list, tqareduceSRectF{1.0, double(i % 5), 4.0, 6.0}));
  }
  ASSERT_EQ(tqareduceRoiList_size(list), 301u);
  ASSERT_TRUE(tqareduceRoiList_Save(list, path.c_str()));
  tqareduceRoiList back = tqareduceRoiList_Alloc();
  EXPECT_TRUE(tqareduceRoiList_Load(back, path.c_str()));
  EXPECT_EQ(tqareduceRoiList_size(back), 301u);
  tqareduceRoiList_Free(back);
  tqareduceRoiList_Free(list);
}
