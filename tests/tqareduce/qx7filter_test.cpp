// The QX7 filter: registration and properties; infrared frames built by Python's struct
// (tests/peers/qx7_frames.py) with and without prefix, swapped and turned; compressed
// frames of CharLS's and ffmpeg's encoders; video frames and cjpeg's JPEG; the counter,
// StoreFrame, CheckForTrigger and the in-place readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brevix_checks.h"
#include "bytes.h"
#include "childcost.h"
#include "encoded_streams.h"
#include "peer_checks.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/qx7filter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/yuy2.h"

namespace {

using namespace tqa::reduce;
using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using Bytes = std::vector<uint8_t>;

// Filled on the first call and kept for the whole run. The tests hold references and views into
// these bytes, which stay valid because the static is not changed afterwards.
const peercheck::SNamedLines& Frames() {
  static const peercheck::SNamedLines peer = peercheck::NamedLines("qx7_frames.py");
  return peer;
}
const Bytes& F(const std::string& name) { return Frames().bytes.at(name); }

// The view borrows the vector's memory and does not check its size against w and h. The vector
// must outlive the view and must not be resized while it is in use.
TypedImageView ViewOf(Bytes& b, EDataType type, uint64_t w, uint64_t h) { return TypedImageView(b.data(), type, w, h); }
// A view without pixels that still carries a data type. The filter takes it as a request for the
// metadata alone, and the type lets a test choose what such a request looks like.
TypedImageView EmptyOfType(EDataType type) {
  TypedImageView v;
  v.type = type;
  return v;
}

// Reads the bytes as 16-bit words in the host's order. The copy avoids reading a byte buffer
// through a pointer of another type, and an odd last byte is dropped.
std::vector<uint16_t> Words(const Bytes& b) {
  std::vector<uint16_t> w(b.size() / 2);
  std::memcpy(w.data(), b.data(), 2 * w.size());
  return w;
}

using brevixcheck::Bits;
using brevixcheck::CalFields;
using brevixcheck::ParamFields;

// Joins the five entries with a dot behind each, so one comparison covers them: T.F.T.F.F. means
// DigitalIn1 and Mark are set. Entries that were not filed come out empty, which leaves five dots.
std::string Triggers(const CFrameInfoReduceObject& info) {
  std::string out;
  for (const char* n : {"DigitalIn1", "DigitalIn2", "Mark", "MarkStart", "MarkStop"}) out += info.frameExtra.GetValue(n) + ".";
  return out;
}

const SGuid kAll[] = {kPixelTypeQX7IRF7M0, kPixelTypeQX7IRFNM0, kPixelTypeQX7IRGigE, kPixelTypeQX7IRGigEFlipped,
                      kPixelTypeQX7UYVY,   kPixelTypeQX7YUY2,   kPixelTypeQX7BGR,    kPixelTypeW5DMJLS,
                      kPixelTypeW5DMJLSNoTime, kPixelTypeMJPG};

TEST(QX7Filter, RegistrationAndProperties) {
  // The name alone would not prove the class, so the object's dynamic type is checked too.
  for (SGuid t : kAll) {
    const auto f = filterFactory()->CreateByPixelType(t);
    ASSERT_NE(f, nullptr) << tqa::PixelTypeToString(t);
    EXPECT_NE(dynamic_cast<CQX7Filter*>(f.get()), nullptr);
    EXPECT_STREQ(f->GetName(), "QX7");
  }
  EXPECT_EQ(tqa::PixelTypeToString(kPixelTypeMJPG), "W5D Screen (MJPG)") << "registered before the Basic filter";
  struct Type {
    SGuid id;
    const char* name;
    int width;
    EDataType type;
    SGuid base;
  } types[] = {{kPixelTypeF7M0, "F7M0", 2, EDataType::UInt16, tqa::kPixelTypeGrayscaleUInt16},
               {kPixelTypeF7M3, "F7M3", 2, EDataType::RGB24, tqa::kPixelTypeRoot},
               {kPixelTypeBGR8, "BGR8", 3, EDataType::RGB24, tqa::kPixelTypeRoot},
               {kPixelTypeQX7IRGigEFlipped, "QX7 IR (GigE, Flipped)", 2, EDataType::UInt16, kPixelTypeF7M0},
               {kPixelTypeQX7UYVY, "QX7 YUV (UYVY)", 2, EDataType::RGB24, kPixelTypeBaseUYVY},
               {kPixelTypeQX7BGR, "QX7 BGR (24-bit)", 2, EDataType::RGB24, kPixelTypeBGR8},
               {kPixelTypeW5DMJLSNoTime, "W5D IR (MJLS, No Time)", 2, EDataType::UInt16, kPixelTypeF7M0},
               {kPixelTypeMJPG, "W5D Screen (MJPG)", 3, EDataType::RGB24, tqa::kPixelTypeRoot}};
  for (const auto& t : types) {
    EXPECT_EQ(tqa::PixelTypeToString(t.id), t.name);
    EXPECT_EQ(tqa::PixelWidth(t.id), t.width) << t.name;
    EXPECT_EQ(tqa::PixelTypeToDataType(t.id), t.type) << t.name;
    EXPECT_EQ(tqa::GetPixelBaseType(t.id), t.base) << t.name;
  }

  CQX7Filter f;
  EXPECT_STREQ(f.GetName(), "QX7");
  // Per type: pixels, counter, time, variable size, compressed, trigger fields.
  struct Props {
    SGuid type;
    // Two columns stand for two answers each: pixels also for HasFrameCounter, compressed also for
    // HasVariableFrameSize. Time has its own column because the GigE types have pixels and a
    // counter but no time, and W5DMJLS has a time without either.
    bool pixels, time, compressed, triggers;
  } props[] = {{kPixelTypeQX7IRF7M0, true, true, false, true},   {kPixelTypeQX7IRFNM0, true, true, false, true},
               {kPixelTypeQX7IRGigE, true, false, false, true},  {kPixelTypeQX7IRGigEFlipped, true, false, false, true},
               {kPixelTypeQX7UYVY, false, false, false, false},  {kPixelTypeQX7YUY2, false, false, false, false},
               {kPixelTypeQX7BGR, false, false, false, false},   {kPixelTypeW5DMJLS, false, true, true, true},
               {kPixelTypeW5DMJLSNoTime, false, false, true, true}, {kPixelTypeMJPG, false, false, true, false}};
  for (const auto& p : props) {
    SCOPED_TRACE(tqa::PixelTypeToString(p.type));
    EXPECT_EQ(f.HasPixels(p.type), p.pixels);
    EXPECT_EQ(f.HasFrameCounter(p.type), p.pixels);
    EXPECT_EQ(f.HasTime(p.type), p.time);
    EXPECT_EQ(f.HasVariableFrameSize(p.type), p.compressed);
    EXPECT_EQ(f.IsCompressed(p.type), p.compressed);
    EXPECT_EQ(f.FrameCounterMaxValue(p.type), 65535u);
    // The old entry shows that the list is replaced and not extended. For types without triggers
    // it must end up empty, and the call still returns true.
    std::vector<std::string> fields{"stale"};
    EXPECT_TRUE(f.GetTriggerFields(p.type, fields));
    const std::vector<std::string> names{"DigitalIn1", "DigitalIn2", "Mark", "MarkStart", "MarkStop"};
    EXPECT_EQ(fields, p.triggers ? names : std::vector<std::string>{});
    uint8_t preset = 9;
    EXPECT_TRUE(f.ParsePreset({}, p.type, 2, 2, preset));
    EXPECT_EQ(preset, 0);
  }
  // GetPixels describes an IR frame in place, and refuses a frame shorter than its pixels.
  TypedImageView view;
  ASSERT_TRUE(f.GetPixels(F("ir_swapped"), kPixelTypeQX7IRGigE, 2, 2, view));
  // The same address as the input: the view describes the caller's bytes, still in the byte order
  // of the frame.
  EXPECT_EQ(view.data, F("ir_swapped").data());
  EXPECT_EQ(view.type, EDataType::UInt16);
  EXPECT_EQ(view.rowStride, 4u);
  // One byte under the 8 that 2 x 2 pixels of 16 bits need.
  const Bytes shortFrame(7, 0);
  EXPECT_FALSE(f.GetPixels(shortFrame, kPixelTypeQX7IRGigE, 2, 2, view));
  EXPECT_FALSE(f.GetPixels(F("ir_plain"), kPixelTypeQX7YUY2, 2, 2, view));
}

// Infrared frames: pixels, the records filled, time and trigger entries.
TEST(QX7Filter, InfraredFramesFillTheRecords) {
  struct Case {
    const char* frame;
    SGuid type;
    bool ok;
    std::vector<uint16_t> pixels;
    // The frame number expected in the record. 77 comes from the trailer and 258 from the prefix;
    // neither is the filter's own counter, which starts at 0 here.
    uint64_t number;
    ETimeSource source;
    const char* triggers;
    // Separate from ok: ir_state is parsed and filed in full, but its frame is flagged as not
    // valid.
    bool frameFlag;
    bool prefix;
  };
  // The rows differ in one thing at a time. The flipped type reverses the pixel order of the same
  // frame. A prefix alone gives number 258 and the computer's time, but with both prefix and
  // trailer the trailer wins, hence 77 and no prefix filed. With the trigger word 0x0041 instead
  // of 0x8041 the valid bit 0x8000 is missing, so no trigger entries are filed.
  const std::vector<Case> cases = {
      {"ir_plain", kPixelTypeQX7IRF7M0, true, {1, 2, 3, 4}, 77, ETimeSource::Camera, "T.F.T.F.F.", true, false},
      {"ir_plain", kPixelTypeQX7IRGigEFlipped, true, {4, 3, 2, 1}, 77, ETimeSource::Camera, "T.F.T.F.F.", true, false},
      {"ir_swapped", kPixelTypeQX7IRGigE, true, {1, 2, 3, 4}, 77, ETimeSource::Camera, "T.F.T.F.F.", true, false},
      {"ir_prefix", kPixelTypeQX7IRFNM0, true, {1, 2, 3, 4}, 258, ETimeSource::PC, "T.F.T.F.F.", true, true},
      {"ir_both", kPixelTypeQX7IRF7M0, true, {1, 2, 3, 4}, 77, ETimeSource::Camera, "T.F.T.F.F.", true, false},
      {"ir_word0041", kPixelTypeQX7IRF7M0, true, {1, 2, 3, 4}, 77, ETimeSource::Camera, ".....", true, false},
      {"ir_state", kPixelTypeQX7IRF7M0, true, {1, 2, 3, 4}, 77, ETimeSource::Camera, "T.F.T.F.F.", false, false},
      {"ir_notypes", kPixelTypeQX7IRF7M0, false, {}, 0, ETimeSource::Unknown, ".....", true, false},
  };
  Bytes expectedRecord = F("record");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.frame) + " " + tqa::PixelTypeToString(c.type));
    CQX7Filter f;
    CReduceObjectArray objects;
    Bytes out(8, 0xEE);
    uint8_t preset = 7;
    // Stream 3 instead of 0 shows that the records are filed under the stream passed in; the
    // lookups below use the same number.
    ASSERT_EQ(f.ParseFrame(F(c.frame), c.type, 2, 2, 3, ViewOf(out, EDataType::UInt16, 2, 2), objects, preset), c.ok);
    EXPECT_EQ(preset, 0);
    const auto info = objects.GetFrameInfoForStream(3, 0, false);
    ASSERT_NE(info, nullptr);
    const auto cal = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(3, 0, false);
    const auto cam = objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(3, -1, false);
    const auto params = objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(3, -1, false);
    if (!c.ok) {
      // A refused infrared frame leaves the calibration, camera and parameter records uncreated,
      // so code that looks them up after a failure has to expect null pointers.
      EXPECT_EQ(objects.GetSize(), 1u) << "only the frame-info record";
      EXPECT_EQ(f.frameCounter, 0u);
      EXPECT_EQ(out, Bytes(8, 0xEE));
      continue;
    }
    // Counted even though the number filed comes from the camera.
    EXPECT_EQ(f.frameCounter, 1u);
    EXPECT_EQ(Words(out), c.pixels);
    EXPECT_EQ(info->frame, c.number);
    EXPECT_EQ(info->timeSource, c.source);
    EXPECT_EQ(Triggers(*info), c.triggers);
    EXPECT_EQ(info->frameFlag, c.frameFlag);
    if (c.source == ETimeSource::Camera) {
      EXPECT_EQ(info->frameTime.year(), 1970);
      EXPECT_EQ(info->frameTime.millisecond(), 500);
      EXPECT_EQ(info->frameTime.timeZoneBias(), 60);
    }
    ASSERT_NE(cal, nullptr);
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(cal->valid);
    EXPECT_EQ(CalFields(*cal), Frames().numbers.at("cal"));
    EXPECT_EQ(ParamFields(*params), Frames().numbers.at("cal_objectparams"));
    EXPECT_EQ(params->source, 1);
    EXPECT_EQ(params->parameterFlags, 255u);
    EXPECT_TRUE(cam->valid);
    EXPECT_TRUE(cam->hasBasicData);
    EXPECT_EQ(cam->hasFramePrefix, c.prefix);
    // These two frames carry a record that differs from the peer's plain one. The empty vector
    // marks that, and the comparison at the end is skipped.
    Bytes want = std::string(c.frame) == "ir_word0041" || std::string(c.frame) == "ir_state" ? Bytes{} : expectedRecord;
    if (c.prefix) {
      // The trigger-flags word rebuilt from the prefix: mark, valid.
      tqa::SBasicData r;
      // The expected record is edited through the same accessors the filter's record type offers,
      // starting from the peer's bytes. The prefix has its own mark and trigger state, which
      // replaces the fields from offset 960 on.
      std::memcpy(r.bytes, want.data(), want.size());
      r.Set<uint16_t>(960, 1);
      r.Set<uint16_t>(962, 0);
      // Bit 0x8000 marks the word as valid and bit 0x0001 is the mark; without the first, the
      // second would not count.
      r.Set<uint16_t>(964, 0x8001);
      r.Set<uint32_t>(968, 1);
      want.assign(r.bytes, r.bytes + sizeof r.bytes);
      // The number is stored high byte first: 1 * 256 + 2 gives the 258 expected in the frame-info
      // record.
      EXPECT_EQ(cam->framePrefix[12], 1);
      EXPECT_EQ(cam->framePrefix[13], 2);
    } else {
      // A frame without a filed prefix must leave the 32 bytes zero, so that nothing in them can
      // be taken for a counter.
      EXPECT_EQ(cam->framePrefix, (std::array<uint8_t, 32>{}));
    }
    if (!want.empty()) {
      EXPECT_EQ(Bytes(cam->basicData.bytes, cam->basicData.bytes + 2428), want);
    }
  }
}

