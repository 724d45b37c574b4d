// The Basic filter: its registration, its own frame numbering, raw frames copied as far as
// frame and view hold, JPEG frames beside libjpeg's own tools and JPEG-LS frames made by
// ffmpeg's encoder and by CharLS's (with a SPIFF header), decoded back to their source.

#include <charls/charls_jpegls_encoder.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "childcost.h"
#include "encoded_streams.h"
#include "logcapture.h"
#include "support.h"
#include "tqa/jpegls.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/genericfilter.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using tqa::reduce::CBasicFilter;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::filterFactory;

namespace {

using tqatest::CharLS;
using tqatest::Ffmpeg;
using tqatest::Pattern;
using tqatest::ReadPpm;
using tqatest::SEncoded;
using tqatest::SPpm;

const SGuid kMJLS8 = tqa::reduce::kPixelTypeMono8MJLS;
const SGuid kMJLS16 = tqa::reduce::kPixelTypeMono16MJLS;
const SGuid kMJPG = tqa::reduce::kPixelTypeMJPG;

// The view borrows the vector's memory and knows nothing of its size. The caller must make the
// vector large enough for type, width and height, and must neither resize nor destroy it while the
// view is used.
TypedImageView ViewOf(std::vector<uint8_t>& bytes, EDataType type, uint64_t width, uint64_t height) {
  return TypedImageView(bytes.data(), type, width, height);
}

uint64_t FrameNumber(CReduceObjectArray& objects, uint16_t stream = 0) {
  // The final false asks for a lookup without creation, so a filter that stored no record is
  // noticed. The value returned then, all bits set, cannot be confused with a real number, as the
  // filter counts only to 65535.
  const auto info = objects.GetFrameInfoForStream(stream, 0, false);
  return info == nullptr ? ~uint64_t{0} : info->frame;
}

TEST(BasicFilter, IsRegisteredAndLookupsByTypeFollowTheTable) {
  const auto basic = filterFactory()->CreateByName("Basic");
  ASSERT_NE(basic, nullptr);
  EXPECT_STREQ(basic->GetName(), "Basic");
  EXPECT_NE(dynamic_cast<CBasicFilter*>(basic.get()), nullptr);
  struct Case {
    SGuid type;
    const char* filter;
  };
  // The grey, RGB, YUY2 and 8-bit types are the Generic filter's, registered before; the
  // JPEG type is the camera filter's that registers first, the Basic filter's entry for
  // it refused.
  for (const Case& c : {Case{tqa::kPixelTypeGrayscaleUInt16, "Generic"}, Case{tqa::kPixelTypeRGB24, "Generic"},
                        Case{tqa::kPixelTypeUInt8, "Generic"}, Case{tqa::kPixelTypeYUY2, "Generic"},
                        Case{tqa::kPixelTypeInt16, "Basic"}, Case{tqa::kPixelTypeFlt64, "Basic"},
                        Case{tqa::kPixelTypeRGB48, "Basic"}, Case{kMJLS8, "Basic"}, Case{kMJLS16, "Basic"},
                        Case{kMJPG, "QX7"}, Case{tqa::kPixelTypeUYVY, ""}}) {
    // The name lookup and the creation are separate calls and have to agree; a type with no filter
    // gives an empty name from one and null from the other.
    EXPECT_EQ(filterFactory()->GetNameFromPixelType(c.type), c.filter) << tqa::PixelTypeToString(c.type);
    const auto f = filterFactory()->CreateByPixelType(c.type);
    if (*c.filter == 0) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_STREQ(f->GetName(), c.filter);
    }
  }
  // The stream types it adds to the pixel-type registry.
  EXPECT_EQ(tqa::PixelTypeToString(kMJLS8), "Mono8 MJLS");
  EXPECT_EQ(tqa::PixelTypeToDataType(kMJLS8), EDataType::UInt8);
  // Each JPEG-LS type is based on the raw grey type it decodes to. The JPEG type has an element
  // type, RGB24, but sits directly under the root.
  EXPECT_TRUE(tqa::IsPixelBaseType(kMJLS8, tqa::kPixelTypeUInt8));
  EXPECT_EQ(tqa::PixelTypeToString(kMJLS16), "Mono16 MJLS");
  EXPECT_EQ(tqa::PixelWidth(kMJLS16), 2);
  EXPECT_TRUE(tqa::IsPixelBaseType(kMJLS16, tqa::kPixelTypeGrayscaleUInt16));
  EXPECT_EQ(tqa::PixelTypeToDataType(kMJPG), EDataType::RGB24);
  EXPECT_EQ(tqa::GetPixelBaseType(kMJPG), tqa::kPixelTypeRoot);
}

