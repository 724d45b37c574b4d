#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "refusal_checks.h"
#include "support.h"
#include "symbols.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/fitsfile.h"
#include "tqafile_imagerfile.h"
#include "tqareduce_frameinfo.h"
#include "tqareduce_roilist.h"
#include "tqareduce_sourceinfo.h"

namespace {

// The flat functions of imager files, extraction options, the registry and the writer.
const std::set<std::string> kNames = {
    "tqafileImagerFile_Alloc", "tqafileImagerFile_Free", "tqafileImagerFile_Open", "tqafileImagerFile_Close",
    "tqafileImagerFile_Extract", "tqafileImagerFile_EnableNUC", "tqafileImagerFile_hasNUC", "tqafileImagerFile_hasBP",
    "tqafileImagerFile_FirstFrame", "tqafileImagerFile_NextFrame", "tqafileImagerFile_PreviousFrame",
    "tqafileImagerFile_LastFrame", "tqafileImagerFile_NearestFrame", "tqafileImagerFile_GetFrame",
    "tqafileImagerFile_GetSuperframe", "tqafileImagerFile_UpdateFrame", "tqafileImagerFile_GetPreset",
    "tqafileImagerFile_GetAvailablePresets", "tqafileImagerFile_GetAbatedPresets", "tqafileImagerFile_GetUnit",
    "tqafileImagerFile_SetUnit", "tqafileImagerFile_HasUnit", "tqafileImagerFile_numSupportedUnits",
    "tqafileImagerFile_supportedUnit", "tqafileImagerFile_baseUnit", "tqafileImagerFile_baseTempType",
    "tqafileImagerFile_canChangeObjectParameters", "tqafileImagerFile_ResetObjectParameters",
    "tqafileImagerFile_objectParameters", "tqafileImagerFile_setObjectParameters", "tqafileImagerFile_dataType",
    "tqafileImagerFile_width", "tqafileImagerFile_height", "tqafileImagerFile_numPixels",
    "tqafileImagerFile_numFrames", "tqafileImagerFile_numPresets", "tqafileImagerFile_initialPreset",
    "tqafileImagerFile_isOpen", "tqafileImagerFile_isAbated", "tqafileImagerFile_isSuperframing",
    "tqafileImagerFile_isSuperframe", "tqafileImagerFile_hasFrame", "tqafileImagerFile_frameNumber",
    "tqafileImagerFile_preset", "tqafileImagerFile_original", "tqafileImagerFile_adjusted", "tqafileImagerFile_final",
    "tqafileImagerFile_status", "tqafileImagerFile_subframeMap", "tqafileImagerFile_subframe",
    "tqafileImagerFile_reduceObjects", "tqafileImagerFile_rois", "tqafileImagerFile_setAllocator",
    "tqafileImagerFileExtractOptions_Alloc", "tqafileImagerFileExtractOptions_Free",
    "tqafileImagerFileExtractOptions_Abort", "tqafileImagerFileExtractOptions_preset",
    "tqafileImagerFileExtractOptions_setPreset", "tqafileImagerFileExtractOptions_startFrame",
    "tqafileImagerFileExtractOptions_setStartFrame", "tqafileImagerFileExtractOptions_endFrame",
    "tqafileImagerFileExtractOptions_setEndFrame", "tqafileImagerFileExtractOptions_decimation",
    "tqafileImagerFileExtractOptions_setDecimation", "tqafileImagerFileExtractOptions_preferredFormat",
    "tqafileImagerFileExtractOptions_setPreferredFormat", "tqafileImagerFileExtractOptions_setProgressCallback",
    "tqafileImagerFileFactory_formats", "tqafileImagerFileFactory_writableFormats",
    "tqafileImagerFileFactory_formatPreference", "tqafileImagerFileFactory_setFormatPreference",
    "tqafileImagerFileFactory_preferQmsFormat", "tqafileImagerFileFactory_setPreferQmsFormat",
    "tqafileImagerFileWriter_Alloc", "tqafileImagerFileWriter_Free", "tqafileImagerFileWriter_Create",
    "tqafileImagerFileWriter_Create2", "tqafileImagerFileWriter_Close", "tqafileImagerFileWriter_isOpen",
    "tqafileImagerFileWriter_PutFrame", "tqafileImagerFileWriter_PutFrameNormalized",
    "tqafileImagerFileWriter_dataType", "tqafileImagerFileWriter_width", "tqafileImagerFileWriter_height",
    "tqafileImagerFileWriter_numFrames",
};

// A FITS recording of UInt16 frames whose pixel i of frame f holds base + step * f + i.
void WriteRecording(const std::string& path, uint32_t w, uint32_t h, uint32_t frames, uint16_t base, uint16_t step) {
  tqa::file::CFITSFile fits;
  ASSERT_TRUE(fits.Create(tqa::fileSystem(), tqa::towide(path), w, h, tqa::EDataType::UInt16));
  std::vector<uint16_t> frame(size_t{w} * h);
  for (uint32_t f = 0; f < frames; ++f) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(base + step * f + i);
    ASSERT_TRUE(fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, w, h)));
  }
}

}  // namespace