// A compressed frame: the big-endian length, the stream, the trailer.
Bytes Compressed(const Bytes& stream) {
  // The length is written high byte first whatever the host's order: a stream of 5 bytes starts
  // with 0, 0, 0, 5 and its trailer begins at byte 9, with no padding between. The filter finds
  // the trailer through this length, so it must match the stream exactly.
  Bytes frame = {static_cast<uint8_t>(stream.size() >> 24), static_cast<uint8_t>(stream.size() >> 16),
                 static_cast<uint8_t>(stream.size() >> 8), static_cast<uint8_t>(stream.size())};
  frame.insert(frame.end(), stream.begin(), stream.end());
  frame.insert(frame.end(), F("trailer").begin(), F("trailer").end());
  return frame;
}

// What every group refuses, and what an empty view asks for.
TEST(QX7Filter, ViewsAndFramesThatAreRefused) {
  const Bytes yuv(8, 128);
  struct Case {
    const char* what;
    Bytes frame;
    SGuid type;
    EDataType viewType;
    uint64_t w, h;  // of the view; 0: the empty view
    bool ok;
  };
  // With an empty view nothing is converted, so the video types accept even a frame of no bytes. A
  // compressed frame still needs its trailer for the records, but its stream is not decoded: five
  // bytes that are no JPEG-LS at all pass. With a view in use, its type and size and the frame's
  // length are all checked before a pixel is written.
  const std::vector<Case> cases = {
      {"IR into RGB", F("ir_plain"), kPixelTypeQX7IRF7M0, EDataType::RGB24, 2, 2, false},
      {"IR into a short view", F("ir_plain"), kPixelTypeQX7IRF7M0, EDataType::UInt16, 2, 1, false},
      {"IR, empty view of type 14", F("ir_plain"), kPixelTypeQX7IRF7M0, EDataType::None, 0, 0, true},
      {"video into 16 bits", yuv, kPixelTypeQX7YUY2, EDataType::UInt16, 2, 2, false},
      {"YUY2 into a short view", yuv, kPixelTypeQX7YUY2, EDataType::RGB24, 2, 1, false},
      {"YUY2 frame too short", Bytes(7, 128), kPixelTypeQX7YUY2, EDataType::RGB24, 2, 2, false},
      {"BGR frame too short", Bytes(11, 1), kPixelTypeQX7BGR, EDataType::RGB24, 2, 2, false},
      {"UYVY, empty view of type 14", Bytes{}, kPixelTypeQX7UYVY, EDataType::None, 0, 0, true},
      {"MJPG, empty view of type 14", Bytes{}, kPixelTypeMJPG, EDataType::None, 0, 0, true},
      {"compressed without a trailer, empty view", Bytes{}, kPixelTypeW5DMJLS, EDataType::None, 0, 0, false},
      {"compressed, empty view of type 14", Compressed(Bytes(5, 1)), kPixelTypeW5DMJLSNoTime, EDataType::None, 0, 0,
       true},
      {"compressed into RGB", Compressed(Bytes(5, 1)), kPixelTypeW5DMJLS, EDataType::RGB24, 2, 2, false},
      {"YUY2, empty view of type 14", Bytes{}, kPixelTypeQX7YUY2, EDataType::None, 0, 0, true},
      {"BGR, empty view of type 14", Bytes{}, kPixelTypeQX7BGR, EDataType::None, 0, 0, true},
      {"prefix frame, empty view of type 14", F("ir_prefix"), kPixelTypeQX7IRGigE, EDataType::None, 0, 0, true},
      {"not a QX7 type", F("ir_plain"), tqa::kPixelTypeGrayscaleUInt16, EDataType::UInt16, 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQX7Filter f;
    CReduceObjectArray objects;
    Bytes out(12, 0xEE);
    // A width of 0 picks the empty view, which then carries only the type named in the row.
    const TypedImageView view = c.w ? ViewOf(out, c.viewType, c.w, c.h) : EmptyOfType(c.viewType);
    uint8_t preset = 0;
    EXPECT_EQ(f.ParseFrame(c.frame, c.type, 2, 2, 0, view, objects, preset), c.ok);
    // An accepted frame counts once even when only its metadata was asked for. A refused one must
    // leave the counter where it was, or the next frame's number would skip.
    EXPECT_EQ(f.frameCounter, c.ok ? 1u : 0u);
    if (!c.ok) {
      EXPECT_EQ(out, Bytes(12, 0xEE));
    }
  }
  // ParseReduceObjects passes the empty view: metadata only.
  CQX7Filter f;
  CReduceObjectArray objects;
  uint8_t preset = 0;
  EXPECT_TRUE(f.ParseReduceObjects(F("ir_plain"), kPixelTypeQX7IRF7M0, 2, 2, 0, objects, preset));
  // This path counts the frame as well, so a caller that runs both this and ParseFrame on the same
  // frame uses up two numbers.
  EXPECT_EQ(f.frameCounter, 1u);
}

TEST(QX7Filter, CompressedFramesDecodeAndCarryTheRecord) {
  struct Case {
    const char* what;
    tqatest::SEncoded encoded;
    uint16_t w, h;
  };
  const Case cases[] = {{"CharLS", tqatest::CharLS(16, 8, 16, 1, false), 16, 8},
                        {"CharLS with SPIFF", tqatest::CharLS(9, 5, 14, 1, true), 9, 5},
                        {"ffmpeg", tqatest::Ffmpeg(12, 6, true), 12, 6}};
  for (const auto& c : cases) {
    for (SGuid type : {kPixelTypeW5DMJLS, kPixelTypeW5DMJLSNoTime}) {
      SCOPED_TRACE(std::string(c.what) + " " + tqa::PixelTypeToString(type));
      CQX7Filter f;
      // Compressed frames are numbered by the filter and not by the trailer, whose number is 77:
      // the frame gets 41 and the counter goes to 42.
      f.frameCounter = 41;
      CReduceObjectArray objects;
      // Created before the frame is parsed, so the filter finds this record and fills it. That is
      // how an override set by the caller reaches the filter, and why cam can be read below
      // without another lookup.
      auto cam = objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(0, -1, true);
      cam->overrideValue = 42.5;
      Bytes out(c.encoded.raw.size(), 0xEE);
      uint8_t preset = 0;
      const Bytes frame = Compressed(c.encoded.stream);
      ASSERT_TRUE(f.ParseFrame(frame, type, c.w, c.h, 0,
                               ViewOf(out, EDataType::UInt16, c.w, c.h), objects, preset));
      EXPECT_EQ(out, c.encoded.raw);
      const auto info = objects.GetFrameInfoForStream(0, 0, false);
      EXPECT_EQ(info->frame, 41u);
      // Both types carry the same trailer here. Only W5DMJLS takes the time from it; the other
      // type files the computer's.
      EXPECT_EQ(info->timeSource, type == kPixelTypeW5DMJLS ? ETimeSource::Camera : ETimeSource::PC);
      EXPECT_EQ(Triggers(*info), "T.F.T.F.F.");
      EXPECT_EQ(cam->basicData.Get<float>(1116), 42.5f) << "the override replaces the stored 1.5";
      EXPECT_FALSE(cam->hasFramePrefix);
      EXPECT_EQ(f.frameCounter, 42u);
    }
  }
  // A stream that does not decode: the metadata are filed and the frame counted, then false.
  auto damaged = tqatest::CharLS(16, 8, 16, 1, false).stream;
  // Overwrites the second half but spares the last two bytes, where a JPEG-LS stream has its end
  // marker. The stream thus fails in the decoder and not for want of an end, which the next test
  // covers.
  for (size_t i = damaged.size() / 2; i + 2 < damaged.size(); ++i) damaged[i] = 0xFF;
  CQX7Filter f;
  CReduceObjectArray objects;
  Bytes out(256, 0);
  uint8_t preset = 0;
  const Bytes damagedFrame = Compressed(damaged);
  EXPECT_FALSE(f.ParseFrame(damagedFrame, kPixelTypeW5DMJLS, 16, 8, 0, ViewOf(out, EDataType::UInt16, 16, 8),
                            objects, preset));
  // The counter and the records are updated before the decode, so false does not mean that nothing
  // has changed. A caller must not parse the frame again and expect the same number.
  EXPECT_EQ(f.frameCounter, 1u);
  EXPECT_NE(objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(0, 0, false), nullptr);
  // Of another size than the frame's.
  const Bytes otherSize = Compressed(tqatest::CharLS(8, 8, 16, 1, false).stream);
  EXPECT_FALSE(f.ParseFrame(otherSize, kPixelTypeW5DMJLS, 16, 8, 0,
                            ViewOf(out, EDataType::UInt16, 16, 8), objects, preset));
}

// A frame found by fuzzing (after the fuzz target's eight bytes: width, height, type and
// operation): a 7 x 5 compressed frame whose JPEG-LS scan data end without a marker.
// Refused at once, not after the seconds the codec spends looking for one.
TEST(QX7Filter, ACompressedFrameWithoutItsEndOfImageIsRefusedAtOnce) {
  const Bytes file = tqatest::ReadFile(tqatest::DataPath("hostile/w5d-jpegls-no-eoi-2596b"));
  // Drops the eight bytes meant for the fuzz target, so that what remains starts with the frame's
  // length field. The size and type they stood for are written out in the call below.
  const Bytes frame(file.begin() + 8, file.end());
  // Run in a child process with a cap on processor time, so that a decoder that keeps searching
  // fails this test instead of holding up the whole run. What the child writes stays there; only
  // the returned number comes back.
  const tqatest::SChildCost cost = tqatest::CostInChild([&] {
    CQX7Filter f;
    CReduceObjectArray objects;
    Bytes out(7 * 5 * 2);
    uint8_t preset = 0;
    return int{f.ParseFrame(frame, kPixelTypeW5DMJLS, 7, 5, 0, ViewOf(out, EDataType::UInt16, 7, 5), objects, preset)};
  });
  // Asserted first, because the result of a child that was stopped means nothing.
  ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
  EXPECT_EQ(cost.result, 0);
  EXPECT_LT(cost.cpuSeconds, 1.0);
}

TEST(QX7Filter, VideoFramesAndTheCounter) {
  // 24 bytes: 6 x 2 pixels of 2 bytes each. Their RGB form takes 36.
  const Bytes yuv = tqatest::Pattern(2 * 6 * 2, 3);
  struct Case {
    SGuid type;
    Bytes frame;
    uint16_t w, h;
    Bytes expected;
  };
  Bytes yuy2(36), uyvy(36);
  // The expected pixels come from the project's own converters. These rows therefore check that
  // each type picks the right one, not that the arithmetic is right.
  ConvertYUY2ToRGB(yuy2.data(), yuv.data(), 12, false);
  ConvertUYVYToRGB(uyvy.data(), yuv.data(), 12, false);
  const Case cases[] = {{kPixelTypeQX7YUY2, yuv, 6, 2, yuy2},
                        {kPixelTypeQX7UYVY, yuv, 6, 2, uyvy},
                        {kPixelTypeBaseUYVY, yuv, 6, 2, uyvy},
                        {kPixelTypeQX7BGR, F("bgr"), 3, 2, F("bgr_rgb")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(tqa::PixelTypeToString(c.type));
    CQX7Filter f;
    CReduceObjectArray objects;
    // Created here and marked valid, so that the reset can be seen. The camera record is
    // deliberately not created, to show that a video frame does not add one.
    auto cal = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(0, 0, true);
    cal->valid = true;
    Bytes out(c.expected.size(), 0xEE);
    uint8_t preset = 0;
    ASSERT_TRUE(f.ParseFrame(c.frame, c.type, c.w, c.h, 0, ViewOf(out, EDataType::RGB24, c.w, c.h), objects, preset));
    EXPECT_EQ(out, c.expected);
    EXPECT_FALSE(cal->valid) << "a video frame carries no calibration";
    EXPECT_EQ(objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(0, -1, false), nullptr)
        << "looked up, not created";
    EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->timeSource, ETimeSource::PC);
  }

  // JPEG screen frames as djpeg reads cjpeg's file.
  tqatest::TempDir dir;
  const uint64_t w = 13, h = 7;
  // The header repeats w and h as text; the two must be changed together, or cjpeg reads a picture
  // of another size.
  const std::string head = "P6\n13 7\n255\n";
  Bytes ppm(head.begin(), head.end());
  const auto rgb = tqatest::Pattern(w * h * 3, 9);
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  tqatest::WriteFile(dir.file("in.ppm"), ppm);
  // JPEG loses detail, so the filter's pixels are compared with what djpeg makes of the same file
  // and not with the pattern that went in. Both tools must be on the path; the shell's && makes
  // the status cover the two of them.
  ASSERT_EQ(tqatest::Run("cjpeg -quality 90 " + tqatest::ShellQuote(dir.file("in.ppm")) + " > " +
                         tqatest::ShellQuote(dir.file("f.jpg")) + " && djpeg -pnm " +
                         tqatest::ShellQuote(dir.file("f.jpg")) + " > " + tqatest::ShellQuote(dir.file("out.ppm"))),
            0);
  const Bytes jpeg = tqatest::ReadFile(dir.file("f.jpg"));
  const auto expected = tqatest::ReadPpm(tqatest::ReadFile(dir.file("out.ppm")));
  for (const char* n : {"in.ppm", "f.jpg", "out.ppm"}) std::remove(dir.file(n).c_str());
  CQX7Filter f;
  CReduceObjectArray objects;
  Bytes out(w * h * 3, 0);
  uint8_t preset = 0;
  ASSERT_TRUE(f.ParseFrame(jpeg, kPixelTypeMJPG, w, h, 0, ViewOf(out, EDataType::RGB24, w, h), objects, preset));
  EXPECT_EQ(out, expected.pixels);
  // Cut after 30 bytes, long before the picture is complete.
  const Bytes cut(jpeg.begin(), jpeg.begin() + 30);
  EXPECT_FALSE(f.ParseFrame(cut, kPixelTypeMJPG, w, h, 0, ViewOf(out, EDataType::RGB24, w, h), objects, preset));
  EXPECT_EQ(f.frameCounter, 2u) << "counted before the decode";

  // The counter wraps after 65536 frames: frame 65536 is numbered 65535, the next 0.
  CQX7Filter counter;
  // Frames of no bytes with an empty view skip the conversion, which keeps 65535 calls cheap. They
  // are numbered 0 to 65534 and leave the counter at 65535, one step before the wrap.
  for (uint32_t i = 0; i < 65535; ++i)
    ASSERT_TRUE(counter.ParseFrame({}, kPixelTypeQX7YUY2, 2, 2, 0, TypedImageView{}, objects, preset));
  ASSERT_TRUE(counter.ParseFrame({}, kPixelTypeQX7YUY2, 2, 2, 0, TypedImageView{}, objects, preset));
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->frame, 65535u);
  EXPECT_EQ(counter.frameCounter, 0u);
  ASSERT_TRUE(counter.ParseFrame({}, kPixelTypeQX7YUY2, 2, 2, 0, TypedImageView{}, objects, preset));
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->frame, 0u);
  uint64_t n = 0;
  EXPECT_TRUE(counter.ParseFrameCounter({}, kPixelTypeQX7BGR, 2, 2, n));
  // The video type has no number of its own, so the filter's counter is given: 1, after the frame
  // numbered 0.
  EXPECT_EQ(n, 1u);
}