TEST(BasicFilter, NumbersEveryParsedFrameItself) {
  CBasicFilter f;
  CReduceObjectArray objects;
  const std::vector<uint8_t> frame(8, 1);
  // Starting values the filter would not produce here, so the checks show that it overwrote them.
  uint8_t preset = 9;
  uint64_t counter = 99;
  tqa::CDateTime time;
  const auto before = tqa::CDateTime::Now().asTimestampFiletime();
  EXPECT_TRUE(f.ParseBasicInfo(frame, tqa::kPixelTypeInt16, 2, 2, preset, counter, time));
  EXPECT_EQ(preset, 0);
  EXPECT_EQ(counter, 0u);
  EXPECT_GE(time.asTimestampFiletime(), before);
  // False means the frame itself holds no counter, yet the call still delivers a number and uses
  // it up: the call before got 0, this one gets 1, and the two below store 2 and 3.
  EXPECT_FALSE(f.ParseFrameCounter(frame, tqa::kPixelTypeInt16, 2, 2, counter));  // a substitute
  EXPECT_EQ(counter, 1u);
  preset = 9;
  // With an empty view there is nowhere to put pixels, and the call still succeeds, having
  // numbered the frame.
  EXPECT_TRUE(f.ParseFrame(frame, tqa::kPixelTypeInt16, 2, 2, 3, TypedImageView(), objects, preset));
  EXPECT_EQ(preset, 0);
  EXPECT_EQ(FrameNumber(objects, 3), 2u);
  EXPECT_TRUE(f.ParseReduceObjects(frame, tqa::kPixelTypeInt16, 2, 2, 3, objects, preset));
  EXPECT_EQ(FrameNumber(objects, 3), 3u);
  // The second call for stream 3 updated the record the first one made instead of adding another.
  EXPECT_EQ(objects.GetSize(), 1u);
  EXPECT_FALSE(f.ParseTime(frame, tqa::kPixelTypeInt16, 2, 2, time));
  EXPECT_TRUE(f.ParsePreset(frame, tqa::kPixelTypeInt16, 2, 2, preset));

  // Copies carry the count; it wraps after 65535.
  f.frameCounter = 65535;
  CBasicFilter copy(f);
  EXPECT_TRUE(copy.ParseBasicInfo(frame, tqa::kPixelTypeInt16, 2, 2, preset, counter, time));
  EXPECT_EQ(counter, 65535u);
  EXPECT_TRUE(copy.ParseBasicInfo(frame, tqa::kPixelTypeInt16, 2, 2, preset, counter, time));
  EXPECT_EQ(counter, 0u);
  CBasicFilter moved(std::move(copy));
  EXPECT_EQ(moved.frameCounter, 1);
}

