// Writers at the limits of their formats' fields, the limits lowered so that a few small
// frames reach them: the first frame past a limit is refused with one line naming it, no
// frame is taken after it, the finish reports true, and the recording reopens with every
// frame before it, exact.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/formatlimits.h"
#include "logcapture.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::file::detail::FormatLimits;
using tqa::file::detail::SFormatLimits;
using tqa::reduce::CReduceObjectArray;

namespace {

// The small numbered frames and their recordings.
using namespace tqatest::small;

// The limits as they were, back after each case.
struct SLimits {
  SFormatLimits saved = FormatLimits();
  ~SLimits() { FormatLimits() = saved; }
};

struct SWriter {
  const char* name;
  // The line of the refusal.
  const char* line;
  // Lowers the limit so that exactly kept frames fit (an even count).
  std::function<void(uint32_t kept)> lower;
  // Puts count frames into a new recording in folder, counting those taken; the result
  // is the finish's.
  std::function<bool(const std::string& folder, uint32_t count, uint32_t& taken)> write;
  // The frames as the format reads them back; none when the recording does not open.
  std::function<std::optional<Frames>(const std::string& folder)> read;
};

// Puts count frames, counting those taken; none is taken after one that was refused.
void PutAll(const std::function<bool(uint32_t n, Frame& pixels)>& put, uint32_t count, uint32_t& taken) {
  taken = 0;
  bool refused = false;
  for (uint32_t n = 0; n < count; ++n) {
    Frame pixels = Pixels(n);
    if (!put(n, pixels)) {
      refused = true;
    } else {
      EXPECT_FALSE(refused) << "frame " << n << " taken after one was refused";
      ++taken;
    }
  }
}

const SWriter kWriters[] = {
    {"SEQ-OSP", "SEQ-OSP holds at most",
     [](uint32_t kept) {
       FormatLimits().seqOspFrameBytes = tqa::file::CSEQImagerFile::FrameBytes(kW, kH) * kept + 100;
     },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       CReduceObjectArray records;
       OsprenRecording(records, {0});
       tqa::file::CSEQImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       PutAll([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, count, taken);
       return file.Finish();
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CSEQImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), 0)) return std::nullopt;
       return ReadStream(file);
     }},
    // Each preset file holds its own frames: the first that fills refuses the frame, and
    // the other file's later frames go too, so that the recording keeps the frames in the
    // order they came.
    {"SEQ-OSP preset files", "SEQ-OSP holds at most",
     [](uint32_t kept) {
       FormatLimits().seqOspFrameBytes = tqa::file::CSEQImagerFile::FrameBytes(kW, kH) * (kept / 2) + 100;
     },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       CReduceObjectArray records;
       OsprenRecording(records, {0, 2});
       tqa::file::CSEQImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       PutAll([&](uint32_t n, Frame& v) { return file.PutFrame(View(v), static_cast<uint8_t>(n % 2 * 2), records); },
              count, taken);
       return file.Finish();
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CSEQImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec-PS0.seq"), tqa::file::kFlagWholeFileSet))
         return std::nullopt;
       return ReadStream(file);
     }},
};

TEST(WriterLimits, TheFirstFramePastALimitIsRefusedWithALineAndTheFramesBeforeItStay) {
  for (const SWriter& w : kWriters) {
    for (const uint32_t kept : {2u, 4u}) {
      SCOPED_TRACE(testing::Message() << w.name << ", " << kept << " frames fit");
      const SLimits limits;
      w.lower(kept);
      tqatest::TempDir dir;
      tqatest::LogCapture log;
      uint32_t taken = 0;
      EXPECT_TRUE(w.write(dir.path(), kept + 3, taken)) << "the frames kept are finished";
      const std::string lines = log.Take();
      EXPECT_EQ(taken, kept);
      // One line, naming the limit and the file.
      const size_t at = lines.find(w.line);
      EXPECT_NE(at, std::string::npos) << lines;
      EXPECT_EQ(lines.find(w.line, at + 1), std::string::npos) << lines;
      EXPECT_NE(lines.find(dir.path() + "/rec"), std::string::npos) << lines;
      const std::optional<Frames> frames = w.read(dir.path());
      ASSERT_TRUE(frames.has_value()) << "the recording does not open";
      Frames expected;
      for (uint32_t n = 0; n < kept; ++n) expected.push_back(Pixels(n));
      EXPECT_EQ(*frames, expected);
    }
  }
}

// The limits in force are those of the stored fields, and a line names them so.
TEST(WriterLimits, TheLimitsAreThoseOfTheStoredFields) {
  const SFormatLimits& limits = FormatLimits();
  EXPECT_EQ(tqa::file::detail::LimitText(limits.seqOspFrameBytes), "4 GiB");
  EXPECT_EQ(tqa::file::detail::LimitText(3496), "3496 bytes");
}

}  // namespace