// A chunk of frameCount blocks of 8 bytes, the prefix and trailer behind them.
Bytes Chunk(int count, bool prefix) {
  Bytes chunk;
  // Block k is filled with k + 1, so any byte of the stored frame tells which block it was copied
  // from.
  for (int k = 0; k < count; ++k) chunk.insert(chunk.end(), 8, static_cast<uint8_t>(k + 1));
  Bytes tail = prefix ? F("ir_prefix") : F("ir_plain");
  // Removes the 2 x 2 pixels of 2 bytes and keeps what follows them, since a chunk has a single
  // tail behind its blocks.
  tail.erase(tail.begin(), tail.begin() + 8);
  // Byte 12 is the high and byte 13 the low half of the counter.
  if (prefix) tail[13] = 10, tail[12] = 0;  // counter 10
  chunk.insert(chunk.end(), tail.begin(), tail.end());
  return chunk;
}

TEST(QX7Filter, StoreFrameRenumbersThePrefix) {
  struct Case {
    const char* what;
    SGuid type;
    int count, index;
    bool prefix;
    // Zero gives a destination of exactly the needed size. With -1 the call must refuse, and extra
    // room must do no harm.
    int64_t room;  // destination bytes beyond what it needs
    bool ok;
    int counter;   // in the stored prefix, -1: no prefix
  };
  // Every prefix starts with counter 10. With two or four frames a chunk the stored counter
  // becomes count * 10 + index: 2 * 10 + 1 = 21 and 4 * 10 + 3 = 43. With three frames, and for
  // the FNM0 type, it stays 10. An index equal to the count names no block and is refused.
  const Case cases[] = {
      {"two frames", kPixelTypeQX7IRF7M0, 2, 1, true, 0, true, 21},
      {"three frames", kPixelTypeQX7IRGigE, 3, 2, true, 5, true, 10},
      {"four frames", kPixelTypeQX7IRGigEFlipped, 4, 3, true, 0, true, 43},
      {"FNM0 keeps it", kPixelTypeQX7IRFNM0, 2, 1, true, 0, true, 10},
      {"no prefix", kPixelTypeQX7IRF7M0, 2, 0, false, 0, true, -1},
      {"destination short", kPixelTypeQX7IRF7M0, 2, 1, true, -1, false, -1},
      {"index beyond", kPixelTypeQX7IRF7M0, 2, 2, true, 0, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes chunk = Chunk(c.count, c.prefix);
    // What remains behind the blocks is the tail, which is stored with whichever frame is picked.
    const size_t tail = chunk.size() - 8 * static_cast<size_t>(c.count);
    Bytes dest(static_cast<size_t>(8 + static_cast<int64_t>(tail) + c.room), 0xEE);
    CQX7Filter f;
    ASSERT_EQ(f.StoreFrame(chunk, c.type, 2, 2, static_cast<uint16_t>(c.count), static_cast<uint16_t>(c.index), dest),
              c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 8), Bytes(8, static_cast<uint8_t>(c.index + 1)));
    if (c.counter >= 0) {
      EXPECT_EQ(dest[8 + 12] << 8 | dest[8 + 13], c.counter);
    } else {
      // A tail without a prefix has no counter to renumber there, so it must arrive byte for byte.
      EXPECT_TRUE(std::equal(dest.begin() + 8, dest.begin() + 8 + static_cast<int64_t>(tail), chunk.end() - static_cast<int64_t>(tail)));
    }
  }
  // One frame a chunk: the base copy; a trailer that is neither: false.
  CQX7Filter f;
  // Smaller than the frame on purpose: the base copy fills the 4 bytes there are and returns true,
  // where a chunk of several frames would be refused.
  Bytes dest(4, 0);
  EXPECT_TRUE(f.StoreFrame(F("ir_plain"), kPixelTypeQX7IRF7M0, 2, 2, 1, 0, dest));
  EXPECT_EQ(Bytes(dest.begin(), dest.end()), Bytes(F("ir_plain").begin(), F("ir_plain").begin() + 4));
  Bytes junk(16 + 40, 0);
  // 64 bytes are more than the 8 + 40 needed, so the refusal below is due to the unrecognised tail
  // and not to the room.
  Bytes room(64, 0);
  EXPECT_FALSE(f.StoreFrame(junk, kPixelTypeQX7IRF7M0, 2, 2, 2, 0, room));
  EXPECT_TRUE(f.StoreFrame(junk, kPixelTypeQX7YUY2, 2, 2, 2, 0, room)) << "other types copy only";
}

