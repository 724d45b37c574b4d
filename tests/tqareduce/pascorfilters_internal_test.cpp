// The Pascor and MV9 filters: registration and properties; infrared frames built by
// Python's struct (tests/peers/pascor_frames.py) in both byte orders, the trailer left in
// the caller's buffer and the records filed from it (against the QX7 filter's records of
// the same bytes); refusals of short frames and unfit views; video frames against the
// numpy model of the 4:2:2 conversion; the counters and MV9's StoreFrame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filters/pascor/pascorfilters.h"
#include "brevix_checks.h"
#include "bytes.h"
#include "peer_checks.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/qx7filter.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

using namespace tqa::reduce;
using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using Bytes = std::vector<uint8_t>;

// The function-local static is filled on the first call and then shared by the tests of this
// process, so the peer's output is fetched once. It is handed out const because the filters
// rewrite the trailer inside their input: a test that parses an infrared frame takes its own copy
// first.
const peercheck::SNamedLines& Frames() {
  static const peercheck::SNamedLines peer = peercheck::NamedLines("pascor_frames.py");
  return peer;
}
const Bytes& F(const std::string& name) { return Frames().bytes.at(name); }
const std::vector<int64_t>& N(const std::string& name) { return Frames().numbers.at(name); }

using brevixcheck::Bits;
using brevixcheck::CalFields;
using brevixcheck::ParamFields;

// The four records a filter files, looked up without creating.
struct SRecords {
  std::shared_ptr<CObjectParametersReduceObject> params;
  std::shared_ptr<CBrevixFactoryCalReduceObject> cal;
  std::shared_ptr<CFrameInfoReduceObject> info;
  std::shared_ptr<CBrevixCameraInfoReduceObject> camera;
  // The final false asks for existing records, so one that was never filed leaves a null pointer
  // here. The stream must be the one that was given to ParseFrame; the tests in this file pass 0
  // to both.
  explicit SRecords(CReduceObjectArray& o, uint16_t stream = 0)
      : params(o.GetObjectOfTypeForStream<CObjectParametersReduceObject>(stream, -1, false)),
        cal(o.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(stream, 0, false)),
        info(o.GetFrameInfoForStream(stream, 0, false)),
        camera(o.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(stream, -1, false)) {}
  // Asserted before the pointers are followed, since a missing record would otherwise end the test
  // run in a null dereference instead of a failed check.
  bool all() const { return params && cal && info && camera; }
};

// The infrared frames here have 2 x 2 pixels of 2 bytes, so the trailer starts at byte 8. The
// frame must hold at least those 8 bytes, or the iterator range would run backwards.
Bytes Trailer(const Bytes& frame) { return Bytes(frame.begin() + 8, frame.end()); }

