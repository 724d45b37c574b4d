// The Bayer and Zorvath filters, whose streams carry no frame header: registration, the
// frame-info record each parse fills, the Bayer decoding against a numpy model
// (tests/peers/bayer_demosaic.py) and OpenCV's bilinear conversion, the refusals of
// short frames and unfit views, and the Zorvath camera temperatures under their lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filters/bayer/bayerfilter.h"
#include "filters/zorvath/zorvathfilter.h"
#include "kernelpaths.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathcal.h"

namespace {

using namespace tqa::reduce;
using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using Bytes = std::vector<uint8_t>;

// The Bayer comparison with the numpy model also spells this value out as 0xEE and "ee", so a
// change here has to be made there too.
constexpr uint8_t kUntouched = 0xEE;

// The samples are copied in the host's byte order. The hand-built 16-bit frames below put the low
// byte first, so both forms agree on a little-endian machine.
Bytes Samples16(const std::vector<uint16_t>& v) {
  Bytes b(2 * v.size());
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// The top byte of a linear congruential generator is used, as its high bits vary best. The seed is
// a by-value parameter that serves as the running state, so equal arguments give equal frames.
Bytes Random(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

// One ParseFrame into a view of the type over a buffer of width x height pixels (or
// fewer, viewPixels) prefilled with kUntouched.
struct SRun {
  bool ok = false;
  // It starts at a value other than 0, so that a 0 after the call shows that the filter stored it.
  uint8_t preset = 9;
  Bytes out;
  std::shared_ptr<CFrameInfoReduceObject> info;
};

// A negative viewPixels gives a view of the frame's own w x h. Any other count gives a view of one
// row with that many pixels, which is how a view one pixel short is made: 63 for a frame of 8 x 8.
SRun Parse(IFilter& f, SGuid type, uint16_t w, uint16_t h, const Bytes& frame, EDataType viewType,
           CReduceObjectArray& objects, int64_t viewPixels = -1) {
  SRun r;
  const uint64_t pixels = viewPixels < 0 ? uint64_t{w} * h : static_cast<uint64_t>(viewPixels);
  // The one byte on top keeps the buffer non-empty whatever the pixel count and type width, and it
  // is dropped again before the result is returned. An 8 x 8 RGB24 run allocates 193 bytes and
  // hands back 192.
  r.out.assign(pixels * static_cast<uint64_t>(tqa::DataTypeWidth(viewType)) + 1, kUntouched);
  TypedImageView view;
  // For EDataType::None the view stays default-constructed, which asks the filter for the metadata
  // alone.
  if (viewType != EDataType::None)
    view = viewPixels < 0 ? TypedImageView(r.out.data(), viewType, w, h) : TypedImageView(r.out.data(), viewType, pixels, 1);
  r.ok = f.ParseFrame(frame, type, w, h, 0, view, objects, r.preset);
  r.out.pop_back();
  // The lookup does not create a record, so info stays null if neither the caller nor the filter
  // made one.
  r.info = objects.GetFrameInfoForStream(0, 0, false);
  return r;
}

// A frame-info record left by an earlier frame: an hour old, numbered, one entry.
void Stale(CReduceObjectArray& objects) {
  const auto old = objects.GetFrameInfoForStream(0, 0, true);
  // These values differ from what a renewed record holds, so Renewed can tell a refilled record
  // from one that was left alone.
  old->valid = false;
  old->frame = 12345;
  old->frameTime = tqa::CDateTime::Now() - std::chrono::hours(1);
  old->frameExtra.Add("Old", "1", "", "int");
}

// Parsed over a stale record: true when it was numbered, stamped now and emptied.
::testing::AssertionResult Renewed(const SRun& r, uint64_t number, const tqa::CDateTime& before) {
  // The caller has to take "before" ahead of the parse, since the new time may not be earlier than
  // it. An entry count back at BuiltIns shows that the entry "Old" is gone. Returning an
  // AssertionResult lets EXPECT_TRUE print the number and count that were found.
  if (r.info == nullptr) return ::testing::AssertionFailure() << "no frame info";
  if (!r.info->valid || r.info->frame != number || r.info->preset != 0 || r.info->frameTime < before ||
      r.info->NumEntries() != CFrameInfoReduceObject::BuiltIns)
    return ::testing::AssertionFailure() << "frame " << r.info->frame << ", " << r.info->NumEntries() << " entries";
  return ::testing::AssertionSuccess();
}

// The array lives only for this call. The record in the result outlives it because SRun holds it
// by shared_ptr.
SRun Parse(IFilter& f, SGuid type, uint16_t w, uint16_t h, const Bytes& frame, EDataType viewType) {
  CReduceObjectArray objects;
  Stale(objects);
  return Parse(f, type, w, h, frame, viewType, objects);
}

// Channel c of pixel (y, x) of an RGB24 or RGB48 buffer.
uint32_t Px(const Bytes& out, uint16_t w, uint32_t y, uint32_t x, uint32_t c, bool wide = false) {
  // Rows are taken as packed, three channels a pixel. With w = 4, channel 1 of pixel (1, 2) has
  // the index (4 + 2) * 3 + 1 = 19, which is byte 19 of an RGB24 buffer and bytes 38 and 39 of an
  // RGB48 one.
  const uint64_t i = (uint64_t{y} * w + x) * 3 + c;
  if (!wide) return out[i];
  uint16_t v;
  std::memcpy(&v, out.data() + 2 * i, 2);
  return v;
}

TEST(BayerFilter, RegistrationAndProperties) {
  const struct {
    SGuid id;
    const char* name;
    int width;
    EDataType type;
  } types[] = {{kPixelTypeBayerGRBG, "BayerGRBG", 2, EDataType::RGB48},
               {kPixelTypeBayerBG8, "BayerBG8", 1, EDataType::RGB24},
               {kPixelTypeBayerGB8, "BayerGB8", 1, EDataType::RGB24},
               {kPixelTypeBayerGR8, "BayerGR8", 1, EDataType::RGB24},
               {kPixelTypeBayerRG8, "BayerRG8", 1, EDataType::RGB24},
               {kPixelTypeZorvath, "Zorvath", 2, EDataType::UInt16}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(tqa::PixelTypeToString(t.id), t.name);
    EXPECT_EQ(tqa::PixelWidth(t.id), t.width);
    EXPECT_EQ(tqa::PixelTypeToDataType(t.id), t.type);
    EXPECT_EQ(tqa::GetPixelBaseType(t.id), tqa::kPixelTypeGrayscaleUInt16);
    const auto f = filterFactory()->CreateByPixelType(t.id);
    ASSERT_NE(f, nullptr);
    // Of these types only Zorvath is reported as having pixels that can be used in place; a Bayer
    // mosaic has to be decoded through ParseFrame first.
    const bool zorvath = t.id == kPixelTypeZorvath;
    EXPECT_STREQ(f->GetName(), zorvath ? "Zorvath" : "Bayer");
    EXPECT_EQ(f->HasPixels(t.id), zorvath);
    EXPECT_FALSE(f->HasTime(t.id));
    EXPECT_FALSE(f->HasFrameCounter(t.id));
  }
  CBayerFilter bayer;
  const Bytes frame(8, 1);
  // The view is filled in beforehand so that the checks show GetPixels emptying it when it
  // refuses.
  TypedImageView view(const_cast<uint8_t*>(frame.data()), EDataType::UInt8, 2, 2);
  EXPECT_FALSE(bayer.GetPixels(frame, kPixelTypeBayerGR8, 2, 2, view));
  EXPECT_EQ(view.type, EDataType::None);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.width + view.height + view.planes + view.rowStride, 0u);
}

// The decoding's cases: each frame, its view type, whether it succeeds, and pixels
// (y, x, channel) with their values.
TEST(BayerFilter, DecodingCases) {
  struct SPixel {
    uint32_t y, x, c, value;
  };
  struct SCase {
    const char* what;
    SGuid type;
    uint16_t w, h;
    Bytes frame;
    EDataType view;
    bool ok;
    std::vector<SPixel> pixels;
    // Set for the 3 x 3 case, where one whole 2 x 2 block fits and the five pixels outside it must
    // keep the filler.
    bool untouchedBeyond2x2 = false;
  };
  // 4 x 4 "BayerGR8" (G R / B G): samples numbered so that every mean is distinct.
  Bytes gr4(16);
  // Sample (y, x) is 10 * (4y + x) + 7, at most 157, so it fits a byte. For red (0, 1) the green
  // neighbours are 7, 27 and 57, whose sum 91 divided by 3 gives 30.
  for (int i = 0; i < 16; ++i) gr4[i] = static_cast<uint8_t>(10 * i + 7);
  const auto s4 = [&](int y, int x) { return uint32_t{gr4[y * 4 + x]}; };
  // Truncation: red neighbours 1 and 2 of green (0, 2); green neighbours 1, 1, 2 of red (0, 1).
  Bytes trunc(16, 50);
  // The red pair tells truncation from rounding: (1 + 2) / 2 must give 1 where rounding would give
  // 2. The green mean, 4 / 3, is 1 either way.
  trunc[0] = 1, trunc[2] = 1, trunc[5] = 2, trunc[1] = 1, trunc[3] = 2;
  Bytes grbg6(72), rg8(64);
  // Sample i is 256 * i + 3 * i + 1, so both bytes vary and a mean taken from one byte alone would
  // not match. At i = 35 the low byte is 106, still within range.
  for (int i = 0; i < 36; ++i) grbg6[2 * i] = static_cast<uint8_t>(3 * i + 1), grbg6[2 * i + 1] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) rg8[i] = static_cast<uint8_t>((i * 37) % 251);
  const auto s6 = [&](int y, int x) { return uint32_t{grbg6[2 * (y * 6 + x)]} | uint32_t{grbg6[2 * (y * 6 + x) + 1]} << 8; };
  const auto s8 = [&](int y, int x) { return uint32_t{rg8[y * 8 + x]}; };
  Bytes wide4 = Samples16(std::vector<uint16_t>(16, 100));
  wide4[2] = 0xFF, wide4[3] = 0xFF;  // red (0, 1) = 65535

  // In the 2 x 2 RG8 block the green sites keep their samples 20 and 31 while the red and blue
  // sites take the mean 25; in the GR8 block the green sites take the mean of 10 and 40 as well.
  // The stretch maps the smallest sample to 0 and the largest to 255: 1200 between 1000 and 1400
  // gives 200 * 255 / 400 = 127 after truncation. Equal samples leave a range of zero, and the
  // expected result is 0 throughout.
  const SCase cases[] = {
      {"4x4 GR8 corner", kPixelTypeBayerGR8, 4, 4, gr4, EDataType::RGB24, true,
       {{0, 0, 0, s4(0, 1)}, {0, 0, 1, s4(0, 0)}, {0, 0, 2, s4(1, 0)}}},
      {"4x4 GR8 edge", kPixelTypeBayerGR8, 4, 4, gr4, EDataType::RGB24, true,
       {{0, 1, 0, s4(0, 1)},
        {0, 1, 1, (s4(0, 0) + s4(0, 2) + s4(1, 1)) / 3},
        {0, 1, 2, (s4(1, 0) + s4(1, 2)) / 2},
        {1, 1, 0, (s4(0, 1) + s4(2, 1)) / 2},
        {1, 1, 2, (s4(1, 0) + s4(1, 2)) / 2}}},
      {"truncating means", kPixelTypeBayerGR8, 4, 4, trunc, EDataType::RGB24, true,
       {{0, 2, 0, 1}, {0, 1, 1, 1}}},
      {"6x6 GRBG", kPixelTypeBayerGRBG, 6, 6, grbg6, EDataType::RGB48, true,
       {{4, 0, 2, (s6(3, 0) + s6(5, 0)) / 2}, {3, 0, 0, (s6(2, 1) + s6(4, 1)) / 2}}},
      {"8x8 RG8", kPixelTypeBayerRG8, 8, 8, rg8, EDataType::RGB24, true, {{2, 3, 2, (s8(1, 3) + s8(3, 3)) / 2}}},
      {"2x2 RG8 block", kPixelTypeBayerRG8, 2, 2, {10, 20, 31, 40}, EDataType::RGB24, true,
       {{0, 0, 0, 10}, {0, 0, 1, 25}, {0, 0, 2, 40}, {0, 1, 1, 20}, {1, 0, 1, 31}, {1, 1, 1, 25}, {1, 1, 0, 10},
        {1, 0, 2, 40}}},
      {"2x2 GR8 block", kPixelTypeBayerGR8, 2, 2, {10, 20, 31, 40}, EDataType::RGB24, true,
       {{0, 0, 0, 20}, {0, 0, 1, 25}, {0, 0, 2, 31}, {0, 1, 1, 25}, {1, 0, 0, 20}, {1, 1, 2, 31}}},
      {"3x3 leaves the last row and column", kPixelTypeBayerGR8, 3, 3, {10, 20, 0, 31, 40, 0, 0, 0, 0},
       EDataType::RGB24, true, {{1, 1, 0, 20}, {1, 1, 1, 25}, {1, 1, 2, 31}}, true},
      {"stretch 1000..1400", kPixelTypeBayerGRBG, 2, 2, Samples16({1000, 1400, 1200, 1000}), EDataType::RGB24, true,
       {{0, 0, 0, 255}, {0, 0, 1, 0}, {0, 0, 2, 127}, {1, 1, 0, 255}, {1, 1, 2, 127}}},
      {"stretch of equal samples", kPixelTypeBayerGRBG, 4, 2, Samples16(std::vector<uint16_t>(8, 777)),
       EDataType::RGB24, true, {{0, 0, 0, 0}, {0, 3, 1, 0}, {1, 2, 2, 0}}},
      {"48-bit keeps 65535", kPixelTypeBayerGRBG, 4, 4, wide4, EDataType::RGB48, true, {{0, 1, 0, 65535}}},
      {"BG8 refused", kPixelTypeBayerBG8, 2, 2, {1, 2, 3, 4}, EDataType::RGB24, false, {}},
      {"GB8 refused", kPixelTypeBayerGB8, 2, 2, {1, 2, 3, 4}, EDataType::RGB24, false, {}},
      {"GRBG into uint16", kPixelTypeBayerGRBG, 2, 2, Samples16({1, 2, 3, 4}), EDataType::UInt16, false, {}},
      {"GR8 into RGB48", kPixelTypeBayerGR8, 2, 2, {1, 2, 3, 4}, EDataType::RGB48, false, {}},
      {"GRBG metadata only", kPixelTypeBayerGRBG, 2, 2, Samples16({1, 2, 3, 4}), EDataType::None, true, {}},
      {"another filter's type", kPixelTypeZorvath, 2, 2, Samples16({1, 2, 3, 4}), EDataType::UInt16, false, {}},
  };
  for (const SCase& t : cases) {
    SCOPED_TRACE(t.what);
    CBayerFilter f;
    // Starting at 41 rather than 0 shows that the record takes the filter's own count, and that
    // the call then moves it on by one.
    f.frameCounter = 41;
    const tqa::CDateTime before = tqa::CDateTime::Now();
    const SRun r = Parse(f, t.type, t.w, t.h, t.frame, t.view);
    EXPECT_EQ(r.ok, t.ok);
    const bool wide = t.view == EDataType::RGB48;
    for (const SPixel& p : t.pixels)
      EXPECT_EQ(Px(r.out, t.w, p.y, p.x, p.c, wide), p.value) << p.y << "," << p.x << " channel " << p.c;
    // Refused frames and metadata-only calls must leave the buffer alone. The counter and the
    // record checked below still change, so a refusal by this filter does not mean that nothing
    // happened.
    if (!t.ok || t.view == EDataType::None) {
      EXPECT_EQ(r.out, Bytes(r.out.size(), kUntouched));
    }
    // i runs over the nine pixels of the 3 x 3 image, with row i / 3 and column i % 3. Pixels with
    // neither index equal to 2 belong to the decoded block and are skipped.
    for (uint32_t i = 0; t.untouchedBeyond2x2 && i < 9; ++i) {
      if (i / 3 != 2 && i % 3 != 2) continue;
      for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(Px(r.out, 3, i / 3, i % 3, c), kUntouched);
    }
    // Every call numbers the frame and stamps it, refused ones included.
    EXPECT_TRUE(Renewed(r, 41, before));
    EXPECT_EQ(r.preset, 0);
    EXPECT_EQ(f.frameCounter, 42);
  }
}

// Random mosaics of even and odd sizes, every pixel against the numpy model; the
// interpolated interior also against OpenCV's bilinear conversion within 1. Once per
// code path: the 8-bit rows take sixteen pixels at a time where the processor can.
class BayerPaths : public tqatest::KernelPathTest {};

TEST_P(BayerPaths, AgainstNumpyAndOpenCV) {
  // The tile, the bytes per sample and the method are passed to the peer as text. The method
  // states which decoding the filter is expected to choose for this type, view and size; the
  // filter itself is not told.
  struct SCase {
    SGuid type;
    const char* tile;
    uint32_t sample;
    EDataType view;
    const char* method;
    uint16_t w, h;
  };
  // Interpolation is expected here with both sides at least 4 and blocks where a side is 2 or 3,
  // while 16-bit samples into RGB24 are stretched. Widths such as 16, 17, 34 and 51 put rows at,
  // just past and well past multiples of sixteen, so the pixels left over after the wide steps are
  // covered too.
  const SCase cases[] = {
      {kPixelTypeBayerGR8, "GRBG", 1, EDataType::RGB24, "interpolate", 16, 12},
      {kPixelTypeBayerGR8, "GRBG", 1, EDataType::RGB24, "interpolate", 17, 9},
      {kPixelTypeBayerRG8, "RGGB", 1, EDataType::RGB24, "interpolate", 10, 8},
      {kPixelTypeBayerRG8, "RGGB", 1, EDataType::RGB24, "interpolate", 5, 7},
      {kPixelTypeBayerGR8, "GRBG", 1, EDataType::RGB24, "interpolate", 40, 6},
      {kPixelTypeBayerGR8, "GRBG", 1, EDataType::RGB24, "interpolate", 51, 5},
      {kPixelTypeBayerRG8, "RGGB", 1, EDataType::RGB24, "interpolate", 34, 7},
      {kPixelTypeBayerRG8, "RGGB", 1, EDataType::RGB24, "interpolate", 18, 4},
      {kPixelTypeBayerGRBG, "GRBG", 2, EDataType::RGB48, "interpolate", 12, 6},
      {kPixelTypeBayerGRBG, "GRBG", 2, EDataType::RGB48, "interpolate", 9, 5},
      {kPixelTypeBayerGR8, "GRBG", 1, EDataType::RGB24, "blocks", 3, 8},
      {kPixelTypeBayerRG8, "RGGB", 1, EDataType::RGB24, "blocks", 9, 3},
      {kPixelTypeBayerGRBG, "GRBG", 2, EDataType::RGB48, "blocks", 2, 7},
      {kPixelTypeBayerGRBG, "GRBG", 2, EDataType::RGB24, "stretch", 14, 10},
      {kPixelTypeBayerGRBG, "GRBG", 2, EDataType::RGB24, "stretch", 7, 5},
  };
  // One peer run for every case.
  tqatest::TempDir dir;
  std::string list;
  std::vector<Bytes> frames;
  for (const SCase& t : cases) {
    // The seed is worked out before the frame is added, so the cases get the seeds 1, 2, 3 and so
    // on. The file name below uses the size after adding, which gives mosaic1.raw for the first.
    frames.push_back(Random(size_t{t.w} * t.h * t.sample, static_cast<uint32_t>(frames.size() + 1)));
    const std::string path = dir.file("mosaic" + std::to_string(frames.size()) + ".raw");
    tqatest::WriteFile(path, frames.back());
    list += path + " " + std::to_string(t.w) + " " + std::to_string(t.h) + " " + t.tile + " " +
            std::to_string(t.sample) + " " + t.method + "\n";
  }
  tqatest::WriteFile(dir.file("cases.txt"), list);
  // The peer answers with two lines of hex digits for each case, in the order of the list: the
  // model's image and then OpenCV's. Both lines are read for every case, even where the second is
  // not used, or later cases would read the wrong ones.
  std::istringstream lines(tqatest::Peer("bayer_demosaic.py", {dir.file("cases.txt")}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SCase& t = cases[i];
    const Bytes& frame = frames[i];
    SCOPED_TRACE(std::string(t.tile) + " " + t.method + " " + std::to_string(t.w) + "x" + std::to_string(t.h));
    std::string model, cv;
    std::getline(lines, model);
    std::getline(lines, cv);
    CBayerFilter f;
    const SRun r = Parse(f, t.type, t.w, t.h, frame, t.view);
    ASSERT_TRUE(r.ok);
    std::string got;
    // The output is written as lowercase hex in memory order, the form the model's line has to
    // have for the plain string comparison below.
    for (uint8_t b : r.out) got += "0123456789abcdef"[b >> 4], got += "0123456789abcdef"[b & 15];
    // Blocks leave an odd last row or column as it was; the model writes zeros there.
    const bool wide = t.view == EDataType::RGB48;
    // t.h / 2 * 2 rounds down to an even number, so 7 gives 6 and row 6 is the odd one left over.
    // The method test sits in the innermost loop condition, so interpolated images pass through
    // unchanged.
    for (uint32_t y = 0; y < t.h; ++y)
      for (uint32_t x = 0; x < t.w; ++x)
        for (uint32_t c = 0; std::string(t.method) != "interpolate" && (y >= t.h / 2 * 2 || x >= t.w / 2 * 2) && c < 3; ++c) {
            EXPECT_EQ(Px(r.out, t.w, y, x, c, wide), wide ? 0xEEEEu : 0xEEu);
            // A channel takes two hex digits for 8 bits and four for 16. In the 8-bit case of
            // width 3, channel 0 of pixel (1, 2) starts at digit ((3 + 2) * 3 + 0) * 2 = 30.
            const size_t at = ((size_t{y} * t.w + x) * 3 + c) * (wide ? 4 : 2);
            model.replace(at, wide ? 4 : 2, wide ? "eeee" : "ee");
          }
    EXPECT_EQ(got, model);
    if (std::string(t.method) != "interpolate") continue;
    // Two hex digits make one byte, which restores the buffer layout that Px reads.
    Bytes cvBytes(cv.size() / 2);
    for (size_t i = 0; i < cvBytes.size(); ++i) cvBytes[i] = static_cast<uint8_t>(std::stoi(cv.substr(2 * i, 2), nullptr, 16));
    uint32_t worst = 0;
    // The outermost rows and columns are left out because OpenCV fills them by a border rule of
    // its own. The tolerance of 1 is for rounding: the filter truncates the mean of 1 and 2 to 1,
    // while OpenCV rounds it to 2.
    for (uint32_t y = 1; y + 1 < t.h; ++y)
      for (uint32_t x = 1; x + 1 < t.w; ++x)
        for (uint32_t c = 0; c < 3; ++c) {
          // The subtraction is made in signed 64 bits, since the unsigned values from Px would
          // wrap whenever OpenCV's is the larger.
          const int64_t d = int64_t{Px(r.out, t.w, y, x, c, wide)} - Px(cvBytes, t.w, y, x, c, wide);
          worst = std::max<uint32_t>(worst, static_cast<uint32_t>(d < 0 ? -d : d));
        }
    EXPECT_LE(worst, 1u);
  }
}

// Both paths are held to the same model byte for byte, so a further row kernel for the Bayer
// filter belongs in this list.
INSTANTIATE_TEST_SUITE_P(Paths, BayerPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"ssse3", tqa::kCpuSsse3}),
                         tqatest::KernelPathName);

