// The format "MAT": Level 4 files written by Octave and scipy read equal to their
// arrays, transposition included; the special matrices by the ends of their names; and
// the counts of hostile headers bounded.

#include "tqafile/matfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/numcast.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CMATImagerFile;

namespace {

struct SFixtures {
  tqatest::TempDir dir;
  std::map<std::string, std::vector<std::string>> frames;  // name -> hex of each frame in rows
  std::wstring path(const std::string& file) const { return tqa::towide(dir.file(file)); }
};

SFixtures* fixtures = nullptr;

const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    std::istringstream in(tqatest::Peer("mat_files.py", {fixtures->dir.path()}));
    std::string name;
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 40) {
        name = line;
        fixtures->frames[name];
      } else {
        fixtures->frames[name].push_back(line);
      }
    }
  }
  return *fixtures;
}

struct SCleanup : testing::Environment {
  void TearDown() override {
    delete fixtures;
    fixtures = nullptr;
  }
};
[[maybe_unused]] testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new SCleanup);

std::vector<std::string> Frames(CMATImagerFile& mat) {
  std::vector<std::string> out;
  std::vector<double> frame(uint64_t{mat.width()} * mat.height());
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t i = 0; i < mat.numFrames(); ++i) {
    uint8_t preset = 3;
    EXPECT_TRUE(mat.GetFrame(TypedImageView(frame.data(), EDataType::Flt64, mat.width(), mat.height()), i, preset,
                             records)) << i;
    EXPECT_EQ(preset, 0);
    out.push_back(tqatest::Hex(frame.data(), frame.size() * 8));
  }
  return out;
}

}  // namespace

TEST(MAT, ScipyFilesReadEqualToNumpy) {
  const SFixtures& f = Fixtures();
  CMATImagerFile mat;
  ASSERT_TRUE(CMATImagerFile::CanOpen(tqa::fileSystem(), f.path("scipy.mat"), 0));
  ASSERT_TRUE(mat.Open(tqa::fileSystem(), f.path("scipy.mat"), 0));
  // Rows 5, columns 7; the 7 x 5 matrix between the frames is no frame.
  EXPECT_EQ(mat.width(), 7u);
  EXPECT_EQ(mat.height(), 5u);
  EXPECT_EQ(mat.numFrames(), 3u);
  EXPECT_EQ(mat.dataType(), EDataType::Flt64);
  EXPECT_EQ(mat.baseUnit(), tqa::EUnit::Counts);
  EXPECT_EQ(mat.baseTempType(), tqa::ETempType::Kelvin);
  EXPECT_EQ(Frames(mat), f.frames.at("scipy"));

  tqa::reduce::CReduceObjectArray records;
  ASSERT_TRUE(mat.GetReduceObjects(records));
  const auto info = records.GetSourceInfo(false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->adBits, 64);
  EXPECT_EQ(info->dataType, EDataType::Flt64);
  EXPECT_EQ(info->pixelType, tqa::kPixelTypeGrayscaleUInt16);
  EXPECT_EQ(info->camera, "Unknown Camera");
  EXPECT_EQ(info->imageWidth, 7);
  EXPECT_EQ(info->frameHeight, 5);
  EXPECT_TRUE(info->timeValid);
  // The first "_DateTime" matrix (named in lower case), each value truncated.
  const tqa::CDateTime& t = info->time;
  EXPECT_EQ(t.year(), 2023);
  EXPECT_EQ(t.month(), 11);
  EXPECT_EQ(t.day(), 30);
  EXPECT_EQ(t.hour(), 23);
  EXPECT_EQ(t.minute(), 59);
  EXPECT_EQ(t.second(), 58);
  EXPECT_EQ(t.millisecond(), 999);
  EXPECT_EQ(t.timeZoneType(), tqa::CDateTime::Unknown);
  // The last "_ObjectParam" matrix (named in capitals), as floats.
  const auto p = records.GetObjectParameters(false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->source, 1);
  EXPECT_EQ(p->emissivity, 0.96f);
  EXPECT_EQ(p->distance, 12.5f);
  EXPECT_EQ(p->reflectedTemp, 295.15f);
  EXPECT_EQ(p->atmosphereTemp, 290.65f);
  EXPECT_EQ(p->relativeHumidity, 0.55f);
  EXPECT_EQ(p->atmosphericTransmission, 0.91f);
  EXPECT_EQ(p->estAtmosphericTransmission, 0.89f);
  EXPECT_EQ(p->extOpticsTemp, 301.25f);
  EXPECT_EQ(p->extOpticsTransmission, 0.8f);
  EXPECT_EQ(p->parameterFlags, 0u);

  uint8_t preset = 1;
  EXPECT_FALSE(mat.GetReduceObjectsForFrame(3, preset, records));
  ASSERT_TRUE(mat.GetReduceObjectsForFrame(2, preset, records));
  const auto frame = records.GetFrameInfo(0, false);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frameTime.asTimestampFiletime(), t.asTimestampFiletime());
  EXPECT_EQ(frame->frame, 0u);

  // Views of another type or size, and frames past the last, are refused.
  std::vector<double> buffer(35);
  EXPECT_FALSE(mat.GetFrame(TypedImageView(buffer.data(), EDataType::Flt64, 7, 5), 3, preset, records));
  EXPECT_FALSE(mat.GetFrame(TypedImageView(buffer.data(), EDataType::Flt64, 5, 7), 0, preset, records));
  EXPECT_FALSE(mat.GetFrame(TypedImageView(buffer.data(), EDataType::Int64, 7, 5), 0, preset, records));
}