TEST(ImagerFileFlat, EveryFunctionIsExportedUnderItsName) {
  EXPECT_EQ(kNames.size(), 85u);
  EXPECT_EQ(tqatest::ExportedFunctions(TQA_LIB_TQAFILE, "tqafile"), kNames);
}

TEST(ImagerFileFlat, HostInC11) {
  tqatest::TempDir dir;
  WriteRecording(dir.file("rec.fts"), 6, 4, 10, 0, 100);
  WriteRecording(dir.file("big.fts"), 8, 5, 2, 1000, 100);
  std::ofstream(dir.file("junk.txt")) << "no recording\n";
  std::string out;
  EXPECT_EQ(tqatest::Run(tqatest::ShellQuote(TQA_IMAGERFILE_C11) + " " + tqatest::ShellQuote(dir.path()) + " 2>&1", &out), 0)
      << out;
}

namespace {

// The last line a call logs, without its stamp.
template <class Call>
std::string LastLine(Call call) {
  tqatest::LogCapture log;
  call();
  const refusalcheck::Lines lines = refusalcheck::LoggedLines(log.Take());
  return lines.empty() ? std::string() : lines.back();
}

// A new imager file with a small FITS recording of counts opened in it.
tqafileImagerFile OpenedRecording(const tqatest::TempDir& dir) {
  WriteRecording(dir.file("rec.fts"), 6, 4, 2, 0, 100);
  tqafileImagerFile f = tqafileImagerFile_Alloc();
  tqafileImagerFile_Open(f, dir.file("rec.fts").c_str(), 0);
  return f;
}

}  // namespace

// A scale outside Celsius to Rankine and a unit the recording does not offer are refused
// with a line, and the unit and scale in force stay.
TEST(ImagerFileFlat, UnitsAndScalesOutsideTheListsAreRefused) {
  tqatest::TempDir dir;
  tqafileImagerFile f = OpenedRecording(dir);
  ASSERT_TRUE(tqafileImagerFile_isOpen(f));
  const std::string scales = "the scale is not one of Celsius (0), Fahrenheit (1), Kelvin (2) and Rankine (3)";
  const struct {
    int32_t unit, scale;
    bool taken;
    std::string line;
  } cases[] = {
      {0, 3, true, ""},
      {0, 4, false, "CImagerFile::SetUnit(0, 4): " + scales},
      {0, 99, false, "CImagerFile::SetUnit(0, 99): " + scales},
      {0, -1, false, "CImagerFile::SetUnit(0, -1): " + scales},
      {2, 0, false, "CImagerFile::SetUnit(2, 0): the recording does not offer \"Temperature (User)\""},
      {5, 2, false, "CImagerFile::SetUnit(5, 2): the recording does not offer \"Temperature (Factory)\""},
      {12, 0, false, "CImagerFile::SetUnit(12, 0): no such unit"},
      {-7, 0, false, "CImagerFile::SetUnit(-7, 0): no such unit"},
      {0, 0, true, ""},
  };
  int32_t inForce[2] = {0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.scale));
    bool taken = false;
    EXPECT_EQ(LastLine([&] { taken = tqafileImagerFile_SetUnit(f, c.unit, c.scale); }), c.line);
    EXPECT_EQ(taken, c.taken);
    if (taken) inForce[0] = c.unit, inForce[1] = c.scale;
    int32_t unit = -2, scale = -2;
    tqafileImagerFile_GetUnit(f, &unit, &scale);
    EXPECT_EQ(unit, inForce[0]);
    EXPECT_EQ(scale, inForce[1]);
    EXPECT_TRUE(tqafileImagerFile_GetFrame(f, 1));
  }
  tqafileImagerFile_Close(f);
  EXPECT_EQ(LastLine([&] { EXPECT_FALSE(tqafileImagerFile_SetUnit(f, 0, 0)); }),
            "CImagerFile::SetUnit(0, 0): no recording is open");
  tqafileImagerFile_Free(f);
}