// A view or frame short of width x height is refused, after the frame was numbered.
TEST(BayerFilter, ShortFramesAndViews) {
  // An 8 x 8 frame takes 64 bytes in the 8-bit types and 128 in GRBG, and its view 64 pixels. Each
  // row of the table is short by a single byte or a single pixel, which pins the limit exactly.
  const struct {
    const char* what;
    SGuid type;
    EDataType view;
    size_t frameBytes;
    int64_t viewPixels;
  } cases[] = {
      {"GR8 frame short", kPixelTypeBayerGR8, EDataType::RGB24, 63, 64},
      {"GR8 view short", kPixelTypeBayerGR8, EDataType::RGB24, 64, 63},
      {"GRBG frame short", kPixelTypeBayerGRBG, EDataType::RGB48, 127, 64},
      {"GRBG view short", kPixelTypeBayerGRBG, EDataType::RGB48, 128, 63},
      {"stretch frame short", kPixelTypeBayerGRBG, EDataType::RGB24, 127, 64},
      {"stretch view short", kPixelTypeBayerGRBG, EDataType::RGB24, 128, 63},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    CBayerFilter f;
    CReduceObjectArray objects;
    Stale(objects);
    const tqa::CDateTime before = tqa::CDateTime::Now();
    const SRun r = Parse(f, t.type, 8, 8, Random(t.frameBytes, 7), t.view, objects, t.viewPixels);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, Bytes(r.out.size(), kUntouched));
    // The frame was refused but has taken number 0 and replaced the stale record; this differs
    // from a filter that checks everything before it numbers.
    EXPECT_TRUE(Renewed(r, 0, before));
    // The same with enough of both succeeds.
    const SRun whole = Parse(f, t.type, 8, 8, Random(t.type == kPixelTypeBayerGRBG ? 128 : 64, 7), t.view, objects);
    EXPECT_TRUE(whole.ok);
  }
}