TEST(MAT, OctaveFilesReadEqualToTheirArrays) {
  tqatest::TempDir dir;
  const std::string path = dir.file("octave.mat");
  // Column-ordered values: element (r, c) of reshape(0:34, 5, 7) is r + 5c.
  const std::string script =
      "Frame1 = reshape(0:34, 5, 7) * 1.5; Frame2 = 0.25 - Frame1; Frame2_DateTime = [2024 5 17 13 45 30 250]; "
      "Frame3 = Frame1 .^ 2; save('-v4', '" + path + "', 'Frame1', 'Frame2_DateTime', 'Frame2', 'Frame3');";
  std::string output;
  ASSERT_EQ(tqatest::Run("octave-cli --no-gui --quiet --norc --eval " + tqatest::ShellQuote(script) + " 2>&1",
                         &output), 0) << output;
  CMATImagerFile mat;
  ASSERT_TRUE(mat.Open(tqa::fileSystem(), tqa::towide(path), 0));
  ASSERT_EQ(mat.width(), 7u);
  ASSERT_EQ(mat.height(), 5u);
  ASSERT_EQ(mat.numFrames(), 3u);
  // Rows of the view at a stride of their own: view row y, column x is element x * 5 + y.
  std::vector<double> view(9 * 5, -7.0);
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t preset = 0;
    ASSERT_TRUE(mat.GetFrame(TypedImageView(view.data(), EDataType::Flt64, 7, 5, 9 * 8), i, preset, records));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        const double v = (y + 5 * x) * 1.5;
        const double expected = i == 0 ? v : i == 1 ? 0.25 - v : v * v;
        EXPECT_EQ(view[9 * y + x], expected) << i << " " << y << " " << x;
      }
      EXPECT_EQ(view[9 * y + 7], -7.0);
    }
    // The second stored value (row 1, column 0) is the first of the second row.
    EXPECT_EQ(view[9], i == 0 ? 1.5 : i == 1 ? -1.25 : 2.25);
  }
  ASSERT_TRUE(mat.GetReduceObjects(records));
  EXPECT_EQ(records.GetSourceInfo(false)->time.year(), 2024);
  EXPECT_EQ(records.GetSourceInfo(false)->time.millisecond(), 250);
}