TEST(BasicFilter, RawFramesAreCopiedAsFarAsFrameAndViewHold) {
  struct Case {
    SGuid type;
    size_t frameBytes;
    EDataType view;
    uint64_t width, height;
    bool ok;
    size_t copied;
  };
  // The bytes copied are the smaller of frame and view. A 10 x 10 Int16 view holds 200 bytes, so a
  // frame of 100 fills half and one of 300 is cut. Equal size is not enough: a 10 x 5 Flt32 view
  // also holds 200 bytes but is refused for its element type, as is UInt16 for Int16.
  const Case cases[] = {
      {tqa::kPixelTypeInt16, 100, EDataType::Int16, 10, 10, true, 100},   // the rest of the view stays
      {tqa::kPixelTypeInt16, 300, EDataType::Int16, 10, 10, true, 200},   // cut to the view
      {tqa::kPixelTypeFlt64, 64, EDataType::Flt64, 2, 4, true, 64},
      {tqa::kPixelTypeRGB48, 30, EDataType::RGB48, 5, 1, true, 30},
      {tqa::kPixelTypeInt16, 200, EDataType::UInt16, 10, 10, false, 0},   // a view of other elements
      {tqa::kPixelTypeInt16, 200, EDataType::Flt32, 10, 5, false, 0},
      {tqa::kPixelTypeYUY2, 200, EDataType::RGB24, 10, 10, true, 200},    // the registry's element type
      {tqa::kPixelTypeYUY2, 200, EDataType::UInt16, 10, 10, false, 0},
      {SGuid{0x7E57, 1, 1, {}}, 200, EDataType::UInt8, 10, 10, false, 0}, // no element type known
  };
  for (const Case& c : cases) {
    CBasicFilter f;
    CReduceObjectArray objects;
    const auto frame = Pattern(c.frameBytes, 5);
    std::vector<uint8_t> out(c.width * c.height * static_cast<uint64_t>(tqa::DataTypeWidth(c.view)), 0xEE);
    uint8_t preset = 0;
    // The frame is always announced as 10 x 10, even where the view is 2 x 4 or 5 x 1: for raw
    // frames the view and the frame's length set the amount copied, not these two arguments.
    EXPECT_EQ(f.ParseFrame(frame, c.type, 10, 10, 0, ViewOf(out, c.view, c.width, c.height), objects, preset), c.ok)
        << c.frameBytes;
    for (size_t i = 0; i < out.size(); ++i) {
      // Past the copied part the 0xEE fill must survive, and in the refused cases, where copied is
      // 0, that means the whole buffer.
      ASSERT_EQ(out[i], i < c.copied ? frame[i] : 0xEE) << c.frameBytes << " at " << i;
    }
    EXPECT_EQ(FrameNumber(objects), 0u);  // numbered whatever the pixels gave
  }
}

TEST(BasicFilter, DescribesRawPixelsInPlace) {
  CBasicFilter f;
  struct Case {
    SGuid type;
    bool hasPixels;
  };
  for (const Case& c : {Case{kMJPG, false}, Case{kMJLS8, false}, Case{kMJLS16, false},
                        Case{tqa::kPixelTypeInt8, true}, Case{tqa::kPixelTypeGrayscaleUInt16, true},
                        Case{tqa::kPixelTypeRGB24, true}, Case{tqa::kPixelTypeRGB48, true},
                        Case{tqa::kPixelTypeUYVY, true}}) {
    // The three answers move together: a type either has its pixels readable in place at a fixed
    // size, or is compressed and varies in size.
    EXPECT_EQ(f.HasPixels(c.type), c.hasPixels);
    EXPECT_EQ(f.IsCompressed(c.type), !c.hasPixels);
    EXPECT_EQ(f.HasVariableFrameSize(c.type), !c.hasPixels);
  }
  EXPECT_FALSE(f.HasTime(kMJPG));
  // The numbers come from the filter's own count and not from the frame, so it reports no counter
  // while still giving a maximum.
  EXPECT_FALSE(f.HasFrameCounter(kMJPG));
  EXPECT_EQ(f.FrameCounterMaxValue(kMJPG), 0xFFFFu);

  const auto frame = Pattern(3 * 4 * 2, 1);
  TypedImageView view;
  ASSERT_TRUE(f.GetPixels(frame, tqa::kPixelTypeInt16, 3, 4, view));
  EXPECT_EQ(view.type, EDataType::Int16);
  // No copy is made: the view points into the frame's bytes and is valid only as long as they are.
  EXPECT_EQ(view.data, frame.data());
  EXPECT_EQ(view.width, 3u);
  EXPECT_EQ(view.height, 4u);
  EXPECT_EQ(view.planes, 1u);
  // Rows are packed: 3 pixels of 2 bytes make 6, and 4 such rows make the plane's 24.
  EXPECT_EQ(view.rowStride, 6u);
  EXPECT_EQ(view.planeStride, 24u);
  // A frame one byte short of the pixels it would describe.
  TypedImageView untouched;
  EXPECT_FALSE(f.GetPixels(tqa::Span<const uint8_t>(frame.data(), 23), tqa::kPixelTypeInt16, 3, 4, untouched));
  EXPECT_EQ(untouched.data, nullptr);
  // As Flt64 the same size would need 3 * 4 * 8 = 96 bytes, and the frame has 24.
  EXPECT_FALSE(f.GetPixels(frame, tqa::kPixelTypeFlt64, 3, 4, untouched));
}