// The preset tables are filled over their whole length, however long: the presets the
// recording has, then false.
TEST(ImagerFileFlat, PresetTablesAreFilledWhole) {
  tqatest::TempDir dir;
  tqafileImagerFile f = OpenedRecording(dir);
  ASSERT_TRUE(tqafileImagerFile_isOpen(f));
  for (const int32_t count : {1, 3, 8, 10, 255, 256, 257, 300, 70000}) {
    SCOPED_TRACE(count);
    std::unique_ptr<bool[]> flags(new bool[size_t(count)]);
    std::fill(flags.get(), flags.get() + count, true);
    EXPECT_TRUE(tqafileImagerFile_GetAvailablePresets(f, flags.get(), count));
    EXPECT_TRUE(flags[0]);
    EXPECT_EQ(std::count(flags.get() + 1, flags.get() + count, true), 0);
    // A recording that is not abated has no abated presets: false, every entry cleared.
    std::fill(flags.get(), flags.get() + count, true);
    EXPECT_FALSE(tqafileImagerFile_GetAbatedPresets(f, flags.get(), count));
    EXPECT_EQ(std::count(flags.get(), flags.get() + count, true), 0);
  }
  tqafileImagerFile_Free(f);
}

// Only a live record handle is read: handles of other kinds and a freed one are refused
// with a line and change nothing; every record family is taken.
TEST(ImagerFileFlat, SetObjectParametersTakesLiveRecordHandlesOnly) {
  tqatest::TempDir dir;
  tqafileImagerFile f = OpenedRecording(dir);
  ASSERT_TRUE(tqafileImagerFile_isOpen(f));
  tqareduceObjectParameters mine = tqareduceObjectParameters_Alloc();
  tqareduceObjectParameters_setEmissivity(mine, 0.5f);
  ASSERT_TRUE(tqafileImagerFile_setObjectParameters(f, mine));
  tqareduceObjectParameters inUse = tqafileImagerFile_objectParameters(f);
  EXPECT_EQ(tqareduceObjectParameters_emissivity(inUse), 0.5f);

  tqareduceRoiList list = tqareduceRoiList_Alloc();
  tqareduceRoi region = tqareduceRoiList_at(list, 0);
  tqareduceReduceObjects array = tqareduceReduceObjects_Alloc();
  // A frame's buffer: without a frame loaded there is none to hand out.
  EXPECT_EQ(tqafileImagerFile_original(f), nullptr);
  ASSERT_TRUE(tqafileImagerFile_GetFrame(f, 0));
  tqaTypedBufferHandle buffer = tqafileImagerFile_original(f);
  ASSERT_NE(buffer, nullptr);
  tqafileImagerFile other = tqafileImagerFile_Alloc();
  tqaStringArray strings = tqaStringArray_Alloc();
  const std::string refused =
      "tqafileImagerFile_setObjectParameters: the handle is no live record handle (a handle of another kind, or "
      "one already freed); nothing changed";
  const std::vector<std::pair<const char*, const void*>> others = {
      {"region", region},      {"region list", list}, {"record array", array},
      {"typed buffer", buffer}, {"imager file", other}, {"string array", strings},
      {"the file's own regions", tqafileImagerFile_rois(f)}};
  for (const auto& entry : others) {
    SCOPED_TRACE(entry.first);
    const void* handle = entry.second;
    EXPECT_EQ(LastLine([&] { EXPECT_FALSE(tqafileImagerFile_setObjectParameters(f, handle)); }), refused);
  }
  tqareduceObjectParameters freed = tqareduceObjectParameters_Alloc();
  tqareduceObjectParameters_Free(freed);
  EXPECT_EQ(LastLine([&] { EXPECT_FALSE(tqafileImagerFile_setObjectParameters(f, freed)); }), refused);
  // The override in force is still the host's.
  tqareduceObjectParameters again = tqafileImagerFile_objectParameters(f);
  EXPECT_EQ(tqareduceObjectParameters_emissivity(again), 0.5f);

  // A handle the file gave out is a record handle too; a record of another family clears
  // the override.
  tqareduceObjectParameters_setEmissivity(inUse, 0.25f);
  EXPECT_TRUE(tqafileImagerFile_setObjectParameters(f, inUse));
  tqareduceObjectParameters quarter = tqafileImagerFile_objectParameters(f);
  EXPECT_EQ(tqareduceObjectParameters_emissivity(quarter), 0.25f);
  tqareduceSourceInfo info = tqareduceSourceInfo_Alloc();
  EXPECT_TRUE(tqafileImagerFile_setObjectParameters(f, info));
  tqareduceObjectParameters none = tqafileImagerFile_objectParameters(f);
  EXPECT_NE(tqareduceObjectParameters_emissivity(none), 0.25f);
  tqareduceFrameInfo frameInfo = tqareduceFrameInfo_Alloc();
  if (frameInfo != nullptr) {
    EXPECT_TRUE(tqafileImagerFile_setObjectParameters(f, frameInfo));
  }
  EXPECT_FALSE(tqafileImagerFile_setObjectParameters(nullptr, mine));

  for (tqareduceObjectParameters p : {mine, inUse, again, quarter, none}) tqareduceObjectParameters_Free(p);
  tqareduceFrameInfo_Free(frameInfo);
  tqareduceSourceInfo_Free(info);
  tqaStringArray_Free(strings);
  tqafileImagerFile_Free(other);
  tqaTypedBuffer_Free(buffer);
  tqareduceReduceObjects_Free(array);
  tqareduceRoi_Free(region);
  tqareduceRoiList_Free(list);
  tqafileImagerFile_Free(f);
}

