// The Generic filter: grey frames cut, shifted and masked by the stream's source-info
// record beside a numpy model, the view checks, its own frame numbering stamped "PC", and
// frames or views too small for what would be read or written refused before anything
// changes.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/genericfilter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using tqa::reduce::CGenericFilter;
using tqa::reduce::CReduceObjectArray;

namespace {

const SGuid kGrey = tqa::kPixelTypeGrayscaleUInt16;

// The bytes come from bits 23 to 30 of a linear congruential generator, whose low bits repeat
// after short runs. Equal length and seed give the same frame on every run.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(x >> 23);
  }
  return v;
}

struct SSource {
  tqa::SRect offset;
  int32_t shift = 0;
  int32_t adBits = 16;
};

// An array with the source-info record of stream 0.
void AddSource(CReduceObjectArray& objects, const SSource& s) {
  // The true argument asks for the record to be made when the array has none. ASSERT_NE returns
  // from this helper alone, so the calling test carries on after a failure here.
  const auto info = objects.GetSourceInfoForStream(0, true);
  ASSERT_NE(info, nullptr);
  info->offset = s.offset;
  info->adBitShift = s.shift;
  info->adBits = s.adBits;
}

TEST(GenericFilter, IsWhatLookupsGiveForItsTypes) {
  for (const SGuid& type : {kGrey, tqa::kPixelTypeRGB24, tqa::kPixelTypeYUY2, tqa::kPixelTypeUInt8}) {
    const auto f = tqa::reduce::filterFactory()->CreateByPixelType(type);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "Generic");
    EXPECT_NE(dynamic_cast<CGenericFilter*>(f.get()), nullptr);
    EXPECT_FALSE(f->HasPixels(type));
    // The view starts filled in so that the checks below show GetPixels clearing it. Address 8 is
    // only a non-null mark with no pixels behind it, so nothing may read or write through it.
    TypedImageView view(reinterpret_cast<void*>(8), EDataType::UInt16, 2, 2);
    const std::vector<uint8_t> frame(8);
    EXPECT_FALSE(f->GetPixels(frame, type, 2, 2, view));
    EXPECT_EQ(view.type, EDataType::None);
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.width + view.height + view.planes + view.rowStride + view.planeStride, 0u);
  }
}

