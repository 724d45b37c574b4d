// The default bodies of the imager-file interfaces, over formats that override nothing or
// answer presets and frames from a script.

#include "tqafile/imagerfile.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mockformat.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

using tqa::Span;
using tqa::TypedImageView;
using tqatest::CPlainFormat;
using tqatest::CScriptedFormat;

namespace {

// A script whose available presets are the given ones and whose frames, from first on,
// have the given presets.
CScriptedFormat Script(std::vector<int> availablePresets, std::vector<int> framePresets, uint32_t first = 0) {
  // Available presets index the flag table directly, so each must be a valid entry of it. Frame
  // presets are stored only as values, which lets a script hold -1 or 8 for a frame.
  CScriptedFormat s;
  for (int p : availablePresets) s.available[static_cast<size_t>(p)] = true;
  // Frame numbers count up from first: with first 0xFFFFFFFD, three presets land on 0xFFFFFFFD,
  // 0xFFFFFFFE and 0xFFFFFFFF, the last one that fits in 32 bits.
  for (size_t i = 0; i < framePresets.size(); ++i) s.presets[first + static_cast<uint32_t>(i)] = framePresets[i];
  return s;
}

}  // namespace

TEST(ImagerFileDefaults, AFormatThatOverridesNothing) {
  CPlainFormat f;
  tqa::file::IImagerFile& file = f;
  tqa::file::IImagerFileStream& s = f;
  tqa::reduce::CReduceObjectArray records;

  EXPECT_EQ(file.numStreams(), 1);
  EXPECT_EQ(file.GetFlags(), 0u);
  EXPECT_EQ(file.file(), nullptr);
  EXPECT_EQ(file.ReleaseFile(), nullptr);
  // The index is not checked against numStreams(): 5 still yields the one stream, which is the
  // format object itself.
  EXPECT_EQ(file.stream(5), &s);
  EXPECT_EQ(s.GetInitialPreset(), 0);
  EXPECT_EQ(s.GetFirstAvailablePreset(), 0);
  EXPECT_EQ(s.GetNumAvailablePresets(), 1);
  for (uint32_t frame : {0u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(s.GetPreset(frame), 0);
  const tqa::CDateTime time = s.GetTime(2);
  EXPECT_EQ(time.asTimestampFiletime(), tqa::CDateTime().asTimestampFiletime());
  EXPECT_EQ(s.baseUnit(), tqa::EUnit::Counts);
  EXPECT_EQ(s.baseTempType(), tqa::ETempType::Celsius);

  std::array<bool, 8> abated;
  // Starting from true shows that the refusing call still clears the whole table.
  abated.fill(true);
  EXPECT_FALSE(s.GetAbatedPresets(Span<bool>(abated.data(), abated.size())));
  EXPECT_EQ(abated, (std::array<bool, 8>{}));

  std::array<uint32_t, 8> frames{};
  uint8_t count = 0;
  // Every frame has preset 0 and no other preset is available, so frame 4 is a complete superframe
  // by itself and the count is 1.
  ASSERT_TRUE(s.GetSubframeNumbers(4, Span<uint32_t>(frames.data(), frames.size()), count, false));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(frames[0], 4u);

  // Every read, write and record operation refuses.
  uint16_t pixels[8] = {};
  const TypedImageView view(pixels, tqa::EDataType::UInt16, 4, 2);
  std::array<TypedImageView, 8> views;
  // GetSuperframe gets eight views and eight marks, the sizes it accepts, so its refusal here does
  // not come from the size check that the Superframe test covers.
  views.fill(view);
  std::array<bool, 8> filled{};
  uint8_t preset = 9;
  const uint8_t bytes[4] = {};
  std::unique_ptr<tqa::IFile> none;
  // The calls run while this list is built, in the order written; the loop below only looks at the
  // collected results, so one wrong answer does not hide the others.
  const std::vector<std::pair<const char*, bool>> refusals = {
      {"IsSuperframing", s.IsSuperframing()},
      {"IsPresetSequencing", s.IsPresetSequencing()},
      {"IsAbated", s.IsAbated()},
      {"GetReduceObjectsForFrame", s.GetReduceObjectsForFrame(0, preset, records)},
      {"GetFrame", s.GetFrame(view, 0, preset, records)},
      {"GetAbatedFrame", s.GetAbatedFrame(view, 0, view, records)},
      {"GetSuperframe", s.GetSuperframe(Span<TypedImageView>(views.data(), views.size()), 0,
                                        Span<bool>(filled.data(), filled.size()), records)},
      {"PutFrame bytes", s.PutFrame(Span<const uint8_t>(bytes, 4), 0, tqa::CDateTime())},
      {"PutFrame abated", s.PutFrame(view, view, records)},
      {"PutFrame image", s.PutFrame(view, 0, records)},
      {"Open stream", file.Open(std::move(none), 0)},
      {"GetReduceObjects", file.GetReduceObjects(records)},
      {"Create stream", file.Create(std::unique_ptr<tqa::IFile>(), records, 0)},
      {"Create path", file.Create(nullptr, L"x", records, 0)},
      {"ChangeName", file.ChangeName(L"x", false)},
      {"UpdateReduceObject", file.UpdateReduceObject(nullptr)},
      {"CanUpdateReduceObject", file.CanUpdateReduceObject(tqa::reduce::CWorkspaceReduceObject::typeID)},
      {"RemoveReduceObject", file.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1)},
  };
  for (const auto& [name, result] : refusals) EXPECT_FALSE(result) << name;
  EXPECT_EQ(filled, (std::array<bool, 8>{}));
}

TEST(ImagerFileDefaults, UpdateReduceObjectReleasesTheRecord) {
  CPlainFormat f;
  auto record = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  // A weak pointer does not keep the record alive. It expires only if the refused call lets go of
  // the single strong reference moved into it.
  std::weak_ptr<tqa::reduce::CWorkspaceReduceObject> watch = record;
  EXPECT_FALSE(f.UpdateReduceObject(std::move(record)));
  EXPECT_TRUE(watch.expired());
}

TEST(ImagerFileDefaults, AvailablePresetsNeedFourEntries) {
  CPlainFormat f;
  // The sizes lie on both sides of the limit of four, and 0 checks that an empty table is refused
  // too.
  for (size_t n : {0u, 1u, 3u, 4u, 8u}) {
    std::vector<char> storage(n, 1);  // std::vector<bool> has no data()
    Span<bool> table(reinterpret_cast<bool*>(storage.data()), n);
    const bool ok = f.GetAvailablePresets(table);
    EXPECT_EQ(ok, n >= 4) << n;
    // On success only preset 0 is available and the rest is cleared over the full length, so 8
    // entries become one true and seven false. On refusal the entries keep the true they started
    // with, as for n = 3.
    for (size_t p = 0; p < n; ++p) EXPECT_EQ(table[p], ok ? p == 0 : true) << n << " entry " << p;
  }
}

TEST(ImagerFileDefaults, FirstAndNumberOfAvailablePresets) {
  struct Case {
    std::vector<int> available;
    bool result;
    int first;
    int number;
  };
  // An empty table that was answered successfully gives first -1 and number 0. A failed answer
  // gives the same even though presets 1 and 2 are marked, so the marks count only when the result
  // is true.
  const std::vector<Case> cases = {
      {{0, 1, 2}, true, 0, 3}, {{3, 7}, true, 3, 2}, {{}, true, -1, 0}, {{1, 2}, false, -1, 0}};
  for (const Case& c : cases) {
    CScriptedFormat s = Script(c.available, {});
    s.availableResult = c.result;
    EXPECT_EQ(s.GetFirstAvailablePreset(), c.first);
    EXPECT_EQ(s.GetNumAvailablePresets(), c.number);
  }
}

TEST(ImagerFileDefaults, SubframeNumbers) {
  struct Case {
    const char* what;
    std::vector<int> available;
    std::vector<int> framePresets;  // of frames from first on
    uint32_t first;
    uint32_t frame;
    bool backwards;
    bool result;
    // Listed in the order of the walk, so descending when backwards. Left empty for refusals,
    // where it is not compared.
    std::vector<uint32_t> frames;
  };
  // A walk stays within one superframe: from frame 4, preset 1, it takes 4 and 5 and stops. An
  // available preset without a frame is passed over: with presets 0, 2, 0 the walk takes frames 0
  // and 1, and the second 0 belongs to the next superframe. The starting frame is listed even if
  // its own preset is not available, as with preset 5.
  const std::vector<Case> cases = {
      {"forward from a superframe's start", {0, 1, 2}, {0, 1, 2, 0, 1, 2}, 0, 3, false, true, {3, 4, 5}},
      {"backwards from its end", {0, 1, 2}, {0, 1, 2, 0, 1, 2}, 0, 5, true, true, {5, 4, 3}},
      {"forward from its middle", {0, 1, 2}, {0, 1, 2, 0, 1, 2}, 0, 4, false, true, {4, 5}},
      {"a preset missing in the sequence", {0, 1, 2}, {0, 2, 0}, 0, 0, false, true, {0, 1}},
      {"a frame whose preset is not available", {1, 2}, {5, 2, 0}, 0, 0, false, true, {0, 1}},
      {"no available preset", {}, {0, 1}, 0, 0, false, false, {}},
      {"a preset above 7", {0, 1}, {8, 1}, 0, 0, false, false, {}},
      // The ends of the frame numbers: stepping on would wrap to the other end.
      {"backwards from frame 0", {0, 1, 2}, {2}, 0, 0, true, true, {0}},
      {"forward from the last frame number", {0, 1, 2}, {0}, 0xFFFFFFFF, 0xFFFFFFFF, false, true, {0xFFFFFFFF}},
      {"forward up to the last frame number", {0, 1, 2}, {0, 1, 2}, 0xFFFFFFFD, 0xFFFFFFFE, false, true,
       {0xFFFFFFFE, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    CScriptedFormat s = Script(c.available, c.framePresets, c.first);
    // Frames past the ends, where a wrapped step would land, match every preset.
    s.presets[0xFFFFFFFF] = s.presets.count(0xFFFFFFFF) ? s.presets[0xFFFFFFFF] : 1;
    // Preset 1 is the neighbour of both 0 going forward and 2 going backwards, so a wrapped step
    // would add a frame and fail the case. Scripted presets are kept. Since C++17 the right side
    // is evaluated first, so count() looks before the left side's operator[] inserts the entry.
    s.presets[0] = s.presets.count(0) ? s.presets[0] : 1;
    std::array<uint32_t, 8> frames;
    // No case uses frame number 77, so an entry written beyond count stands out.
    frames.fill(77);
    uint8_t count = 0;
    const bool ok = s.GetSubframeNumbers(c.frame, Span<uint32_t>(frames.data(), frames.size()), count, c.backwards);
    EXPECT_EQ(ok, c.result) << c.what;
    if (!ok) continue;
    EXPECT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + count), c.frames) << c.what;
    for (size_t i = count; i < frames.size(); ++i) EXPECT_EQ(frames[i], 77u) << c.what;
  }
}

TEST(ImagerFileDefaults, SubframeNumbersNeedEightEntries) {
  CScriptedFormat s = Script({0, 1, 2}, {0, 1, 2});
  std::array<uint32_t, 8> frames;
  frames.fill(77);
  uint8_t count = 5;
  // Three frames would fit into seven entries, but the size is checked against eight whatever the
  // superframe's length, and a refusal leaves both count and frames as they were.
  EXPECT_FALSE(s.GetSubframeNumbers(0, Span<uint32_t>(frames.data(), 7), count, false));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(frames[0], 77u);
  EXPECT_TRUE(s.GetSubframeNumbers(0, Span<uint32_t>(frames.data(), 8), count, false));
  EXPECT_EQ(count, 3);
}

TEST(ImagerFileDefaults, Superframe) {
  uint16_t pixels[8][8] = {};
  std::array<TypedImageView, 8> views;
  // Each preset has its own pixel buffer, so the address a read was given tells which preset's
  // view was chosen.
  for (size_t p = 0; p < 8; ++p) views[p] = TypedImageView(pixels[p], tqa::EDataType::UInt16, 4, 2);
  tqa::reduce::CReduceObjectArray records;

  struct Case {
    const char* what;
    std::vector<int> framePresets;
    // Counted from 1; 0 lets every read succeed.
    size_t failOnCall;
    uint64_t viewCount;
    uint64_t filledCount;
    bool result;
    std::vector<uint32_t> framesRead;
    std::vector<int> marked;
  };
  // All cases start at frame 3. When the second read fails, frame 4 has been asked for but frame 5
  // is not, and only preset 0 is marked. When frame 3 has no preset, nothing is read, yet the
  // marks are cleared.
  const std::vector<Case> cases = {
      {"every frame read", {0, 1, 2, 0, 1, 2}, 0, 8, 8, true, {3, 4, 5}, {0, 1, 2}},
      {"the second read fails", {0, 1, 2, 0, 1, 2}, 2, 8, 8, false, {3, 4}, {0}},
      {"a frame without a preset", {0, 1, 2, -1, 1, 2}, 0, 8, 8, false, {}, {}},
      {"seven views", {0, 1, 2, 0, 1, 2}, 0, 7, 8, false, {}, {}},
      {"seven marks", {0, 1, 2, 0, 1, 2}, 0, 8, 7, false, {}, {}},
  };
  for (const Case& c : cases) {
    CScriptedFormat s = Script({0, 1, 2}, c.framePresets);
    s.failOnCall = c.failOnCall;
    // One entry more than is ever passed, to catch a write past the eighth.
    std::array<bool, 9> filled;
    filled.fill(true);
    const bool ok = s.GetSuperframe(Span<TypedImageView>(views.data(), c.viewCount), 3,
                                    Span<bool>(filled.data(), c.filledCount), records);
    EXPECT_EQ(ok, c.result) << c.what;
    std::vector<uint32_t> read;
    for (const auto& call : s.calls) {
      read.push_back(call.frame);
      // Frame 4 has preset 1, for example, so its read must have been given pixels[1].
      EXPECT_EQ(call.view, pixels[s.GetPreset(call.frame)]) << c.what;
    }
    EXPECT_EQ(read, c.framesRead) << c.what;
    if (c.viewCount < 8 || c.filledCount < 8) {
      // Refused before anything is touched.
      for (bool f : filled) EXPECT_TRUE(f) << c.what;
      // The comparison below expects cleared marks, which does not hold for a call refused because
      // of its table sizes.
      continue;
    }
    std::array<bool, 9> expected{};
    for (int p : c.marked) expected[static_cast<size_t>(p)] = true;
    expected[8] = true;  // beyond the eight entries
    // For the failed second read this means true at 0 and 8 and false at 1 to 7: marks from before
    // the call are gone and the frame that failed has none.
    EXPECT_EQ(filled, expected) << c.what;
  }
}