// A path that gives the formats nothing to read is named for what it is; only a regular
// readable file that every format declined is one no format recognises.
TEST(ImagerFileFlat, AFailedOpenSaysWhy) {
  tqatest::TempDir dir;
  const std::string junk = dir.file("junk.txt"), folder = dir.file("folder"), fifo = dir.file("fifo");
  std::ofstream(junk) << "no recording\n";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string factory = "CImagerFileFactoryImpl::Open(";
  struct SCase {
    std::string path;
    std::string line;
  };
  std::vector<SCase> cases = {
      {junk, factory + junk + "): no format recognises the file"},
      {dir.file("missing.fts"), factory + dir.file("missing.fts") + "): no such file or folder"},
      {junk + "/inside.fts", factory + junk + "/inside.fts): a component of the path is not a folder"},
      {folder, factory + folder + "): a folder that no format reads"},
      {fifo, factory + fifo + "): not a regular file but a FIFO"},
      {"/dev/zero", factory + "/dev/zero): not a regular file but a character device"},
      {"", factory + "): the path is empty"},
      {dir.file(std::string(300, 'a')), factory + dir.file(std::string(300, 'a')) + "): the path is too long"},
      {dir.file("\xff\xfe.fts"), "tqafileImagerFile_Open(" + dir.file("\xef\xbf\xbd\xef\xbf\xbd.fts") + "): the name is not UTF-8"},
      {dir.file("a\xc0\xaf" "b"), "tqafileImagerFile_Open(" + dir.file("a\xef\xbf\xbd\xef\xbf\xbd" "b") + "): the name is not UTF-8"},
  };
  // Permissions do not hold root back.
  const std::string locked = dir.file("locked.fts");
  if (geteuid() != 0) {
    std::ofstream(locked) << "no recording\n";
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    cases.push_back({locked, factory + locked + "): cannot be read: Permission denied"});
  }
  tqafileImagerFile f = tqafileImagerFile_Alloc();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LastLine([&] { EXPECT_FALSE(tqafileImagerFile_Open(f, c.path.c_str(), 0)); }), c.line);
    EXPECT_FALSE(tqafileImagerFile_isOpen(f));
  }
  tqafileImagerFile_Free(f);
  ASSERT_EQ(unlink(fifo.c_str()), 0);
  ASSERT_EQ(rmdir(folder.c_str()), 0);
}