// A record of the frame-info type that is not a frame-info record, as an array holds it
// when an extension took that type: the filter fails rather than use it.
class CForeignRecord : public tqa::reduce::IReduceObject {
 public:
  // Answering with the frame-info type makes a lookup by type find this object, although a cast to
  // the frame-info class cannot succeed.
  SGuid GetTypeID() const override { return tqa::reduce::CFrameInfoReduceObject::classTypeID(); }
  const char* GetName() const override { return "Foreign"; }
  std::shared_ptr<IReduceObject> Duplicate() const override { return nullptr; }
};

TEST(FrameFilters, FailWhereTheFrameInfoRecordIsOfAnotherClass) {
  for (const char* name : {"Basic", "Generic"}) {
    const auto f = filterFactory()->CreateByName(name);
    ASSERT_NE(f, nullptr);
    CReduceObjectArray objects;
    auto foreign = std::make_shared<CForeignRecord>();
    // Preset and stream must match what the filters ask for below; otherwise the lookup would pass
    // this record by.
    foreign->preset = 0;
    foreign->stream = 0;
    objects.push_back(foreign);
    const std::vector<uint8_t> frame(8, 0);
    uint8_t preset = 0;
    EXPECT_FALSE(f->ParseFrame(frame, tqa::kPixelTypeGrayscaleUInt16, 2, 2, 0, TypedImageView(), objects, preset))
        << name;
    EXPECT_FALSE(f->ParseReduceObjects(frame, tqa::kPixelTypeGrayscaleUInt16, 2, 2, 0, objects, preset)) << name;
    // The filter must not get round the conflict by adding a proper record beside the foreign one.
    EXPECT_EQ(objects.GetSize(), 1u);
  }
}

// --- JPEG-LS -------------------------------------------------------------------------

TEST(BasicFilter, JpegLsFramesDecodeToTheirSource) {
  struct Case {
    const char* what;
    SEncoded encoded;
    bool sixteen;
  };
  // The sizes are mostly odd and differ between width and height, so swapped dimensions or a wrong
  // row length would show. The last argument of CharLS asks for the SPIFF header, the one before
  // it is the number of components.
  const Case cases[] = {
      {"ffmpeg 8 bits", Ffmpeg(37, 11, false), false},
      {"ffmpeg 16 bits", Ffmpeg(23, 9, true), true},
      {"CharLS 8 bits with SPIFF", CharLS(31, 7, 8, 1, true), false},
      {"CharLS 16 bits with SPIFF", CharLS(17, 13, 16, 1, true), true},
      {"CharLS 16 bits", CharLS(64, 3, 16, 1, false), true},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.encoded.stream.empty()) << c.what;
    // The view's dimensions come from the stream's own header, since the filter accepts only a
    // view that matches them.
    tqa::SJpegLsFrame frame;
    ASSERT_TRUE(tqa::JpegLsReadFrame(c.encoded.stream.data(), c.encoded.stream.size(), frame)) << c.what;
    EXPECT_EQ(frame.bitsPerSample, c.sixteen ? 16 : 8) << c.what;
    EXPECT_EQ(frame.decodedBytes, c.encoded.raw.size()) << c.what;
    CBasicFilter f;
    CReduceObjectArray objects;
    std::vector<uint8_t> out(c.encoded.raw.size(), 0xEE);
    uint8_t preset = 0;
    const auto view = ViewOf(out, c.sixteen ? EDataType::UInt16 : EDataType::UInt8, frame.width, frame.height);
    EXPECT_TRUE(f.ParseFrame(c.encoded.stream, c.sixteen ? kMJLS16 : kMJLS8, static_cast<uint16_t>(frame.width),
                             static_cast<uint16_t>(frame.height), 0, view, objects, preset))
        << c.what;
    // Compared byte for byte with the encoder's input, which is possible because these streams are
    // lossless.
    EXPECT_EQ(out, c.encoded.raw) << c.what;
  }
}