TEST(HeaderlessFilters, CountersWrapAndAreReportedWithoutAdvancing) {
  CBayerFilter bayer;
  CZorvathFilter zorvath;
  // The counters are members of the concrete filters, so the table carries a pointer to each
  // beside the interface pointer used for the calls.
  const struct {
    IFilter* f;
    uint16_t* counter;
    SGuid type;
  } filters[] = {{&bayer, &bayer.frameCounter, kPixelTypeBayerBG8}, {&zorvath, &zorvath.frameCounter, kPixelTypeZorvath}};
  for (const auto& t : filters) {
    SCOPED_TRACE(t.f->GetName());
    CReduceObjectArray objects;
    const Bytes frame(8, 0);
    uint8_t preset = 5;
    // Without a view a filter may answer false; the counter it advances is what counts here.
    for (uint32_t i = 0; i < 65535; ++i) (void)t.f->ParseFrame(frame, t.type, 2, 2, 0, {}, objects, preset);
    // The loop has numbered frames 0 to 65534, so 65535 is the next number. The pointer is fetched
    // once and read again after later parses, which relies on the record being refilled in place.
    const auto info = objects.GetFrameInfoForStream(0, 0, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->frame, 65534u);
    uint64_t counter = 0;
    tqa::CDateTime time;
    // preset is put back to 5 ahead of the calls that report it, so that a 0 left by an earlier
    // call cannot pass for a fresh one.
    preset = 5;
    EXPECT_TRUE(t.f->ParseFrameCounter(frame, t.type, 2, 2, counter));
    EXPECT_EQ(counter, 65535u);
    EXPECT_TRUE(t.f->ParseBasicInfo(frame, t.type, 2, 2, preset, counter, time));
    EXPECT_EQ(counter, 65535u);
    EXPECT_EQ(preset, 0);
    // With no header in the frame the time comes from the computer's clock, hence the check
    // against the present with a minute's allowance for a slow run.
    EXPECT_GE(time, tqa::CDateTime::Now() - std::chrono::minutes(1));
    preset = 5;
    EXPECT_TRUE(t.f->ParsePreset(frame, t.type, 2, 2, preset));
    EXPECT_EQ(preset, 0);
    EXPECT_TRUE(t.f->ParseTime(frame, t.type, 2, 2, time));
    (void)t.f->ParseFrame(frame, t.type, 2, 2, 0, {}, objects, preset);
    // The frame takes 65535, the largest 16-bit value, and the counter moves on to 0. The four
    // reading calls in between have not used up a number.
    EXPECT_EQ(info->frame, 65535u);
    EXPECT_EQ(*t.counter, 0);
    (void)t.f->ParseFrame(frame, t.type, 2, 2, 0, {}, objects, preset);
    EXPECT_EQ(info->frame, 0u);
  }
}

