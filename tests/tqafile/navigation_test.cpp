/*
 * Drives the navigation calls of CImagerFile against mock recordings and checks the result, the
 * frame number and the end flag of each call. Most of the work is a table: each row becomes a new
 * recording attached to a new file, Navigate turns the row into one call, and the loop compares
 * the outputs. The selection argument is a preset when it is 0 or more; -1 steps through every
 * frame, -2 through superframes and -3 through complete preset cycles. Separate tests cover
 * superframe lists that fail or leave the recording, a file with nothing attached and a recording
 * without frames.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mockrecording.h"
#include "tqafile/imagerfileobject.h"

namespace {

using tqa::file::CImagerFile;
using tqatest::CMockRecording;

// A stream whose superframe lists the test sets per frame (count 0: the stream fails).
class CSubframeRecording : public CMockRecording {
 public:
  // Indexed by the frame asked about. A backward count includes that frame, so a superframe ending
  // at frame f starts at f + 1 - count.
  std::vector<uint8_t> backwardCounts, forwardCounts;
  bool GetSubframeNumbers(uint32_t frame, tqa::Span<uint32_t> frames, uint8_t& count, bool backwards) override {
    const auto& table = backwards ? backwardCounts : forwardCounts;
    // A frame past the table fails like a count of 0, so a test may list fewer frames than the
    // recording has.
    if (frame >= table.size() || table[frame] == 0 || frames.size() < 8) return false;
    count = table[frame];
    return true;
  }
};

enum class Op { First, Next, Previous, Last, Nearest };

struct SCase {
  const char* name;
  std::vector<int> presets;    // per frame
  std::vector<int> available;  // the cycle
  Op op;
  uint32_t from;
  // 0 or more: that preset; -1: every frame; -2: superframes; -3: cycles of the available presets.
  int selection;
  // Counts moves past the first frame looked at: from frame 0, 3 steps still reach frame 3, while
  // 2 steps give up after frame 2.
  uint32_t maxSteps;
  bool ok;
  // Checked on failure too: a search leaves the number of frames when it runs off the end, 0 when
  // it runs off the start, and the next unvisited frame when steps run out. Nearest leaves the
  // frame it was asked about.
  uint32_t frame;
  // True only when the recording ended the search, not when the step limit did.
  bool end;
};

bool Navigate(CImagerFile& f, const SCase& c, uint32_t& frame, bool& end) {
  // NearestFrame has no end output, so its rows compare against this value.
  end = false;
  switch (c.op) {
    case Op::First: return f.FirstFrame(c.selection, frame, end, c.maxSteps);
    case Op::Next: return f.NextFrame(c.from, c.selection, frame, end, c.maxSteps);
    case Op::Previous: return f.PreviousFrame(c.from, c.selection, frame, end, c.maxSteps);
    case Op::Last: return f.LastFrame(c.selection, frame, end, c.maxSteps);
    case Op::Nearest: return f.NearestFrame(c.from, c.selection, frame, c.maxSteps);
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return false;
}

const std::vector<int> kCycle10{0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
// The last 0 has no 1 after it, so the last complete cycle starts at 8, while a superframe may
// still start at 10.
const std::vector<int> kCycle11{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
// Frame 0 starts a cycle whose second frame has the wrong preset.
const std::vector<int> kBrokenStart{0, 2, 2, 0, 1, 2};
// Preset 1 lies at 3 and 7, both two frames from 5, which shows that a tie goes to the lower
// frame.
const std::vector<int> kSparse{0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
// Larger than any recording here, so a search given this limit fails because of the frames and not
// the steps.
constexpr uint32_t kMany = 1000;

TEST(ImagerFileNavigation, Selections) {
  // Starting frames may lie outside the recording: Previous from 50 lands on 9 of ten frames, and
  // Next from 0xFFFFFFFF must report the end at 10 rather than wrap round to frame 0.
  const std::vector<SCase> cases = {
      {"first cycle", kCycle10, {0, 1}, Op::First, 0, -3, kMany, true, 0, false},
      {"next cycle", kCycle10, {0, 1}, Op::Next, 0, -3, kMany, true, 2, false},
      {"last cycle", kCycle10, {0, 1}, Op::Last, 0, -3, kMany, true, 8, false},
      {"previous cycle", kCycle10, {0, 1}, Op::Previous, 1, -3, kMany, true, 0, false},
      {"nearest cycle", kCycle10, {0, 1}, Op::Nearest, 5, -3, kMany, true, 4, false},
      {"last cycle passes a trailing start", kCycle11, {0, 1}, Op::Last, 0, -3, kMany, true, 8, false},
      {"next cycle passes a trailing start", kCycle11, {0, 1}, Op::Next, 8, -3, kMany, false, 11, true},
      {"nearest cycle from the trailing start", kCycle11, {0, 1}, Op::Nearest, 10, -3, kMany, true, 8, false},
      {"one preset cycle", kSparse, {0}, Op::Next, 2, -3, kMany, true, 4, false},
      {"previous of 0, every frame", kCycle10, {0, 1}, Op::Previous, 0, -1, kMany, false, 0, true},
      {"previous of 0, cycles", kCycle10, {0, 1}, Op::Previous, 0, -3, kMany, false, 0, true},
      {"previous of 0, a preset", kCycle10, {0, 1}, Op::Previous, 0, 1, kMany, false, 0, true},
      {"previous of 0, superframes", kCycle10, {0, 1}, Op::Previous, 0, -2, kMany, false, 0, true},
      {"next of the last frame", kCycle10, {0, 1}, Op::Next, 9, -1, kMany, false, 10, true},
      {"next of a frame far beyond", kCycle10, {0, 1}, Op::Next, 0xFFFFFFFFu, -1, kMany, false, 10, true},
      {"next frame", kCycle10, {0, 1}, Op::Next, 3, -1, kMany, true, 4, false},
      {"previous frame", kCycle10, {0, 1}, Op::Previous, 3, -1, kMany, true, 2, false},
      {"previous frame from beyond the end", kCycle10, {0, 1}, Op::Previous, 50, -1, kMany, true, 9, false},
      {"last frame", kCycle10, {0, 1}, Op::Last, 0, -1, kMany, true, 9, false},
      {"first of a preset", kCycle10, {0, 1}, Op::First, 0, 1, kMany, true, 1, false},
      {"last of a preset", kCycle10, {0, 1}, Op::Last, 0, 0, kMany, true, 8, false},
      {"next of a preset", kSparse, {0, 1}, Op::Next, 3, 1, kMany, true, 7, false},
      {"previous of a preset", kSparse, {0, 1}, Op::Previous, 7, 1, kMany, true, 3, false},
      {"no match, steps above n", kCycle10, {0, 1}, Op::First, 0, 5, kMany, false, 10, true},
      {"no match, no steps", kCycle10, {0, 1}, Op::First, 0, 5, 0, false, 1, false},
      {"steps end the search", kSparse, {0, 1}, Op::First, 0, 1, 2, false, 3, false},
      {"steps just reach", kSparse, {0, 1}, Op::First, 0, 1, 3, true, 3, false},
      {"no match backwards", kCycle10, {0, 1}, Op::Last, 0, 5, kMany, false, 0, true},
      {"steps end backwards", kSparse, {0, 1}, Op::Last, 0, 1, 1, false, 7, false},
      {"nearest of a preset, lower first", kSparse, {0, 1}, Op::Nearest, 5, 1, kMany, true, 3, false},
      {"nearest from beyond the end", kSparse, {0, 1}, Op::Nearest, 1000, 1, kMany, true, 7, false},
      {"nearest every frame beyond the end", kSparse, {0, 1}, Op::Nearest, 1000, -1, kMany, true, 9, false},
      {"nearest itself", kSparse, {0, 1}, Op::Nearest, 7, 1, 0, true, 7, false},
      {"nearest of none", kSparse, {0, 1}, Op::Nearest, 5, 4, kMany, false, 5, false},
      {"nearest out of steps", kSparse, {0, 1}, Op::Nearest, 5, 1, 1, false, 5, false},
      {"cycle fails late, previous", kBrokenStart, {0, 1}, Op::Previous, 2, -3, kMany, false, 0, true},
      {"cycle fails late, last", kBrokenStart, {0, 1}, Op::Last, 0, -3, kMany, true, 3, false},
      {"cycle fails late, last below 3", {0, 2, 2}, {0, 1}, Op::Last, 0, -3, kMany, false, 0, true},
      {"cycle fails late, first", kBrokenStart, {0, 1}, Op::First, 0, -3, kMany, true, 3, false},
      {"cycle fails late, nearest", kBrokenStart, {0, 1}, Op::Nearest, 1, -3, kMany, true, 3, false},
      {"nearest cycle of a single frame", {0}, {0}, Op::Nearest, 0, -3, kMany, false, 0, false},
      {"superframes first", kCycle10, {0, 1}, Op::First, 0, -2, kMany, true, 0, false},
      {"superframes next", kCycle10, {0, 1}, Op::Next, 2, -2, kMany, true, 4, false},
      {"superframes next from the second frame", kCycle10, {0, 1}, Op::Next, 3, -2, kMany, true, 4, false},
      {"superframes previous", kCycle10, {0, 1}, Op::Previous, 4, -2, kMany, true, 2, false},
      {"superframes last", kCycle10, {0, 1}, Op::Last, 0, -2, kMany, true, 8, false},
      {"superframes last, trailing start", kCycle11, {0, 1}, Op::Last, 0, -2, kMany, true, 10, false},
      {"superframes next past the end", kCycle10, {0, 1}, Op::Next, 8, -2, kMany, false, 10, true},
      {"superframes nearest", kCycle10, {0, 1}, Op::Nearest, 5, -2, kMany, true, 4, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_shared<CMockRecording>();
    // The preset list also sets the length of the recording, so each index in it is a frame
    // number.
    m->frames = uint32_t(c.presets.size());
    m->framePresets = c.presets;
    m->available = c.available;
    CImagerFile f;
    ASSERT_TRUE(f.Attach(m));
    // A value no row expects, so a call that fails to write the frame shows up.
    uint32_t frame = 0xDEADBEEF;
    bool end = true;
    EXPECT_EQ(Navigate(f, c, frame, end), c.ok);
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(end, c.end);
  }
}

// Superframe lists that reach beyond frame 0 or that the stream cannot give.
TEST(ImagerFileNavigation, SuperframeListsOutsideTheFrames) {
  auto m = std::make_shared<CSubframeRecording>();
  m->frames = 4;
  m->backwardCounts = {1, 5, 0, 9};
  m->forwardCounts = {2, 0, 1, 9};
  CImagerFile f;
  ASSERT_TRUE(f.Attach(m));
  uint32_t frame = 77;
  bool end = true;
  // The superframe before frame 2 ends at frame 1, whose backward count is 5, so its start would
  // lie below 0. That fails without counting as the end of the recording.
  EXPECT_FALSE(f.PreviousFrame(2, -2, frame, end, kMany));  // 2 - 5
  EXPECT_FALSE(end);
  EXPECT_FALSE(f.LastFrame(-2, frame, end, kMany));  // 4 - 9
  EXPECT_FALSE(end);
  EXPECT_FALSE(f.NearestFrame(1, -2, frame, kMany));
  EXPECT_FALSE(f.NextFrame(1, -2, frame, end, kMany));  // the stream fails
  EXPECT_FALSE(end);
  // Asks about frame 2, whose backward count of 0 makes the stream fail.
  EXPECT_FALSE(f.PreviousFrame(3, -2, frame, end, kMany));
  // None of the failures above wrote the frame, unlike a search that reaches an end.
  EXPECT_EQ(frame, 77u);
  // Frame 0 has a backward count of 1, so the start is 1 - 1 = 0.
  EXPECT_TRUE(f.PreviousFrame(1, -2, frame, end, kMany));
  EXPECT_EQ(frame, 0u);
  EXPECT_TRUE(f.NextFrame(0, -2, frame, end, kMany));
  EXPECT_EQ(frame, 2u);
  // 3 + 9 = 12 lies past the four frames, so this is the end and the frame is held at 4.
  EXPECT_FALSE(f.NextFrame(3, -2, frame, end, kMany));
  EXPECT_TRUE(end);
  EXPECT_EQ(frame, 4u);
}

// Without a recording every call fails and clears the end flag; it is set to true again before
// each call that takes it, so that a flag left unwritten is noticed.
TEST(ImagerFileNavigation, NothingAttached) {
  CImagerFile f;
  uint32_t frame = 3;
  bool end = true;
  EXPECT_FALSE(f.FirstFrame(-1, frame, end, kMany));
  EXPECT_FALSE(end);
  end = true;
  EXPECT_FALSE(f.NextFrame(0, -1, frame, end, kMany));
  EXPECT_FALSE(end);
  end = true;
  EXPECT_FALSE(f.PreviousFrame(1, -1, frame, end, kMany));
  EXPECT_FALSE(end);
  end = true;
  EXPECT_FALSE(f.LastFrame(-3, frame, end, kMany));
  EXPECT_FALSE(end);
  EXPECT_FALSE(f.NearestFrame(0, 0, frame, kMany));
}

// An empty recording can be attached, and both directions then report the end at once for every
// kind of selection.
TEST(ImagerFileNavigation, RecordingWithoutFrames) {
  auto m = std::make_shared<CMockRecording>();
  m->frames = 0;
  CImagerFile f;
  ASSERT_TRUE(f.Attach(m));
  for (int selection : {-1, -2, -3, 0}) {
    SCOPED_TRACE(selection);
    uint32_t frame = 9;
    bool end = false;
    EXPECT_FALSE(f.FirstFrame(selection, frame, end, kMany));
    EXPECT_TRUE(end);
    end = false;
    EXPECT_FALSE(f.LastFrame(selection, frame, end, kMany));
    EXPECT_TRUE(end);
    EXPECT_EQ(frame, 0u);
    EXPECT_FALSE(f.NearestFrame(4, selection, frame, kMany));
    // Nearest hands back the frame it was asked about, even though the recording has no such
    // frame.
    EXPECT_EQ(frame, 4u);
  }
}

}  // namespace