TEST(PascorFilters, RegistrationAndProperties) {
  struct Type {
    SGuid id;
    const char* filter;
    const char* name;
    EDataType type;
    SGuid base;
  } types[] = {{kPixelTypePascorIR, "Pascor", "Pascor IR (F7M0)", EDataType::UInt16, kPixelTypeF7M0},
               {kPixelTypePascorUYVY, "Pascor", "Pascor YUV (UYVY)", EDataType::RGB24, kPixelTypeBaseUYVY},
               {kPixelTypeMV9IR, "MV9", "MV9 IR (F7M2)", EDataType::UInt16, tqa::kPixelTypeRoot},
               {kPixelTypeMV9Screen, "MV9", "MV9 Screen (F7M3)", EDataType::RGB24, tqa::kPixelTypeRoot},
               {kPixelTypeMV9UYVY, "MV9", "MV9 YUV (UYVY)", EDataType::RGB24, tqa::kPixelTypeRoot},
               // Registered by the QX7 filter first; the same values.
               {kPixelTypeF7M2, nullptr, "F7M2", EDataType::UInt16, tqa::kPixelTypeGrayscaleUInt16},
               {kPixelTypeY800, nullptr, "Y800", EDataType::RGB24, tqa::kPixelTypeRoot}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(tqa::PixelTypeToString(t.id), t.name);
    EXPECT_EQ(tqa::PixelWidth(t.id), 2);
    EXPECT_EQ(tqa::PixelTypeToDataType(t.id), t.type);
    EXPECT_EQ(tqa::GetPixelBaseType(t.id), t.base);
    // For the two types shared with the QX7 filter only the registered properties are compared;
    // which filter the factory makes for them is not this test's subject.
    if (t.filter == nullptr) continue;
    const auto f = filterFactory()->CreateByPixelType(t.id);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), t.filter);
    EXPECT_NE(dynamic_cast<CTrailerFilter*>(f.get()), nullptr);
  }
  CPascorFilter pascor;
  CMV9Filter mv9;
  struct Props {
    IFilter* f;
    SGuid type;
    // The pixels column is also the expected answer of HasTime. The counter has its own column
    // because MV9's infrared frames have a time but report no frame counter. The last row asks
    // Pascor about MV9's infrared type, which it must not claim.
    bool pixels, counter;
  } props[] = {{&pascor, kPixelTypePascorIR, true, true},   {&pascor, kPixelTypePascorUYVY, false, false},
               {&mv9, kPixelTypeMV9IR, true, false},        {&mv9, kPixelTypeMV9Screen, false, false},
               {&mv9, kPixelTypeMV9UYVY, false, false},     {&pascor, kPixelTypeMV9IR, false, false}};
  for (const auto& p : props) {
    SCOPED_TRACE(tqa::PixelTypeToString(p.type));
    EXPECT_EQ(p.f->HasPixels(p.type), p.pixels);
    EXPECT_EQ(p.f->HasTime(p.type), p.pixels);
    EXPECT_EQ(p.f->HasFrameCounter(p.type), p.counter);
    EXPECT_EQ(p.f->FrameCounterMaxValue(p.type), 65535u);
    // Starts at a value the call has to overwrite: even with an empty frame ParsePreset succeeds
    // and gives 0.
    uint8_t preset = 9;
    EXPECT_TRUE(p.f->ParsePreset({}, p.type, 2, 2, preset));
    EXPECT_EQ(preset, 0);
  }
  // GetPixels: an IR frame in place; video types and short frames refused, view untouched.
  Bytes frame = F("ir_be");
  TypedImageView view;
  ASSERT_TRUE(mv9.GetPixels(frame, kPixelTypeMV9IR, 2, 2, view));
  // The view points into the frame's own buffer and no pixel is copied, so the frame must outlive
  // the view. The row stride of 4 is 2 pixels of 2 bytes.
  EXPECT_EQ(view.data, frame.data());
  EXPECT_EQ(view.type, EDataType::UInt16);
  EXPECT_EQ(view.rowStride, 4u);
  EXPECT_EQ(view.height, 2u);
  TypedImageView untouched;
  EXPECT_FALSE(pascor.GetPixels(frame, kPixelTypePascorUYVY, 2, 2, untouched));
  // One byte less than pixels and trailer together. The 8 pixel bytes are still whole, so the
  // refusal shows that GetPixels asks for the complete infrared frame, not just for the part it
  // describes.
  const Bytes cut(frame.begin(), frame.end() - 1);
  EXPECT_FALSE(pascor.GetPixels(cut, kPixelTypePascorIR, 2, 2, untouched));
  EXPECT_EQ(untouched.data, nullptr);
}