TEST(BasicFilter, JpegLsFramesThatDoNotFitTheViewAreRefused) {
  const SEncoded eight = CharLS(16, 8, 8, 1, false);
  const SEncoded sixteen = Ffmpeg(16, 8, true);
  const SEncoded twelve = CharLS(16, 8, 12, 1, true);
  const SEncoded colour = CharLS(16, 8, 8, 3, false);
  // Half of the stream keeps its header but loses the end of its scan; the 12 bytes below do not
  // even hold the whole header.
  std::vector<uint8_t> truncated = sixteen.stream;
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> headerOnly = sixteen.stream;
  headerOnly.resize(12);
  struct Case {
    const char* what;
    const std::vector<uint8_t>& stream;
    SGuid type;
    EDataType view;
    uint64_t width, height;
  };
  // The view has to match the stream exactly, not merely have room for it: a wider view is refused
  // like a narrower one, and 12-bit samples are refused although they would fit into 16 bits. The
  // last case passes raw pixels as if they were a stream.
  const Case cases[] = {
      {"8 bits as Mono16", eight.stream, kMJLS16, EDataType::UInt16, 16, 8},
      {"16 bits as Mono8", sixteen.stream, kMJLS8, EDataType::UInt8, 16, 8},
      {"Mono8 into uint16", eight.stream, kMJLS8, EDataType::UInt16, 16, 8},
      {"Mono16 into uint8", sixteen.stream, kMJLS16, EDataType::UInt8, 16, 8},
      {"12 bits", twelve.stream, kMJLS16, EDataType::UInt16, 16, 8},
      {"3 components", colour.stream, kMJLS8, EDataType::UInt8, 16, 8},
      {"narrower view", sixteen.stream, kMJLS16, EDataType::UInt16, 15, 8},
      {"wider view", sixteen.stream, kMJLS16, EDataType::UInt16, 17, 8},
      {"lower view", sixteen.stream, kMJLS16, EDataType::UInt16, 16, 7},
      {"truncated", truncated, kMJLS16, EDataType::UInt16, 16, 8},
      {"header cut", headerOnly, kMJLS16, EDataType::UInt16, 16, 8},
      {"not JPEG-LS", eight.raw, kMJLS8, EDataType::UInt8, 16, 8},
  };
  for (const Case& c : cases) {
    CBasicFilter f;
    CReduceObjectArray objects;
    std::vector<uint8_t> out(c.width * c.height * static_cast<uint64_t>(tqa::DataTypeWidth(c.view)) + 64, 0xEE);
    uint8_t preset = 0;
    EXPECT_FALSE(f.ParseFrame(c.stream, c.type, 16, 8, 0, ViewOf(out, c.view, c.width, c.height), objects, preset))
        << c.what;
    EXPECT_EQ(FrameNumber(objects), 0u) << c.what;  // numbered before the decode
    // Exactly one number is used up by a refused frame, so a failure neither repeats a number nor
    // skips one.
    EXPECT_EQ(f.frameCounter, 1) << c.what;
  }
}

// A frame found by fuzzing (after the fuzz target's eight bytes: width, height, type and
// operation): a 7 x 5 Mono16 stream whose scan data end without a marker. Refused at once,
// not after the seconds the codec spends looking for one.
TEST(BasicFilter, AJpegLsFrameWithoutItsEndOfImageIsRefusedAtOnce) {
  const std::vector<uint8_t> file = tqatest::ReadFile(tqatest::DataPath("hostile/slow-jpegls-no-eoi-60b"));
  const std::vector<uint8_t> frame(file.begin() + 8, file.end());
  // Run in a child process with a cap, so a decoder that does not come back cannot hang the whole
  // test run. The limit below is on processor time, which a busy machine does not stretch as it
  // would elapsed time.
  const tqatest::SChildCost cost = tqatest::CostInChild([&] {
    CBasicFilter f;
    CReduceObjectArray objects;
    std::vector<uint8_t> out(7 * 5 * 2);
    uint8_t preset = 0;
    return int{f.ParseFrame(frame, kMJLS16, 7, 5, 0, ViewOf(out, EDataType::UInt16, 7, 5), objects, preset)};
  });
  // Checked first, because the result means something only if the child came to its end.
  ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
  EXPECT_EQ(cost.result, 0);
  EXPECT_LT(cost.cpuSeconds, 1.0);
}