TEST(GenericFilter, GreyFramesMatchTheModel) {
  struct Case {
    const char* name;
    uint16_t width, height;
    SSource source;
  };
  // By the modulo noted below, 20 stays 20 and empties a 16-bit sample, while 33 acts as 1.
  // INT_MIN has the magnitude 2147483648, a multiple of 32, and comes down to no shift, though
  // negating it as a signed int would overflow.
  const std::vector<Case> cases{
      {"plain", 7, 5, {}},
      {"margins", 6, 4, {{2, 3, 1, 9}, 0, 16}},
      {"left4_bits12", 5, 3, {{1, 0, 2, 0}, 4, 12}},
      {"right3_bits10", 8, 2, {{0, 1, 0, 0}, -3, 10}},
      {"shift20", 3, 3, {{}, 20, 16}},      // beyond 16: the sample leaves the word
      {"shift33", 3, 3, {{}, 33, 16}},      // magnitude modulo 32
      {"intmin", 4, 2, {{}, INT_MIN, 16}},  // a magnitude only unsigned arithmetic holds
      {"bits0", 4, 2, {{}, 0, 0}},
      {"bits40", 4, 2, {{}, 1, 40}},        // taken as 16
      {"bitsneg", 4, 2, {{}, 0, -7}},       // taken as 0
  };
  tqatest::TempDir dir;
  std::vector<std::string> args{dir.path()};
  std::vector<std::vector<uint8_t>> frames;
  for (const Case& c : cases) {
    const tqa::SRect& o = c.source.offset;
    // A frame is top + height rows of left + width + right samples, two bytes each. The bottom
    // margin is left out, so the margins case, where it is set, also requires that a frame ending
    // with the last row read is accepted.
    frames.push_back(Pattern(size_t{2} * (o.top + c.height) * (o.left + c.width + o.right), c.width * 131 + c.height));
    tqatest::WriteFile(dir.file(std::string(c.name) + ".in"), frames.back());
    for (long v : {long{c.width}, long{c.height}, long{o.left}, long{o.top}, long{o.right}, long{c.source.shift},
                   long{c.source.adBits}}) {
      args.push_back(std::to_string(v));
    }
    // The seven numbers are already at the end, so the name goes in before them and the peer gets
    // name, width, height, left, top, right, shift and bits for each case. The 7 has to follow the
    // number of values pushed above.
    args.insert(args.end() - 7, c.name);
  }
  // One run covers the whole table, and it has to finish before the loop below reads the .out
  // files.
  tqatest::Peer("generic_grey.py", args);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto expected = tqatest::ReadFile(dir.file(std::string(c.name) + ".out"));
    std::remove(dir.file(std::string(c.name) + ".in").c_str());
    std::remove(dir.file(std::string(c.name) + ".out").c_str());
    CGenericFilter f;
    CReduceObjectArray objects;
    AddSource(objects, c.source);
    // The filler shows up in the comparison if part of the view is left unwritten. In the same way
    // preset starts at 9, so the 0 expected below must have been stored by the call.
    std::vector<uint8_t> out(size_t{2} * c.width * c.height, 0xEE);
    uint8_t preset = 9;
    ASSERT_TRUE(f.ParseFrame(frames[i], kGrey, c.width, c.height, 0,
                             TypedImageView(out.data(), EDataType::UInt16, c.width, c.height), objects, preset))
        << c.name;
    EXPECT_EQ(preset, 0);
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST(GenericFilter, NumbersAndStampsTheFrameInfoRecord) {
  // An empty view needs no source-info record.
  CGenericFilter f;
  CReduceObjectArray objects;
  // The record gets an entry and a time source that the parse has to replace; on a fresh record
  // the checks below could pass without any resetting.
  const auto stale = objects.GetFrameInfoForStream(2, 0, true);
  stale->frameExtra.Add("Old", "1", "", "");
  stale->timeSource = tqa::reduce::ETimeSource::Camera;
  const std::vector<uint8_t> frame(8, 0);
  uint8_t preset = 5;
  ASSERT_TRUE(f.ParseFrame(frame, kGrey, 2, 2, 2, TypedImageView(), objects, preset));
  // This pointer is kept to the end of the test. Later parses are read through it, which works
  // only while the filter refills the stream's existing record instead of putting a new one in the
  // array.
  const auto info = objects.GetFrameInfoForStream(2, 0, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frame, 0u);
  EXPECT_EQ(info->timeSource, tqa::reduce::ETimeSource::PC);
  EXPECT_EQ(info->frameExtra.nValues(), 0);
  EXPECT_EQ(info->preset, 0);
  EXPECT_EQ(preset, 0);

  uint64_t counter = 0;
  ASSERT_TRUE(f.ParseReduceObjects(frame, kGrey, 2, 2, 2, objects, preset));
  EXPECT_EQ(info->frame, 1u);
  // Frames 0 and 1 have been numbered, so 2 is reported, the number the next frame will get. The
  // four reading calls leave it alone, which is why the ParseReduceObjects after them still stamps
  // 2.
  EXPECT_TRUE(f.ParseFrameCounter(frame, kGrey, 2, 2, counter));
  EXPECT_EQ(counter, 2u);  // not advanced
  tqa::CDateTime time;
  EXPECT_TRUE(f.ParseBasicInfo(frame, kGrey, 2, 2, preset, counter, time));
  EXPECT_EQ(counter, 2u);
  EXPECT_TRUE(f.ParseTime(frame, kGrey, 2, 2, time));
  EXPECT_TRUE(f.ParsePreset(frame, kGrey, 2, 2, preset));
  ASSERT_TRUE(f.ParseReduceObjects(frame, kGrey, 2, 2, 2, objects, preset));
  EXPECT_EQ(info->frame, 2u);

  // After 65536 frames the numbers start again at 0.
  bool all = true;
  // The calls for i = 3 to 65535 hand out those same numbers, and the one after the loop wraps to
  // 0. The call stands before "&& all" so that it runs even after a failure and the count stays in
  // step.
  for (int i = 3; i < 65536; ++i) all = f.ParseReduceObjects(frame, kGrey, 2, 2, 2, objects, preset) && all;
  EXPECT_TRUE(all);
  EXPECT_EQ(info->frame, 65535u);
  ASSERT_TRUE(f.ParseReduceObjects(frame, kGrey, 2, 2, 2, objects, preset));
  EXPECT_EQ(info->frame, 0u);
  EXPECT_EQ(objects.GetSize(), 1u);
}

TEST(GenericFilter, RefusesBeforeAnythingChanges) {
  struct Case {
    const char* what;
    SGuid type;
    EDataType view;
    uint64_t viewWidth, viewHeight;
    uint16_t width, height;
    size_t frameBytes;
    bool source;
    SSource s;
    bool ok;
  };
  // The "rgb into uint8" view is 12 wide, 36 bytes in all like the frame, so only its type can
  // refuse it. The margins need (1 + 3) rows of (1 + 4 + 2) samples, 56 bytes, and 55 are refused.
  // The negative margin comes with 64 bytes, more than the 24 of the bare image, so a short frame
  // is not the reason there.
  const Case cases[] = {
      {"grey", kGrey, EDataType::UInt16, 4, 3, 4, 3, 24, true, {}, true},
      {"grey one byte short", kGrey, EDataType::UInt16, 4, 3, 4, 3, 23, true, {}, false},
      {"grey into float", kGrey, EDataType::Flt32, 4, 3, 4, 3, 24, true, {}, false},
      {"grey into int16", kGrey, EDataType::Int16, 4, 3, 4, 3, 24, true, {}, false},
      {"no source info", kGrey, EDataType::UInt16, 4, 3, 4, 3, 24, false, {}, false},
      {"margins", kGrey, EDataType::UInt16, 4, 3, 4, 3, 2 * 4 * 7, true, {{1, 1, 2, 0}, 0, 16}, true},
      {"margins one byte short", kGrey, EDataType::UInt16, 4, 3, 4, 3, 2 * 4 * 7 - 1, true, {{1, 1, 2, 0}, 0, 16},
       false},
      {"negative margin", kGrey, EDataType::UInt16, 4, 3, 4, 3, 64, true, {{-1, 0, 0, 0}, 0, 16}, false},
      {"view too small", kGrey, EDataType::UInt16, 4, 2, 4, 3, 24, true, {}, false},
      {"grey as bytes", kGrey, EDataType::UInt8, 4, 3, 4, 3, 12, true, {}, true},
      {"grey as bytes short", kGrey, EDataType::UInt8, 4, 3, 4, 3, 11, true, {}, false},
      {"uint8", tqa::kPixelTypeUInt8, EDataType::UInt8, 4, 3, 4, 3, 12, true, {}, true},
      {"uint8 into uint16", tqa::kPixelTypeUInt8, EDataType::UInt16, 4, 3, 4, 3, 24, true, {}, false},
      {"rgb", tqa::kPixelTypeRGB24, EDataType::RGB24, 4, 3, 4, 3, 36, true, {}, true},
      {"rgb short", tqa::kPixelTypeRGB24, EDataType::RGB24, 4, 3, 4, 3, 35, true, {}, false},
      {"rgb into uint8", tqa::kPixelTypeRGB24, EDataType::UInt8, 12, 3, 4, 3, 36, true, {}, false},
      {"yuy2", tqa::kPixelTypeYUY2, EDataType::RGB24, 4, 3, 4, 3, 24, true, {}, true},
      {"yuy2 short", tqa::kPixelTypeYUY2, EDataType::RGB24, 4, 3, 4, 3, 23, true, {}, false},
      {"yuy2 view too small", tqa::kPixelTypeYUY2, EDataType::RGB24, 4, 2, 4, 3, 24, true, {}, false},
      {"unknown type", tqa::kPixelTypeInt16, EDataType::UInt16, 4, 3, 4, 3, 24, true, {}, false},
  };
  for (const Case& c : cases) {
    CGenericFilter f;
    CReduceObjectArray objects;
    if (c.source) AddSource(objects, c.s);
    const auto frame = Pattern(c.frameBytes, 3);
    const size_t viewBytes = c.viewWidth * c.viewHeight * static_cast<size_t>(tqa::DataTypeWidth(c.view));
    std::vector<uint8_t> out(viewBytes, 0xEE);
    uint8_t preset = 9;
    const bool ok = f.ParseFrame(frame, c.type, c.width, c.height, 0,
                                 TypedImageView(out.data(), c.view, c.viewWidth, c.viewHeight), objects, preset);
    EXPECT_EQ(ok, c.ok) << c.what;
    // A refused frame uses up no number and leaves no record behind. The lookup passes false so
    // that it does not create the very record it checks for.
    EXPECT_EQ(f.frameCounter, c.ok ? 1 : 0) << c.what;
    EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false) != nullptr, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(preset, 9) << c.what;
      EXPECT_EQ(out, std::vector<uint8_t>(viewBytes, 0xEE)) << c.what;
    } else if (c.view == EDataType::UInt8) {
      // The frame's first width x height bytes as they are.
      EXPECT_EQ(out, std::vector<uint8_t>(frame.begin(), frame.begin() + 12)) << c.what;
    }
  }
}

}  // namespace
