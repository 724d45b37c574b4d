// Writes the same eight frames three times into a folder, asking for no format, for
// "QMS" and for "FITS", and reports which format each file got: the registry scores every
// writing format for the records, and a format the host names only breaks a tie between
// the best scores.
//
//   write_recording <folder>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/imagerfilewriter.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint16_t kWidth = 32, kHeight = 24;
constexpr int kFrames = 8;

// What every new file needs: a source-info record for its stream (geometry, pixel type,
// element type, base unit). The object parameters are optional and travel with the
// records to formats that store them.
void Describe(tqa::reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfo(true);
  info->camera = "Example";
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
  info->baseUnit = tqa::EUnit::Counts;
  info->imageWidth = info->frameWidth = info->packetWidth = kWidth;
  info->imageHeight = info->frameHeight = info->packetHeight = kHeight;
  const auto params = records.GetObjectParameters(true);
  params->valid = true;
  params->emissivity = 0.95f;
}

// path is given without extension: the chosen format appends its own.
bool Write(const std::string& path, const char* format) {
  tqa::reduce::CReduceObjectArray records;
  Describe(records);
  tqa::file::CImagerFileWriter writer;
  // kFlagDecodedFrames (0x80): the frames go in as images (PutFrameNormalized), not as a
  // camera's own frames for a frame filter to decode.
  if (!writer.Create(tqa::fileSystem(), tqa::towide(path), records, tqa::file::kFlagDecodedFrames, format)) {
    std::fprintf(stderr, "write_recording: cannot create %s\n", path.c_str());
    return false;
  }
  tqa::file::CImagerFileWriterStream* stream = writer.stream(0);
  bool ok = stream != nullptr;
  std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
  for (int f = 0; ok && f < kFrames; ++f) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(1000 + 10 * f + i % kWidth);
    // Each frame's own records: QMS requires its frame info (here the frame's time).
    tqa::reduce::CReduceObjectArray frameRecords;
    frameRecords.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::FromTimestampFiletime(
        133500000000000000 + int64_t{f} * 333333, tqa::CDateTime::Utc, std::nullopt);
    ok = stream->PutFrameNormalized(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, kWidth, kHeight),
                                    /*preset=*/0, frameRecords);
  }
  // A writer that failed a frame takes no further one: the file holds the frames counted.
  const uint32_t written = stream != nullptr ? stream->numFrames() : 0;
  writer.Close();
  if (!ok) std::fprintf(stderr, "write_recording: %s holds only %u frames\n", path.c_str(), unsigned(written));
  return ok;
}

// Opens what Write made, by its full name, and names its format and frame count. Only a
// name that is there is opened: the open of a missing one would log why it failed.
void Report(const std::string& path, const char* asked) {
  for (const char* extension : {".tiff", ".qms", ".fts", ".kvmov"}) {
    tqa::file::CImagerFile file;
    if (!tqa::fileSystem()->IsFile(tqa::towide(path + extension)) ||
        !file.Open(tqa::fileSystem(), tqa::towide(path + extension), 0))
      continue;
    std::printf("asked %-5s -> %s%s (%s), %u frames of %u x %u\n", asked, path.substr(path.rfind('/') + 1).c_str(),
                extension, file.file()->GetName(), unsigned(file.numFrames()), unsigned(file.width()),
                unsigned(file.height()));
    return;
  }
  std::printf("asked %-5s -> nothing found\n", asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // The kit says why a call fails in its log: named as standard error, each reason
  // stands beside the program's own line about the failure.
  if (!tqa::logger()->SetFile(L"/dev/stderr")) std::perror("the kit's log");
  const std::string folder = argv[1];
  struct {
    const char* name;
    const char* format;
  } const runs[] = {{"plain", nullptr}, {"asked-qms", "QMS"}, {"asked-fits", "FITS"}};
  for (const auto& run : runs) {
    if (!Write(folder + "/" + run.name, run.format)) return 1;
    Report(folder + "/" + run.name, run.format != nullptr ? run.format : "none");
  }
  return 0;
}