// --- JPEG ----------------------------------------------------------------------------

TEST(BasicFilter, JpegFramesDecodeAsLibjpegsToolsDo) {
  tqatest::TempDir dir;
  // Neither side is a multiple of 8, so the image ends in partly filled JPEG blocks at the right
  // and at the bottom.
  const uint64_t w = 29, h = 17;
  std::vector<uint8_t> ppm;
  // The binary PPM header: format, width and height, largest sample value; the RGB bytes follow
  // directly.
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  ppm.assign(head.begin(), head.end());
  const auto rgb = Pattern(w * h * 3, 77);
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  tqatest::WriteFile(dir.file("in.ppm"), ppm);
  ASSERT_EQ(tqatest::Run("cjpeg -quality 85 " + tqatest::ShellQuote(dir.file("in.ppm")) + " > " +
                         tqatest::ShellQuote(dir.file("f.jpg"))),
            0);
  // JPEG is lossy, so the pattern itself cannot serve as the expected result. What djpeg makes of
  // the same file does, and the filter must match it in every byte.
  ASSERT_EQ(tqatest::Run("djpeg -pnm " + tqatest::ShellQuote(dir.file("f.jpg")) + " > " +
                         tqatest::ShellQuote(dir.file("out.ppm"))),
            0);
  const auto jpeg = tqatest::ReadFile(dir.file("f.jpg"));
  const SPpm expected = ReadPpm(tqatest::ReadFile(dir.file("out.ppm")));
  for (const char* f : {"in.ppm", "f.jpg", "out.ppm"}) std::remove(dir.file(f).c_str());
  ASSERT_EQ(expected.pixels.size(), w * h * 3);

  CBasicFilter f;
  CReduceObjectArray objects;
  uint8_t preset = 0;
  std::vector<uint8_t> out(w * h * 3, 0);
  ASSERT_TRUE(f.ParseFrame(jpeg, kMJPG, w, h, 0, ViewOf(out, EDataType::RGB24, w, h), objects, preset));
  EXPECT_EQ(out, expected.pixels);

  // Damaged: the stream cut inside its header, and the entropy-coded data replaced.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 40);
  std::vector<uint8_t> scrambled = jpeg;
  // Overwrites the second half but leaves the last two bytes, so the end marker stays and the
  // stream is damaged rather than cut short.
  for (size_t i = scrambled.size() / 2; i + 2 < scrambled.size(); ++i) scrambled[i] = 0xFF;
  for (const auto* damaged : {&cut, &scrambled}) {
    EXPECT_FALSE(f.ParseFrame(*damaged, kMJPG, w, h, 0, ViewOf(out, EDataType::RGB24, w, h), objects, preset));
  }
  // Cut inside its scan, as a frame whose writer was stopped: libjpeg would make the rest
  // grey; the frame fails with its reason.
  const std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  // Capture starts only here, so the messages of the two damaged frames above do not count towards
  // the single line expected.
  tqatest::LogCapture log;
  EXPECT_FALSE(f.ParseFrame(half, kMJPG, w, h, 0, ViewOf(out, EDataType::RGB24, w, h), objects, preset));
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("JpegDecode: Premature end of JPEG file"), std::string::npos) << lines;
  // The first line break is also the last character, so there is one line and it is complete.
  EXPECT_EQ(lines.find("\n"), lines.size() - 1) << lines;  // one line
  // The good frame took 0, the cut one 1, the scrambled one 2 and this one 3.
  EXPECT_EQ(FrameNumber(objects), 3u);  // all numbered all the same
  // A view of too few bytes, and one of another element type.
  EXPECT_FALSE(f.ParseFrame(jpeg, kMJPG, w, h, 0, ViewOf(out, EDataType::RGB24, w, h - 1), objects, preset));
  // This view has the same number of bytes, 29 * 3 * 17 = 1479, so only its element type can be
  // the reason for the refusal.
  EXPECT_FALSE(f.ParseFrame(jpeg, kMJPG, w, h, 0, ViewOf(out, EDataType::UInt8, w * 3, h), objects, preset));
}

}  // namespace