namespace {

// Minimum, maximum and sum of every frame of a recording in the user calibration's
// degrees Celsius, read through one imager-file handle of the calling thread's own.
std::vector<double> FrameFigures(const std::string& path) {
  std::vector<double> figures;
  tqafileImagerFile f = tqafileImagerFile_Alloc();
  if (!tqafileImagerFile_Open(f, path.c_str(), 0) || !tqafileImagerFile_SetUnit(f, 2, 0)) {
    tqafileImagerFile_Free(f);
    return figures;
  }
  for (uint32_t frame = 0; frame < tqafileImagerFile_numFrames(f); ++frame) {
    if (!tqafileImagerFile_GetFrame(f, frame)) break;
    tqaTypedBufferHandle values = tqafileImagerFile_final(f);
    tqareduceRoiList rois = tqafileImagerFile_rois(f);
    tqareduceRoi image = tqareduceRoiList_at(rois, 0);
    double sum = 0;
    for (uint32_t i = 0; i < tqaTypedBuffer_size(values); ++i) sum += tqaTypedBuffer_getAt(values, i);
    figures.insert(figures.end(), {tqareduceRoi_minValue(image), tqareduceRoi_maxValue(image), sum});
    tqareduceRoi_Free(image);
    tqaTypedBuffer_Free(values);
  }
  tqafileImagerFile_Free(f);
  return figures;
}

}  // namespace

// Handles of their own in several threads at once, on one recording: each thread reads
// what one thread alone reads. (One handle is used by one thread at a time; these share
// nothing but the file on disk and the registries, which are only read.)
TEST(ImagerFileFlat, SeparateHandlesReadInSeveralThreadsAtOnce) {
  const std::string sample = std::string(TQA_EXAMPLES_BIN) + "/sample.qms";
  const std::vector<double> alone = FrameFigures(sample);
  ASSERT_EQ(alone.size(), 16u * 3);
  constexpr int kThreads = 4, kRounds = 3;
  std::vector<std::vector<double>> seen(kThreads * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) seen[size_t(t * kRounds + r)] = FrameFigures(sample);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<double>& figures : seen) EXPECT_EQ(figures, alone);
}

extern "C" bool hostlog_SetFile(const char* path);

