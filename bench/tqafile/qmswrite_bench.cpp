// QMS PutFrame of 16-bit frames into a fixed-layout file, camera frames as bytes (flag 0)
// and decoded images (flag 0x80), large (640x512) and small (32x24, in rounds of 64),
// beside write(2) of records of the same size to a plain file in the same folder, one
// call a record, the two taking turns. The counter x_write is PutFrame's time over
// write's (1: as fast, above 1 slower). The padded cases hand in images whose rows stand
// 64 bytes apart beyond their pixels (a view into a larger buffer), which the writer
// gathers into one record. Both files are removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alternate.h"
#include "qmsbench.h"
#include "smoke.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

struct SFrames {
  uint16_t width, height;
  bool images;
  int round;  // frames per turn
  size_t padding = 0;  // bytes between one image row's end and the next row
};

bool PutOne(tqa::file::IImagerFileStream* stream, const SFrames& f, std::vector<uint8_t>& frame,
            tqa::reduce::CReduceObjectArray& frameRecords, const tqa::CDateTime& time) {
  if (f.images)
    return stream->PutFrame(
        tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, f.width, f.height, size_t{f.width} * 2 + f.padding), 0,
        frameRecords);
  return stream->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size()), 0, time);
}

void Put(benchmark::State& state, SFrames f) {
  const std::string qmsPath = qmsbench::Folder() + "/tqa_qms_write_bench.qms";
  const std::string rawPath = qmsbench::Folder() + "/tqa_qms_write_bench.raw";
  const uint32_t flags = f.images ? 0x80 : 0;
  tqa::reduce::CReduceObjectArray records;
  qmsbench::Grey16Recording(records, f.width, f.height);
  std::vector<uint8_t> frame((size_t{f.width} * 2 + f.padding) * f.height);
  for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint8_t>(j * 7);
  const tqa::CDateTime time = tqa::CDateTime::Now();
  tqa::reduce::CReduceObjectArray frameRecords;
  frameRecords.GetFrameInfo(0, true)->frameTime = time;
  // The bytes one frame adds to the file: its record, which the peer writes as well.
  size_t recordBytes = 0;
  {
    tqa::file::CQMSImagerFile probe;
    if (!probe.Create(std::make_unique<tqa::CMemFile>(), records, flags) ||
        !PutOne(probe.stream(0), f, frame, frameRecords, time) || !PutOne(probe.stream(0), f, frame, frameRecords, time)) {
      state.SkipWithError("cannot write a frame");
      return;
    }
    const int64_t two = probe.file()->GetSize();
    if (!PutOne(probe.stream(0), f, frame, frameRecords, time)) {
      state.SkipWithError("cannot write a frame");
      return;
    }
    recordBytes = static_cast<size_t>(probe.file()->GetSize() - two);
  }
  std::vector<uint8_t> record(recordBytes);
  for (size_t j = 0; j < record.size(); ++j) record[j] = static_cast<uint8_t>(j * 7);
  {
    tqa::file::CQMSImagerFile qms;
    const int fd = open(rawPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || !qms.Create(tqa::fileSystem(), tqa::towide(qmsPath), records, flags)) {
      state.SkipWithError("cannot create the files");
      if (fd >= 0) close(fd);
      return;
    }
    auto* stream = qms.stream(0);
    bool ok = true;
    tqabench::Alternate(
        state,
        [&] {
          for (int i = 0; i < f.round; ++i) ok = PutOne(stream, f, frame, frameRecords, time) && ok;
        },
        {{"x_write", [&] {
            for (int i = 0; i < f.round; ++i)
              ok = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) && ok;
          }}});
    if (!ok) state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.round * size_t{f.width} * f.height * 2));
    state.counters["record_bytes"] = static_cast<double>(recordBytes);
    close(fd);
  }
  std::remove(qmsPath.c_str());
  std::remove(rawPath.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(Put, bytes_640x512, SFrames{640, 512, false, 1})
    ->Iterations(tqabench::Iterations(512))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Put, images_640x512, SFrames{640, 512, true, 1})
    ->Iterations(tqabench::Iterations(512))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Put, images_640x512_padded, SFrames{640, 512, true, 1, 64})
    ->Iterations(tqabench::Iterations(512))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Put, bytes_32x24, SFrames{32, 24, false, 64})
    ->Iterations(tqabench::Iterations(500))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Put, images_32x24, SFrames{32, 24, true, 64})
    ->Iterations(tqabench::Iterations(500))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Put, images_32x24_padded, SFrames{32, 24, true, 64, 64})
    ->Iterations(tqabench::Iterations(500))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