// ---- Zorvath ----

void AddSource(CReduceObjectArray& objects) { objects.GetObjectOfTypeForStream<CSourceInfoReduceObject>(0, -1, true); }

std::shared_ptr<CZorvathCameraInfoReduceObject> AddCamera(CReduceObjectArray& objects) {
  const auto camera = objects.GetObjectOfTypeForStream<CZorvathCameraInfoReduceObject>(0, -1, true);
  // The values try the two-decimal formatting. The float nearest to -1.005 lies slightly closer to
  // zero, so it prints as -1.00; 0.125 is an exact tie that goes to the even digit, 0.12; 1e6 must
  // appear without an exponent.
  camera->calibrationTemperature = 30.5f;
  camera->lensTemperature = -1.005f;
  camera->fpaTemperature = 300.1f;
  camera->coreTemperature = 41.0f;
  camera->carrierTemperature = 1e6f;
  camera->cpuTemperature = 0.125f;
  return camera;
}

TEST(ZorvathFilter, EntriesFromTheCameraRecord) {
  CZorvathFilter f;
  CReduceObjectArray objects;
  // A Zorvath view that is not empty needs the stream's source-info record, so without this line
  // the parse would be refused.
  AddSource(objects);
  AddCamera(objects);
  Stale(objects);
  const tqa::CDateTime before = tqa::CDateTime::Now();
  const SRun r = Parse(f, kPixelTypeZorvath, 2, 2, Samples16({1, 2, 3, 4}), EDataType::UInt16, objects);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.preset, 0);
  EXPECT_EQ(r.out, Samples16({1, 2, 3, 4}));
  ASSERT_NE(r.info, nullptr);
  EXPECT_EQ(r.info->timeSource, ETimeSource::PC);
  EXPECT_TRUE(r.info->valid);
  EXPECT_GE(r.info->frameTime, before);
  const struct {
    const char *name, *value, *unit;
  } entries[] = {{"CalibrationTemp", "30.50", "deg C"}, {"LensTemp", "-1.00", "deg C"},
                 {"FPATemp", "300.10", "K"},           {"CoreTemp", "41.00", "deg C"},
                 {"CarrierTemp", "1000000.00", "deg C"}, {"CPUTemp", "0.12", "deg C"}};
  // The count holds only if the stale entry was dropped as well as the six temperatures added.
  // Those follow the built-in entries, and the loop below fixes their order.
  ASSERT_EQ(r.info->NumEntries(), CFrameInfoReduceObject::BuiltIns + 6);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(entries[i].name);
    const auto e = r.info->GetAt(CFrameInfoReduceObject::BuiltIns + i);
    EXPECT_EQ(e.name, entries[i].name);
    EXPECT_EQ(e.value, entries[i].value);
    EXPECT_EQ(e.unit, entries[i].unit);
    EXPECT_EQ(e.type, "float");
  }
}