// Both filters over a trailer in either order: the buffer is left little-endian with the
// filter's fields written, the four records filed, and a second call gives the same.
TEST(PascorFilters, InfraredFramesFileTheTrailer) {
  // The same record through the QX7 filter, whose filing the platform's converter knows.
  CReduceObjectArray qx7Objects;
  Bytes qx7Frame = F("qx7_ir");
  uint8_t preset = 0;
  // The filter is a temporary, but the records belong to qx7Objects and stay readable after it is
  // gone. The empty view asks for the metadata without the pixels.
  ASSERT_TRUE(CQX7Filter().ParseFrame(qx7Frame, kPixelTypeQX7IRF7M0, 2, 2, 0, {}, qx7Objects, preset));
  const SRecords qx7(qx7Objects);
  ASSERT_TRUE(qx7.all());

  struct Case {
    bool mv9;
    const char* frame;
    // Null skips the byte comparison of the trailer, as for ir_state, whose trailer differs from
    // the peer's expected one.
    const char* trailer;  // left in the buffer
    // The expected frameFlag, not the expected result of the call: ir_state parses successfully
    // and files its records, but its frame is marked as not valid.
    bool valid;
  } cases[] = {{false, "ir_be", "pascor", true}, {false, "ir_le", "pascor", true}, {true, "ir_be", "mv9", true},
               {true, "ir_le", "mv9", true},     {true, "ir_state", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mv9 ? "MV9 " : "Pascor ") + c.frame);
    std::unique_ptr<CTrailerFilter> f;
    if (c.mv9) f = std::make_unique<CMV9Filter>(); else f = std::make_unique<CPascorFilter>();
    const SGuid ir = c.mv9 ? kPixelTypeMV9IR : kPixelTypePascorIR;
    // A start value that cannot be mistaken for the camera's 0x1234, so the number filed shows
    // which counter the filter used.
    f->frameCounter = 7;
    Bytes frame = F(c.frame);
    // The camera's counter is read in the trailer's own order, before and after filing.
    uint64_t counter = 0;
    if (!c.mv9) {
      ASSERT_TRUE(f->ParseFrameCounter(frame, ir, 2, 2, counter));
      EXPECT_EQ(counter, 0x1234u);
    }
    // Declared outside the loop so that the second round meets the records of the first. Were they
    // created anew on each call, the size check below would find more than four.
    CReduceObjectArray objects;
    std::vector<uint16_t> pixels(4, 0);
    const TypedImageView view(pixels.data(), EDataType::UInt16, 2, 2);
    // The second round parses a buffer that the first has already converted. The filter has to
    // recognise the order it finds: swapping without looking would turn the trailer back to
    // big-endian and spoil the filed values.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      preset = 9;
      ASSERT_TRUE(f->ParseFrame(frame, ir, 2, 2, 0, view, objects, preset));
      EXPECT_EQ(preset, 0);
      if (c.trailer) {
        EXPECT_EQ(Trailer(frame), F(c.trailer));
      }
      // The trailer's first word shows the byte order of the buffer. It reads 2 once the trailer
      // is little-endian; a big-endian trailer left as it was would read 0x0200, which is 512.
      EXPECT_EQ(tqa::num::load<uint16_t>(frame.data() + 8), 2);
      EXPECT_EQ(pixels, (std::vector<uint16_t>{1, 2, 3, 4}));
      const SRecords r(objects);
      ASSERT_TRUE(r.all());
      EXPECT_EQ(objects.GetSize(), 4u) << "one of each, found again on the second call";
      EXPECT_EQ(CalFields(*r.cal), N("cal"));
      EXPECT_EQ(CalFields(*r.cal), CalFields(*qx7.cal));
      EXPECT_EQ(ParamFields(*r.params), N("cal_objectparams"));
      EXPECT_EQ(ParamFields(*r.params), ParamFields(*qx7.params));
      EXPECT_EQ(r.params->source, 1);
      EXPECT_EQ(r.params->parameterFlags, 255u);
      EXPECT_TRUE(r.cal->valid);
      EXPECT_TRUE(r.camera->valid);
      EXPECT_FALSE(r.camera->hasBasicData);
      EXPECT_FALSE(r.camera->hasFramePrefix);
      Bytes block(Trailer(frame));
      // The camera record holds a block of fixed size, while the trailer has its own length. The
      // expected block is the converted trailer brought to kSize, with zeros where the trailer has
      // ended.
      block.resize(tqa::SBasicData::kSize, 0);
      EXPECT_EQ(Bytes(r.camera->basicData.bytes, r.camera->basicData.bytes + tqa::SBasicData::kSize), block);
      EXPECT_EQ(r.info->frameFlag, c.valid);
      // Pascor files the number found in the trailer, the same in both rounds. MV9 numbers the
      // frames itself, from the 7 set above: 7 in the first round, 8 in the second.
      EXPECT_EQ(r.info->frame, c.mv9 ? 7u + round : 0x1234u);
      EXPECT_EQ(r.info->preset, 0);
      EXPECT_EQ(r.info->timeSource, ETimeSource::Camera);
      EXPECT_EQ(r.info->frameExtra.nValues(), 0);
      const tqa::CDateTime& t = r.info->frameTime;
      EXPECT_EQ((std::vector<int>{t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second()}),
                (std::vector<int>{2020, 9, 13, 12, 26, 40}));
      EXPECT_EQ(t.millisecond(), 250);
      EXPECT_EQ(t.timeZoneType(), tqa::CDateTime::ETimeZoneType::Utc);
      // The time is filed as UTC and the bias is kept beside it. The 60 is not applied to the
      // clock fields checked above, which are those of Unix time 1600000000.
      EXPECT_EQ(t.timeZoneBias(), std::optional<int>(60));
    }
    // Two parsed frames move MV9's own counter from 7 to 9. Pascor takes the number from the
    // trailer and leaves its counter alone for infrared frames.
    EXPECT_EQ(f->frameCounter, c.mv9 ? 9 : 7);
    // The in-place readers on the converted buffer agree with what was filed.
    tqa::CDateTime time;
    ASSERT_TRUE(f->ParseTime(frame, ir, 2, 2, time));
    // FILETIME counts units of 100 ns from 1601. The Unix seconds become milliseconds, the 250 ms
    // and the 11644473600000 ms between 1601 and 1970 are added, and the factor 10000 turns
    // milliseconds into units.
    EXPECT_EQ(time.asTimestampFiletime(), (1600000000LL * 1000 + 250 + 11644473600000LL) * 10000);
    ASSERT_TRUE(f->ParseFrameCounter(frame, ir, 2, 2, counter));
    // For MV9 this is the counter after two frames, so it is the number the next frame will get
    // and not that of the frame passed in. Pascor reads the trailer's number again.
    EXPECT_EQ(counter, c.mv9 ? 9u : 0x1234u);
    uint64_t basicCounter = 0;
    ASSERT_TRUE(f->ParseBasicInfo(frame, ir, 2, 2, preset, basicCounter, time));
    EXPECT_EQ(basicCounter, counter);
    EXPECT_EQ(time.millisecond(), 250);
  }
}