TEST(QX7Filter, TriggersAndInPlaceReaders) {
  CQX7Filter f;
  struct Case {
    const char* what;
    Bytes frame;
    SGuid type;
    // An index into the names in the order GetTriggerFields lists them: 0 is DigitalIn1, 2 is
    // Mark, 3 is MarkStart.
    uint8_t trigger;
    // ok tells whether the frame could be examined, triggered what was found. A frame with neither
    // prefix nor trailer, a word without its valid bit and an index past the last name all count
    // as examined without a trigger; a damaged trailer, a compressed frame too short for its
    // length field and a video frame do not.
    bool ok, triggered;
  };
  const std::vector<Case> cases = {
      {"neither prefix nor trailer", Bytes(200, 0), kPixelTypeQX7IRF7M0, 2, true, false},
      {"prefix: mark", F("ir_prefix"), kPixelTypeQX7IRF7M0, 2, true, true},
      {"prefix: digital in 1", F("ir_prefix"), kPixelTypeQX7IRF7M0, 0, true, true},
      {"prefix: mark start", F("ir_prefix"), kPixelTypeQX7IRF7M0, 3, true, false},
      {"word 0x8041: digital in 1", F("ir_plain"), kPixelTypeQX7IRF7M0, 0, true, true},
      {"word 0x8041: digital in 2", F("ir_plain"), kPixelTypeQX7IRF7M0, 1, true, false},
      {"word 0x0041 not valid", F("ir_word0041"), kPixelTypeQX7IRF7M0, 0, true, false},
      {"trigger index 5", F("ir_plain"), kPixelTypeQX7IRF7M0, 5, true, false},
      {"entry types wrong", F("ir_notypes"), kPixelTypeQX7IRF7M0, 0, false, false},
      {"compressed under 4 bytes", Bytes{0, 0, 1}, kPixelTypeW5DMJLS, 0, false, false},
      {"compressed", Compressed(Bytes(5, 1)), kPixelTypeW5DMJLS, 2, true, true},
      {"video", Bytes(8, 0), kPixelTypeQX7YUY2, 0, false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so the call has to write it. The same goes for
    // the 9 below: both outputs must be set even when the call returns false.
    bool triggered = !c.triggered;
    uint16_t index = 9;
    EXPECT_EQ(f.CheckForTrigger(c.frame, c.type, 2, 2, 1, c.trigger, triggered, index), c.ok) << c.what;
    EXPECT_EQ(triggered, c.triggered) << c.what;
    EXPECT_EQ(index, 0) << c.what;
  }

  tqa::CDateTime time;
  EXPECT_TRUE(f.ParseTime(F("ir_plain"), kPixelTypeQX7IRF7M0, 2, 2, time));
  EXPECT_EQ(time.year(), 1970) << "the record read in place: its stored byte order reads as written";
  EXPECT_TRUE(f.ParseTime(F("ir_swapped"), kPixelTypeQX7IRFNM0, 2, 2, time));
  EXPECT_EQ(time.millisecond(), 500);
  EXPECT_FALSE(f.ParseTime(F("ir_prefix"), kPixelTypeQX7IRF7M0, 2, 2, time)) << "F7M0 with a prefix";
  // The GigE type reports no camera time, so the same prefix frame that F7M0 refuses succeeds here
  // and gives the clock's time.
  EXPECT_TRUE(f.ParseTime(F("ir_prefix"), kPixelTypeQX7IRGigE, 2, 2, time));
  EXPECT_GT(time.year(), 2000) << "GigE: the current time";
  // The three stream bytes cannot be decoded, which does not matter: the time is read from the
  // trailer behind them.
  const Bytes compressed = Compressed(Bytes(3, 0));
  EXPECT_TRUE(f.ParseTime(compressed, kPixelTypeW5DMJLS, 2, 2, time));
  EXPECT_EQ(time.millisecond(), 500);
  // Too short for the 4-byte length. The type without a time refuses it as well, although it would
  // not need the trailer for its answer.
  const Bytes three(3, 0);
  EXPECT_FALSE(f.ParseTime(three, kPixelTypeW5DMJLSNoTime, 2, 2, time));

  uint64_t counter = 0;
  uint8_t preset = 9;
  EXPECT_TRUE(f.ParseFrameCounter(F("ir_prefix"), kPixelTypeQX7IRF7M0, 2, 2, counter));
  // The bytes 1 and 2 of the prefix again, read in place without filing a record.
  EXPECT_EQ(counter, 258u);
  EXPECT_TRUE(f.ParseFrameCounter(F("ir_swapped"), kPixelTypeQX7IRF7M0, 2, 2, counter));
  EXPECT_EQ(counter, 77u);
  const Bytes sixty(60, 0);
  EXPECT_FALSE(f.ParseFrameCounter(sixty, kPixelTypeQX7IRF7M0, 2, 2, counter));
  EXPECT_TRUE(f.ParseBasicInfo(F("ir_swapped"), kPixelTypeQX7IRF7M0, 2, 2, preset, counter, time));
  EXPECT_EQ(preset, 0);
  EXPECT_EQ(counter, 77u);
  EXPECT_EQ(time.millisecond(), 500);
  // A trailer whose record offset points past the frame is read by nobody in place.
  Bytes past = F("ir_swapped");
  // Trailer offset 76, behind the 8 pixel bytes, holds the record's offset. Four bytes of 0xFF
  // read as the same huge number in either byte order, so the range check is tested whichever way
  // the trailer is read.
  std::memset(past.data() + 8 + 76, 0xFF, 4);
  EXPECT_FALSE(f.ParseBasicInfo(past, kPixelTypeQX7IRF7M0, 2, 2, preset, counter, time));
  EXPECT_FALSE(f.ParseTime(past, kPixelTypeQX7IRF7M0, 2, 2, time));
  f.frameCounter = 5;
  const Bytes compressed2 = Compressed(Bytes(2, 0));
  EXPECT_TRUE(f.ParseBasicInfo(compressed2, kPixelTypeW5DMJLSNoTime, 2, 2, preset, counter, time));
  // The filter's own counter, set to 5 above, and not the 77 in the trailer. Reading it does not
  // count a frame.
  EXPECT_EQ(counter, 5u);
}

}  // namespace