TEST(MAT, ProbesNamesAndHostileCounts) {
  const SFixtures& f = Fixtures();
  struct Case {
    const char* file;
    bool probe;
    bool opens;
    uint32_t frames = 0;
  };
  const Case cases[] = {
      {"img.mat", true, true, 1},
      // The name does not say Frame and the extension is not ".mat"; Open itself does
      // not look at either.
      {"img.bin", false, true, 1},
      {"single.mat", false, false},
      // A negative count ends the series instead of seeking backwards for ever.
      {"negative_rows_later.mat", true, true, 1},
      {"negative_first.mat", false, false},
      {"zero_rows_first.mat", false, false},
      {"zero_later.mat", true, true, 2},
      {"too_wide.mat", false, false},
      {"long_name.mat", false, false},
      {"imaginary.mat", false, false},
      // A frame counts only when its values lie inside the file.
      {"cut_short.mat", true, true, 1},
      {"cut_first.mat", false, false},
      {"missing.mat", false, false},
  };
  // A declined MAT-file says why, from the probe and from Open alike.
  const std::string only = "; only full real matrices of doubles are read";
  const std::map<std::string, std::string> refusals = {
      {"single.mat", "the first matrix holds single-precision values" + only},
      {"negative_first.mat", "the first matrix of -2 x 3 values is beyond 4096 x 4096"},
      {"zero_rows_first.mat", "the first matrix holds no values"},
      {"too_wide.mat", "the first matrix of 2 x 4097 values is beyond 4096 x 4096"},
      {"long_name.mat", "the first matrix's name of 513 bytes is longer than 512"},
      {"imaginary.mat", "the first matrix is complex" + only},
      {"cut_first.mat", "the first matrix runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    refusalcheck::Lines lines;
    if (refusals.count(c.file)) {
      for (const char* method : {"CanOpen", "Open"})
        lines.push_back(std::string("CMATImagerFile::") + method + "(" + tqa::toutf8(f.path(c.file)) +
                        "): " + refusals.at(c.file));
    }
    tqatest::LogCapture log;
    EXPECT_EQ(CMATImagerFile::CanOpen(tqa::fileSystem(), f.path(c.file), 0), c.probe);
    CMATImagerFile mat;
    const bool opened = mat.Open(tqa::fileSystem(), f.path(c.file), 0);
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), lines);
    ASSERT_EQ(opened, c.opens);
    if (!c.opens) {
      EXPECT_EQ(mat.GetFilename(0), L"No File");
      continue;
    }
    EXPECT_EQ(mat.numFrames(), c.frames);
    const std::vector<std::string> frames = Frames(mat);
    const std::string source = std::string(c.file).rfind("img", 0) == 0 ? "img" : "g";
    for (const std::string& hex : frames) EXPECT_EQ(hex, f.frames.at(source)[0]);
  }
  // Through the registry, the probe decides.
  EXPECT_STREQ(tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), f.path("img.mat"), 0)->GetName(), "MAT");
  EXPECT_EQ(tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), f.path("img.bin"), 0), nullptr);

  CMATImagerFile::setEnabled(false);
  CMATImagerFile off;
  EXPECT_FALSE(CMATImagerFile::CanOpen(tqa::fileSystem(), f.path("img.mat"), 0));
  EXPECT_FALSE(off.Open(tqa::fileSystem(), f.path("img.mat"), 0));
  CMATImagerFile::setEnabled(true);
  EXPECT_TRUE(off.Open(tqa::fileSystem(), f.path("img.mat"), 0));
}

TEST(MAT, TimeAndParametersOutOfRange) {
  const SFixtures& f = Fixtures();
  CMATImagerFile mat;
  ASSERT_TRUE(mat.Open(tqa::fileSystem(), f.path("nan_time.mat"), 0));
  const tqa::CDateTime t = mat.recordingTime();
  // Truncation as the kit defines it: NaN and values beyond 32 bits give INT32_MIN, of
  // which the field keeps its low bits; others keep the low bits of their integer.
  EXPECT_EQ(t.year(), tqa::num::low_bits<int16_t>(INT32_MIN));
  EXPECT_EQ(t.month(), 0);
  EXPECT_EQ(t.day(), 255);
  EXPECT_EQ(t.hour(), 300 & 0xFF);
  EXPECT_EQ(t.minute(), 7);
  EXPECT_EQ(t.second(), 0);
  EXPECT_EQ(t.millisecond(), 1);
  tqa::reduce::CReduceObjectArray records;
  ASSERT_TRUE(mat.GetReduceObjects(records));
  const auto p = records.GetObjectParameters(false);
  EXPECT_EQ(p->emissivity, INFINITY);
  EXPECT_TRUE(std::isnan(p->distance));
  EXPECT_EQ(p->reflectedTemp, -INFINITY);
  EXPECT_EQ(p->atmosphereTemp, 0.1f);
  EXPECT_EQ(p->extOpticsTransmission, 2.5f);
}

TEST(MAT, AShortReadGivesNoFrame) {
  tqatest::TempDir dir;
  const std::string path = dir.file("shrinks.mat");
  std::filesystem::copy_file(tqa::toutf8(Fixtures().path("zero_later.mat")), path);
  CMATImagerFile mat;
  ASSERT_TRUE(mat.Open(tqa::fileSystem(), tqa::towide(path), 0));
  ASSERT_EQ(mat.numFrames(), 2u);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  double frame[6];
  uint8_t preset = 0;
  tqa::reduce::CReduceObjectArray records;
  EXPECT_TRUE(mat.GetFrame(TypedImageView(frame, EDataType::Flt64, 3, 2), 0, preset, records));
  EXPECT_FALSE(mat.GetFrame(TypedImageView(frame, EDataType::Flt64, 3, 2), 1, preset, records));
  mat.Close();
}