// ParseTime and ParseBasicInfo convert a big-endian trailer in place too.
TEST(PascorFilters, ReadersConvertTheTrailer) {
  // Each reader gets a filter and a big-endian frame of its own. On a shared buffer the first
  // reader's conversion would hide whether the second converts at all.
  for (bool basic : {false, true}) {
    CMV9Filter f;
    Bytes frame = F("ir_be");
    tqa::CDateTime time;
    uint8_t preset = 3;
    uint64_t counter = 0;
    ASSERT_TRUE(basic ? f.ParseBasicInfo(frame, kPixelTypeMV9IR, 2, 2, preset, counter, time)
                      : f.ParseTime(frame, kPixelTypeMV9IR, 2, 2, time));
    EXPECT_EQ(time.second(), 40);
    Bytes expected = F("ir_le");
    EXPECT_EQ(frame, expected) << "converted, nothing written";
  }
}

// What is refused, and what a refusal leaves: the four records are there, the buffer and
// the counter unchanged, nothing filed.
TEST(PascorFilters, Refusals) {
  const Bytes ir = F("ir_be");
  // One byte short of the full trailer, with the pixels whole. This frame is still big-endian, so
  // a conversion done before the length check would show as changed bytes.
  const Bytes shortIR(ir.begin(), ir.end() - 1);
  const Bytes video(8, 0x80), shortVideo(7, 0x80);
  std::vector<uint8_t> rgb(12), small(11), words(8);
  const TypedImageView rgbView(rgb.data(), EDataType::RGB24, 2, 2);
  TypedImageView smallRgb(small.data(), EDataType::RGB24, 2, 2);
  smallRgb.rowStride = 5;  // 10 bytes, under the 12 the pixels take
  const TypedImageView u16View(words.data(), EDataType::UInt16, 2, 2);
  TypedImageView smallU16(words.data(), EDataType::UInt16, 2, 2);
  // Two rows of 3 bytes make 6, under the 8 that four 16-bit pixels take. The buffer itself is
  // large enough; only the view's description is too small.
  smallU16.rowStride = 3;
  struct Case {
    bool mv9;
    SGuid type;
    const Bytes* frame;
    // Where this is empty no pixels are asked for, so the refusal must come from the frame or its
    // type and not from the view.
    TypedImageView view;
    const char* what;
  } cases[] = {
      {false, kPixelTypePascorIR, &ir, rgbView, "IR, RGB view"},
      {true, kPixelTypeMV9IR, &ir, rgbView, "IR, RGB view"},
      {false, kPixelTypePascorIR, &ir, smallU16, "IR, view too small"},
      {false, kPixelTypePascorIR, &shortIR, {}, "IR frame one byte short"},
      {true, kPixelTypeMV9IR, &shortIR, u16View, "IR frame one byte short"},
      {true, kPixelTypeMV9IR, &video, {}, "IR frame of pixels only"},
      {false, kPixelTypePascorUYVY, &video, u16View, "video, uint16 view"},
      {true, kPixelTypeMV9Screen, &video, u16View, "video, uint16 view"},
      {true, kPixelTypeMV9UYVY, &video, smallRgb, "video, view too small"},
      {false, kPixelTypePascorUYVY, &shortVideo, rgbView, "video frame short"},
      {true, kPixelTypeMV9UYVY, &shortVideo, rgbView, "video frame short"},
      {false, kPixelTypeMV9IR, &ir, {}, "the other filter's type"},
      {true, kPixelTypeQX7IRF7M0, &ir, {}, "unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mv9 ? "MV9: " : "Pascor: ") + c.what);
    std::unique_ptr<CTrailerFilter> f;
    if (c.mv9) f = std::make_unique<CMV9Filter>(); else f = std::make_unique<CPascorFilter>();
    Bytes frame = *c.frame;
    const Bytes before = frame;
    CReduceObjectArray objects;
    uint8_t preset = 9;
    EXPECT_FALSE(f->ParseFrame(frame, c.type, 2, 2, 0, c.view, objects, preset));
    // The preset is set to 0 even when the frame is refused, so a caller cannot tell success from
    // this value and must look at the result.
    EXPECT_EQ(preset, 0);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(f->frameCounter, 0);
    const SRecords r(objects);
    // Unlike the QX7 filter, which leaves only the frame-info record behind a refused infrared
    // frame, these filters create all four records before they check anything. Callers must
    // therefore go by the valid flags and not by a record's presence.
    ASSERT_TRUE(r.all()) << "looked up first, whatever the type";
    EXPECT_FALSE(r.cal->valid);
    EXPECT_FALSE(r.camera->valid);
    EXPECT_EQ(r.info->timeSource, ETimeSource::Unknown);
  }
  // The readers refuse a short infrared frame without touching it.
  for (bool mv9 : {false, true}) {
    std::unique_ptr<CTrailerFilter> f;
    if (mv9) f = std::make_unique<CMV9Filter>(); else f = std::make_unique<CPascorFilter>();
    const SGuid type = mv9 ? kPixelTypeMV9IR : kPixelTypePascorIR;
    Bytes frame = shortIR;
    tqa::CDateTime time;
    uint64_t counter = 0;
    uint8_t preset = 0;
    EXPECT_FALSE(f->ParseTime(frame, type, 2, 2, time));
    EXPECT_FALSE(f->ParseBasicInfo(frame, type, 2, 2, preset, counter, time));
    // Asked of Pascor only, whose infrared counter lies in the trailer. MV9 reports its own count,
    // as the trailer test above shows.
    if (!mv9) {
      EXPECT_FALSE(f->ParseFrameCounter(frame, type, 2, 2, counter));
    }
    EXPECT_EQ(frame, shortIR);
  }
}

// Video: RGB from the 4:2:2 bytes as the numpy model converts them, into an RGB view or
// none; the frame-info record numbered by the filter with the computer's time.
TEST(PascorFilters, VideoFrames) {
  constexpr int kW = 16, kH = 4, kPixels = kW * kH;
  const Bytes src = tqatest::RandomBytes(2 * kPixels, 58);
  tqatest::TempDir dir;
  const std::string path = dir.file("uyvy");
  tqatest::WriteFile(path, src);
  // The peer gets the file and the width, and answers with one line of hex for each conversion.
  // Their number is asserted before one is picked by index.
  std::istringstream lines(tqatest::Peer("yuv422.py", {path, std::to_string(kW)}));
  std::vector<Bytes> peer;
  for (std::string line; std::getline(lines, line);) peer.push_back(tqatest::FromHex(line));
  ASSERT_EQ(peer.size(), 4u);
  const Bytes& model = peer[1];  // UYVY

  struct Case {
    bool mv9;
    SGuid type;
    bool inUse;
  } cases[] = {{false, kPixelTypePascorUYVY, true}, {false, kPixelTypePascorUYVY, false},
               {true, kPixelTypeMV9Screen, true},   {true, kPixelTypeMV9UYVY, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(tqa::PixelTypeToString(c.type) + (c.inUse ? " RGB view" : " empty view"));
    std::unique_ptr<CTrailerFilter> f;
    if (c.mv9) f = std::make_unique<CMV9Filter>(); else f = std::make_unique<CPascorFilter>();
    const SGuid ir = c.mv9 ? kPixelTypeMV9IR : kPixelTypePascorIR;
    CReduceObjectArray objects;
    // An infrared frame first: the video frame turns its records' base flags off.
    Bytes irFrame = F("ir_le");
    uint8_t preset = 0;
    ASSERT_TRUE(f->ParseFrame(irFrame, ir, 2, 2, 0, {}, objects, preset));
    const SRecords r(objects);
    ASSERT_TRUE(r.all());
    // An entry from an earlier frame, to show that the video frame empties the list instead of
    // adding to it.
    r.info->frameExtra.Add("Stale", "1", "", "int");
    // Taken after the infrared frame, which only MV9 has counted: 0 for Pascor and 1 for MV9. The
    // video frame must be filed under this number and move the counter one further.
    const uint16_t number = f->frameCounter;
    Bytes rgb(3 * kPixels, 0xEE);
    TypedImageView view;
    view.type = EDataType::RGB24;  // empty, of the right type
    if (c.inUse) view = TypedImageView(rgb.data(), EDataType::RGB24, kW, kH);
    const tqa::CDateTime before = tqa::CDateTime::Now();
    preset = 9;
    ASSERT_TRUE(f->ParseFrame(src, c.type, kW, kH, 0, view, objects, preset));
    EXPECT_EQ(preset, 0);
    EXPECT_EQ(rgb, c.inUse ? model : Bytes(3 * kPixels, 0xEE));
    // The records are reused between frames, so without this reset the infrared frame's
    // calibration would seem to belong to the video frame. Only the flags are cleared; the camera
    // block's bytes stay.
    EXPECT_FALSE(r.cal->valid);
    EXPECT_FALSE(r.camera->valid);
    EXPECT_TRUE(r.camera->basicData.IsNativeOrder()) << "the block is kept";
    EXPECT_EQ(r.info->frame, number);
    EXPECT_EQ(r.info->preset, 0);
    EXPECT_EQ(r.info->timeSource, ETimeSource::PC);
    EXPECT_TRUE(r.info->frameFlag);
    EXPECT_EQ(r.info->frameExtra.nValues(), 0);
    // The time is the computer's at the moment of the call, so it can only be bounded from below
    // by the clock read just before.
    EXPECT_GE(r.info->frameTime.asTimestampFiletime(), before.asTimestampFiletime());
    EXPECT_EQ(f->frameCounter, number + 1);
    // The counters of a video frame: Pascor's ParseBasicInfo gives 0, ParseFrameCounter the
    // filter's; MV9 gives its own in both.
    uint64_t counter = 99, basic = 99;
    tqa::CDateTime time;
    ASSERT_TRUE(f->ParseFrameCounter(src, c.type, kW, kH, counter));
    ASSERT_TRUE(f->ParseBasicInfo(src, c.type, kW, kH, preset, basic, time));
    // Read after the frame was counted, so this is number + 1, the next frame's number.
    EXPECT_EQ(counter, f->frameCounter);
    EXPECT_EQ(basic, c.mv9 ? f->frameCounter : 0u);
    EXPECT_GE(time.asTimestampFiletime(), before.asTimestampFiletime());
  }
}

TEST(PascorFilters, CountersWrap) {
  CMV9Filter f;
  // The last value 16 bits can hold. The frame is filed with the counter's value before the
  // increment, so it gets 65535 and the counter goes on to 0.
  f.frameCounter = 65535;
  CReduceObjectArray objects;
  Bytes frame(8, 0x80);
  uint8_t preset = 0;
  ASSERT_TRUE(f.ParseFrame(frame, kPixelTypeMV9UYVY, 2, 2, 0, {}, objects, preset));
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->frame, 65535u);
  EXPECT_EQ(f.frameCounter, 0);
}

// MV9's StoreFrame: the block and the trailer, the trailer's milliseconds moved on by the
// subframe's share of 33 ms; refused unless chunk and destination hold what is copied.
TEST(PascorFilters, MV9StoreFrame) {
  const Bytes trailer = Trailer(F("ir_be"));  // big-endian, 250 ms
  // Each pixel block has bytes of its own, 16 * b + i, so that copying the wrong block shows:
  // block 2 starts with 32. Only the first trailerBytes of the trailer follow, which allows
  // trailers cut at a chosen length.
  const auto chunkOf = [&](int blocks, size_t trailerBytes) {
    Bytes c;
    for (int b = 0; b < blocks; ++b)
      for (int i = 0; i < 8; ++i) c.push_back(static_cast<uint8_t>(16 * b + i));
    c.insert(c.end(), trailer.begin(), trailer.begin() + static_cast<long>(trailerBytes));
    return c;
  };
  // Reads the milliseconds at trailer offset 904, behind the 8-byte block, as big-endian.
  // StoreFrame has to write them back in the trailer's own order, since the rest of the trailer is
  // expected unconverted.
  const auto ms = [](const Bytes& d) {
    return uint32_t{d[8 + 904]} << 24 | uint32_t{d[8 + 905]} << 16 | uint32_t{d[8 + 906]} << 8 | d[8 + 907];
  };
  struct Case {
    uint16_t count, index;
    size_t trailerBytes, destination;
    bool ok;
    // The stored 250 plus 33 * index / count in whole milliseconds: index 2 of 3 adds 22 and gives
    // 272, index 1 of 2 adds 16 (16.5 cut down) and gives 266. A trailer needs 908 bytes to hold
    // the field, so 907 is refused.
    uint32_t ms;
  } cases[] = {
      {3, 2, 1148, 8 + 1148, true, 272}, {2, 1, 1148, 8 + 1148, true, 266}, {3, 0, 1148, 8 + 1148, true, 250},
      {3, 1, 908, 8 + 908, true, 261},   {3, 2, 907, 8 + 907, false, 0},    {3, 2, 1148, 8 + 1147, false, 0},
      {3, 3, 1148, 9000, true, 283},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.index) + " trailer " +
                 std::to_string(c.trailerBytes) + " destination " + std::to_string(c.destination));
    CMV9Filter f;
    const Bytes chunk = chunkOf(c.count, c.trailerBytes);
    Bytes out(c.destination, 0xEE);
    ASSERT_EQ(f.StoreFrame(chunk, kPixelTypeMV9IR, 2, 2, c.count, c.index, out), c.ok);
    if (!c.ok) {
      EXPECT_EQ(out, Bytes(c.destination, 0xEE));
      continue;
    }
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(chunk.begin() + 8 * c.index, chunk.begin() + 8 * c.index + 8));
    EXPECT_EQ(ms(out), c.ms);
    Bytes rest(out.begin() + 8, out.begin() + 8 + static_cast<long>(c.trailerBytes));
    Bytes expected(trailer.begin(), trailer.begin() + static_cast<long>(c.trailerBytes));
    // The milliseconds were checked above, so they are blanked on both sides. Any other byte
    // StoreFrame had changed would still show.
    for (int i = 904; i < 908; ++i) rest[i] = expected[i] = 0;
    EXPECT_EQ(rest, expected);
  }
  // A chunk shorter than its blocks (the trailer's length would be negative), and one
  // block: the base copy.
  CMV9Filter f;
  Bytes out(20, 0xEE);
  // Two blocks are 16 bytes, while the call below claims three, which take 24.
  const Bytes two = chunkOf(2, 0);
  EXPECT_FALSE(f.StoreFrame(two, kPixelTypeMV9IR, 2, 2, 3, 1, out));
  // One block with 12 trailer bytes makes 20, the size of out. That trailer ends long before the
  // milliseconds, yet the call succeeds, because a single block is copied without touching them.
  const Bytes one = chunkOf(1, 12);
  ASSERT_TRUE(f.StoreFrame(one, kPixelTypeMV9IR, 2, 2, 1, 0, out));
  EXPECT_EQ(out, one);
  Bytes shortOut(5);
  // A count of 0 is handled like 1, and the base copy fills a destination smaller than the chunk
  // with as many bytes as fit, still returning true.
  ASSERT_TRUE(f.StoreFrame(one, kPixelTypeMV9IR, 2, 2, 0, 0, shortOut));
  EXPECT_EQ(shortOut, Bytes(one.begin(), one.begin() + 5));
}

}  // namespace