// Views with and without the stream's source information, of the frame's size and of
// others, over frames that hold the pixels and frames that do not.
TEST(ZorvathFilter, ViewsAndRecords) {
  struct SCase {
    const char* what;
    bool source, camera;
    EDataType view;
    uint64_t viewWidth;
    size_t frameBytes;
    SGuid type;
    // The two flags are separate because a frame can be numbered and still refused. A missing
    // source record or a foreign type stops the call before numbering, while an unfit view is
    // turned down only afterwards.
    bool ok, numbered;
    size_t copied;
  };
  const SCase cases[] = {
      {"empty view, no source info", false, false, EDataType::None, 0, 8, kPixelTypeZorvath, true, true, 0},
      {"view, no source info", false, true, EDataType::UInt16, 2, 8, kPixelTypeZorvath, false, false, 0},
      {"no camera record", true, false, EDataType::UInt16, 2, 8, kPixelTypeZorvath, true, true, 8},
      {"view of RGB24", true, true, EDataType::RGB24, 2, 8, kPixelTypeZorvath, false, true, 0},
      {"view of another width", true, true, EDataType::UInt16, 4, 8, kPixelTypeZorvath, false, true, 0},
      {"frame short of the view", true, true, EDataType::UInt16, 2, 5, kPixelTypeZorvath, true, true, 5},
      {"frame beyond the view", true, true, EDataType::UInt16, 2, 12, kPixelTypeZorvath, true, true, 8},
      {"another type", true, true, EDataType::UInt16, 2, 8, kPixelTypeBayerGRBG, false, false, 0},
  };
  for (const SCase& t : cases) {
    SCOPED_TRACE(t.what);
    CZorvathFilter f;
    f.frameCounter = 7;
    CReduceObjectArray objects;
    if (t.source) AddSource(objects);
    if (t.camera) AddCamera(objects);
    Stale(objects);
    const tqa::CDateTime before = tqa::CDateTime::Now();
    const Bytes frame = Random(t.frameBytes, 3);
    // Sixteen bytes hold the largest view in the table, 4 x 2 samples of two bytes. The ordinary 2
    // x 2 view covers the first 8, so the rest shows any write past its end.
    Bytes out(16, kUntouched);
    TypedImageView view;
    if (t.view != EDataType::None) view = TypedImageView(out.data(), t.view, t.viewWidth, 2);
    uint8_t preset = 9;
    EXPECT_EQ(f.ParseFrame(frame, t.type, 2, 2, 0, view, objects, preset), t.ok);
    // preset is stored only on success: it remains 9 even for the refused views whose frame had
    // already been numbered.
    EXPECT_EQ(preset, t.ok ? 0 : 9);
    const auto info = objects.GetFrameInfoForStream(0, 0, false);
    ASSERT_NE(info, nullptr);
    if (t.numbered) {
      EXPECT_EQ(f.frameCounter, 8);
      EXPECT_EQ(info->frame, 7u);
      EXPECT_GE(info->frameTime, before);
      EXPECT_EQ(info->NumEntries(), CFrameInfoReduceObject::BuiltIns + (t.camera ? 6 : 0));
    } else {
      EXPECT_EQ(f.frameCounter, 7);
      // A call refused before numbering has to leave the earlier frame's record whole, with its
      // number and its entry.
      EXPECT_EQ(info->frame, 12345u);
      EXPECT_EQ(info->GetValue("Old"), "1");
    }
    // The copy is as long as the shorter of frame and view: 5 bytes of a 5-byte frame, 8 of a
    // 12-byte one. Five is an odd count, so the copy goes by bytes and may end in the middle of a
    // sample, with the remainder of the view untouched.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + t.copied, frame.begin()));
    EXPECT_EQ(Bytes(out.begin() + t.copied, out.end()), Bytes(out.size() - t.copied, kUntouched));
  }
  // GetPixels describes the frame in place and tells whether it holds the pixels.
  CZorvathFilter f;
  const Bytes frame(8, 1);
  TypedImageView view;
  // The Bayer type passed here is accepted, so GetPixels does not go by the type. The view points
  // straight into the frame and is valid only as long as the frame's buffer is.
  EXPECT_TRUE(f.GetPixels(frame, kPixelTypeBayerGR8, 2, 2, view));
  EXPECT_EQ(view.data, frame.data());
  EXPECT_EQ(view.type, EDataType::UInt16);
  EXPECT_EQ(view.rowStride, 4u);
  EXPECT_EQ(view.planes, 1u);
  EXPECT_FALSE(f.GetPixels(frame, kPixelTypeZorvath, 3, 2, view));
  // This image would take 65535 * 65535 * 2 = 8589672450 bytes, more than 32 bits can hold, so the
  // size has to be computed in a wider type for the refusal to be right.
  EXPECT_FALSE(f.GetPixels(frame, kPixelTypeZorvath, 65535, 65535, view));
}