// The log library of the page for hosts in other languages: a host that names the log's
// file through it finds there why its open failed. In a child, since a process names its
// log file once.
TEST(ImagerFileFlat, AHostNamesTheLogFileAndReadsWhyAnOpenFailed) {
  tqatest::TempDir dir;
  const std::string log = dir.file("host.log"), missing = dir.file("missing.qms");
  const pid_t child = fork();
  if (child == 0) {
    tqafileImagerFile f = tqafileImagerFile_Alloc();
    const bool named = hostlog_SetFile(log.c_str());
    const bool again = hostlog_SetFile(dir.file("other.log").c_str());
    const bool opened = tqafileImagerFile_Open(f, missing.c_str(), 0);
    tqafileImagerFile_Free(f);
    tqa::logger()->Flush();
    _exit(named && !again && !opened ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(tqatest::IsStampedLine(
      tqatest::ReadText(log).substr(tqatest::ReadText(log).rfind('[')),
      "CImagerFileFactoryImpl::Open(" + missing + "): no such file or folder"))
      << tqatest::ReadText(log);
}

namespace {

// Of a loaded frame: pixels whose value is not finite and whose status lacks the invalid
// bit, and pixels without the invalid bit at all.
std::pair<uint32_t, uint32_t> UnflaggedPixels(tqafileImagerFile f) {
  tqaTypedBufferHandle values = tqafileImagerFile_final(f);
  tqaTypedBufferHandle status = tqafileImagerFile_status(f);
  uint32_t notFinite = 0, valid = 0;
  for (uint32_t i = 0; i < tqaTypedBuffer_size(values); ++i) {
    const bool invalid = (static_cast<int>(tqaTypedBuffer_getAt(status, i)) & 0x20) != 0;
    notFinite += !std::isfinite(tqaTypedBuffer_getAt(values, i)) && !invalid;
    valid += !invalid;
  }
  tqaTypedBuffer_Free(values);
  tqaTypedBuffer_Free(status);
  return {notFinite, valid};
}

}  // namespace

// A host that sets an emissivity of 0 or below on the example's recording in "Temperature
// (User)" gets no value that passes as valid: every pixel is flagged invalid, and neither
// the image region nor a region of its own has statistics, each with its line. A region
// with its own emissivity of 0 has none either, beside a frame measured as ever.
TEST(ImagerFileFlat, AnEmissivityOutsideTheFormulaGivesNoValidValue) {
  const std::string sample = std::string(TQA_EXAMPLES_BIN) + "/sample.qms";
  tqafileImagerFile f = tqafileImagerFile_Alloc();
  ASSERT_TRUE(tqafileImagerFile_Open(f, sample.c_str(), 0));
  ASSERT_TRUE(tqafileImagerFile_SetUnit(f, 2, 0));
  tqareduceRoiList rois = tqafileImagerFile_rois(f);
  tqareduceRoi own = tqareduceRoiList_AddRect(rois, tqareduceSRectF{10, 10, 20, 20});
  tqareduceRoi image = tqareduceRoiList_at(rois, 0);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(tqafileImagerFile_GetFrame(f, 3));
  const uint32_t all = tqareduceRoi_numPixels(image);
  EXPECT_GT(all, 100u);
  EXPECT_EQ(UnflaggedPixels(f), std::make_pair(0u, all));
  tqareduceObjectParameters host = tqareduceObjectParameters_Alloc();
  for (const float emissivity : {0.0f, -1.0f, -0.0f}) {
    SCOPED_TRACE(emissivity);
    tqareduceObjectParameters_setEmissivity(host, emissivity);
    ASSERT_TRUE(tqafileImagerFile_setObjectParameters(f, host));
    tqatest::LogCapture log;
    ASSERT_TRUE(tqafileImagerFile_GetFrame(f, 3));
    const std::string lines = log.Take();
    EXPECT_EQ(UnflaggedPixels(f), std::make_pair(0u, 0u));
    for (tqareduceRoi r : {image, own}) {
      EXPECT_EQ(tqareduceRoi_numPixels(r), 0u);
      EXPECT_EQ(tqareduceRoi_mean(r), 0.0);
      EXPECT_EQ(tqareduceRoi_maxValue(r), 0.0);
    }
    EXPECT_NE(lines.find("has no statistics in \"Temperature (User)\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("each of its " + std::to_string(all) + " pixels invalid"), std::string::npos) << lines;
    EXPECT_NE(lines.find("each of its 100 pixels invalid"), std::string::npos) << lines;
  }
  tqafileImagerFile_ResetObjectParameters(f);
  tqareduceRoi_setUseEmissivity(own, true);
  for (const double emissivity : {0.0, -1.0}) {
    SCOPED_TRACE(emissivity);
    tqareduceRoi_setEmissivity(own, emissivity);
    tqatest::LogCapture log;
    ASSERT_TRUE(tqafileImagerFile_GetFrame(f, 3));
    const std::string lines = log.Take();
    EXPECT_EQ(UnflaggedPixels(f), std::make_pair(0u, all));
    EXPECT_EQ(tqareduceRoi_numPixels(image), all);
    EXPECT_TRUE(std::isfinite(tqareduceRoi_mean(image)));
    EXPECT_EQ(tqareduceRoi_numPixels(own), 0u);
    EXPECT_EQ(tqareduceRoi_mean(own), 0.0);
    EXPECT_NE(lines.find("each of its 100 pixels invalid"), std::string::npos) << lines;
  }
  // An emissivity the formula allows measures the region again, without a line.
  tqareduceRoi_setEmissivity(own, 0.5);
  tqatest::LogCapture log;
  ASSERT_TRUE(tqafileImagerFile_GetFrame(f, 3));
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(tqareduceRoi_numPixels(own), 100u);
  EXPECT_TRUE(std::isfinite(tqareduceRoi_mean(own)));
  tqareduceObjectParameters_Free(host);
  tqareduceRoi_Free(own);
  tqareduceRoi_Free(image);
  tqafileImagerFile_Free(f);
}
