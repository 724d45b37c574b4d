#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "symbols.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/fitsfile.h"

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