// Frames parsed while another thread rewrites the camera's temperatures under the
// record's lock: every frame sees one whole set (run under ThreadSanitizer by the tsan
// preset).
TEST(ZorvathFilter, TemperaturesRewrittenWhileParsing) {
  // No source-info record is added, since the parses below pass an empty view and need none.
  CZorvathFilter f;
  CReduceObjectArray objects;
  const auto camera = AddCamera(objects);
  camera->calibrationTemperature = camera->lensTemperature = camera->fpaTemperature = 0.0f;
  camera->coreTemperature = camera->carrierTemperature = camera->cpuTemperature = 0.0f;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> writes{0};
  std::thread writer([&] {
    // The value climbs from 0 to 100 in whole steps and starts again. Successive sets print as
    // different text, so a mixture of two shows up in the entries.
    for (float v = 0.0f; !stop.load(); v = v >= 100.0f ? 0.0f : v + 1.0f) {
      // One lock covers both assignments. Were it released between them, a parse could find three
      // new temperatures beside three old ones.
      std::lock_guard hold(camera->lock);
      camera->calibrationTemperature = camera->lensTemperature = camera->fpaTemperature = v;
      camera->coreTemperature = camera->carrierTemperature = camera->cpuTemperature = v;
      ++writes;
    }
  });
  while (writes.load() == 0) std::this_thread::yield();
  const Bytes frame(8, 0);
  for (int i = 0; i < 300; ++i) {
    uint8_t preset = 0;
    ASSERT_TRUE(f.ParseFrame(frame, kPixelTypeZorvath, 2, 2, 0, {}, objects, preset));
    const auto info = objects.GetFrameInfoForStream(0, 0, false);
    ASSERT_EQ(info->NumEntries(), CFrameInfoReduceObject::BuiltIns + 6);
    // All six fields are written with one value, so any entry that differs from the first comes
    // from another write.
    const std::string first = info->GetValueAt(CFrameInfoReduceObject::BuiltIns);
    for (uint32_t e = 1; e < 6; ++e) EXPECT_EQ(info->GetValueAt(CFrameInfoReduceObject::BuiltIns + e), first);
  }
  // The writer leaves its loop only when it sees this flag, so it must be set before the join or
  // the join would wait for ever.
  stop = true;
  writer.join();
}

}  // namespace
