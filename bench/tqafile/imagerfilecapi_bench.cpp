// The example host's frame loop (navigation, frame load, statistics of the whole image
// and a centred rectangle) through the flat functions, beside the same loop on the
// classes, over the example's recording.
#include <benchmark/benchmark.h>

#include <memory>

#include "beside.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile_imagerfile.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"

namespace {

// Opens one recording twice, through a flat handle and as a class object, and gives each an equal
// rectangle ROI beside the one at index 0. Beside then times two lambdas that walk the frames,
// load each one and read the same seven values, so the difference between them is the cost of the
// flat layer. All opening and ROI setup happens before the timing starts.
void BM_FrameLoopFlatVsClasses(benchmark::State& state) {
  tqafileImagerFile flat = tqafileImagerFile_Alloc();
  tqa::file::CImagerFile object;
  if (!tqafileImagerFile_Open(flat, TQA_EXAMPLE_SAMPLE, 0) ||
      !object.Open(tqa::fileSystem(), tqa::towide(TQA_EXAMPLE_SAMPLE), 0)) {
    state.SkipWithError("the example's recording does not open");
    // The flat handle has no destructor, so this early return must free it; the class object
    // cleans up by itself.
    tqafileImagerFile_Free(flat);
    return;
  }
  const double w = object.width(), h = object.height();
  // Truncating the quarter keeps the edges on whole pixels: 640 x 512 gives 128, 160, 384, 480,
  // half the image each way.
  const tqareduceSRectF box = {double(int(h / 4)), double(int(w / 4)), h - int(h / 4), w - int(w / 4)};
  tqareduceRoiList rois = tqafileImagerFile_rois(flat);
  tqareduceRoi rect = tqareduceRoiList_AddRect(rois, box);
  // Index 0 is still the whole image after the rectangle is added.
  tqareduceRoi whole = tqareduceRoiList_at(rois, 0);
  auto objectRect = tqa::reduce::CreateRectRoi("Rectangle 1", {box.top, box.left, box.bottom, box.right});
  object.rois().add(objectRect);
  const auto objectWhole = object.rois().at(0);

  double sink = 0;
  tqabench::Beside(
      state, "classes_over_flat", tqabench::kRate,
      [&] {
        uint32_t frame = 0;
        bool end = false;
        for (bool more = tqafileImagerFile_FirstFrame(flat, -1, &frame, &end, 0); more;
             more = tqafileImagerFile_NextFrame(flat, frame, -1, &frame, &end, 0)) {
          // SkipWithError does not leave the loop; the walk goes on to the last frame.
          if (!tqafileImagerFile_GetFrame(flat, frame)) state.SkipWithError("a frame does not load");
          sink += tqafileImagerFile_preset(flat) + tqareduceRoi_minValue(whole) + tqareduceRoi_maxValue(whole) +
                  tqareduceRoi_mean(whole) + tqareduceRoi_minValue(rect) + tqareduceRoi_maxValue(rect) +
                  tqareduceRoi_mean(rect);
        }
      },
      [&] {
        uint32_t frame = 0;
        bool end = false;
        for (bool more = object.FirstFrame(-1, frame, end, 0); more; more = object.NextFrame(frame, -1, frame, end, 0)) {
          if (!object.GetFrame(frame, true)) state.SkipWithError("a frame does not load");
          sink += object.preset() + objectWhole->stats.minValue + objectWhole->stats.maxValue +
                  objectWhole->stats.mean + objectRect->stats.minValue + objectRect->stats.maxValue +
                  objectRect->stats.mean;
        }
      });
  // Using the sum keeps the compiler from dropping the statistics reads.
  benchmark::DoNotOptimize(sink);
  tqareduceRoi_Free(whole);
  tqareduceRoi_Free(rect);
  tqafileImagerFile_Free(flat);
}
BENCHMARK(BM_FrameLoopFlatVsClasses)->Unit(benchmark::kMicrosecond);

}  // namespace
