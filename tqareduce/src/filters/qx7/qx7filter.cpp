/*
 * Decodes the frames of the QX7 stream types after sorting each type into a group that fixes its
 * layout. Infrared and compressed frames end in a camera trailer, sometimes with a prefix before
 * it that then supplies the counter and triggers; video frames have neither. ParseFrame checks the
 * frame, files the metadata in the stream's objects, advances frameCounter and last writes the
 * pixels, so a failed decode still leaves metadata and a used number behind. The other queries
 * read the same data without advancing the counter. StoreFrame cuts single frames out of a chunk
 * and renumbers their prefixes, which the later parsing relies on.
 */
#include "tqareduce/qx7filter.h"

#include <algorithm>
#include <cstring>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "platforms/brevix/records/qx7trailer.h"
#include "tqa/jpeg.h"
#include "tqa/jpegls.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/brevixbasicdata.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/yuy2.h"

namespace tqa::reduce {

namespace {

// The layout families the methods branch on. IR is raw 16-bit pixels plus trailer, Compressed is
// JPEG-LS plus trailer, and the rest are video without a trailer; None is refused by ParseFrame.
enum class Group : int32_t { None, IR, Compressed, UYVY, YUY2, BGR, MJPG };

Group GroupOf(SGuid t) {
  if (t == kPixelTypeQX7IRF7M0 || t == kPixelTypeQX7IRFNM0 || t == kPixelTypeQX7IRGigE ||
      t == kPixelTypeQX7IRGigEFlipped)
    return Group::IR;
  if (t == kPixelTypeW5DMJLS || t == kPixelTypeW5DMJLSNoTime) return Group::Compressed;
  // The plain UYVY base type is accepted as well, although Register does not list it among the
  // filter's own types.
  if (t == kPixelTypeQX7UYVY || t == kPixelTypeBaseUYVY) return Group::UYVY;
  if (t == kPixelTypeQX7YUY2) return Group::YUY2;
  if (t == kPixelTypeQX7BGR) return Group::BGR;
  if (t == kPixelTypeMJPG) return Group::MJPG;
  return Group::None;
}

// Offsets of the basic-data record and of the frame prefix.
enum : size_t { kQX7Height = 4, kQX7LastRow = 16, kQX7Counter = 24, kOverride = 1116, kQX7FrameState = 1130, kTriggerWord = 964 };
enum : size_t { kPrefixMarks = 2, kPrefixIn1 = 10, kPrefixIn2 = 11, kPrefixCounter = 12 };
constexpr uint16_t kTriggerWordValid = 0x8000;
constexpr uint32_t kCounterWrap = 65536;

// The position in this table is the trigger number CheckForTrigger takes, and also the index into
// STriggers::on. A change of order has to be made in FromPrefix and FromWord too.
const char* const kTriggerNames[] = {"DigitalIn1", "DigitalIn2", "Mark", "MarkStart", "MarkStop"};
constexpr size_t kTriggers = std::size(kTriggerNames);

struct STriggers {
  bool on[kTriggers] = {};
};

// Mark is derived here: any of the three low bits sets it, so marks = 0x02 gives both Mark and
// MarkStart.
STriggers FromPrefix(const uint8_t* p) {
  const uint8_t marks = p[kPrefixMarks];
  return {{p[kPrefixIn1] != 0, p[kPrefixIn2] != 0, (marks & 0x07) != 0, (marks & 0x02) != 0, (marks & 0x04) != 0}};
}

// Each trigger has a bit of its own here, so unlike in the prefix a start does not imply Mark:
// 0x10 gives MarkStart alone, 0x11 gives both. Callers test the valid bit 0x8000 first.
STriggers FromWord(uint16_t w) {
  return {{(w & 0x40) != 0, (w & 0x80) != 0, (w & 0x01) != 0, (w & 0x10) != 0, (w & 0x20) != 0}};
}

// Adds an entry for each trigger, "F" included, so a reader can tell a trigger that is off from a
// frame that reports none.
void AddTriggers(CFrameInfoReduceObject& info, const STriggers& t) {
  for (size_t i = 0; i < kTriggers; ++i) info.frameExtra.Add(kTriggerNames[i], t.on[i] ? "T" : "F", "", "bool");
}

// The prefix counter is big-endian whatever the machine: bytes 01 02 give 258.
uint16_t PrefixCounter(const uint8_t* prefix) {
  return static_cast<uint16_t>(prefix[kPrefixCounter] << 8 | prefix[kPrefixCounter + 1]);
}

// The frames whose view takes 16-bit pixels: the element type, and the size when in use.
bool IRViewFits(const TypedImageView& view, uint64_t pixelBytes) {
  return filters::ViewTakes(view, EDataType::UInt16, pixelBytes);
}

// The frame's infrared record: where its trailer lies and the record in native order.
struct SIRFrame {
  qx7::STrailerSpot spot;
  SBasicData record;
};

// Finds the trailer, then extracts the record from it. For raw pixels the position follows from
// width and height; a compressed frame has no fixed pixel size, so its search goes without them.
// On false, out must not be used.
bool ReadIRFrame(filters::Bytes frame, Group group, uint16_t width, uint16_t height, SIRFrame& out) {
  if (frame.data() == nullptr) return false;
  const bool found = group == Group::IR
                         ? qx7::FindPixelsTrailer(frame.data(), frame.size(), width, height, out.spot)
                         : qx7::FindCompressedTrailer(frame.data(), frame.size(), out.spot);
  return found && qx7::ExtractRecord(frame.data(), frame.size(), out.spot.trailer, out.record);
}

// The IR frame's trailer right behind its pixels, read in place (no prefix there).
bool RecordBehindPixels(filters::Bytes frame, uint16_t width, uint16_t height, SBasicData& record,
                        const uint8_t*& prefix) {
  qx7::STrailerSpot spot;
  if (frame.data() == nullptr || !qx7::FindPixelsTrailer(frame.data(), frame.size(), width, height, spot))
    return false;
  prefix = spot.hasPrefix ? frame.data() + spot.prefix : nullptr;
  // With a prefix the result is true but the record is left unfilled, so callers must test prefix
  // before they read the record.
  return spot.hasPrefix || qx7::RecordAsStored(frame.data(), frame.size(), spot.trailer, record);
}

}  // namespace

CQX7Filter::CQX7Filter() = default;
CQX7Filter::~CQX7Filter() = default;

bool CQX7Filter::Register() {
  filterFactory()->Register<CQX7Filter>(
      "QX7", SFilterFactoryExtraStuff({kPixelTypeQX7IRF7M0, kPixelTypeQX7IRFNM0, kPixelTypeQX7IRGigE,
                                       kPixelTypeQX7IRGigEFlipped, kPixelTypeQX7UYVY, kPixelTypeQX7YUY2,
                                       kPixelTypeQX7BGR, kPixelTypeW5DMJLS, kPixelTypeW5DMJLSNoTime, kPixelTypeMJPG}));
  struct SType {
    SGuid id;
    const char* name;
    uint8_t width;
    EDataType type;
    SGuid base;
  };
  // Base formats first, then the stream types on them. BGR keeps width 2 although it
  // reads three bytes a pixel: stored files carry that width.
  const SType types[] = {
      {kPixelTypeF7M0, "F7M0", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16},
      {kPixelTypeF7M2, "F7M2", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16},
      {kPixelTypeF7M3, "F7M3", 2, EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeBaseUYVY, "UYVY", 2, EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeBaseYUY2, "YUY2", 2, EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeY800, "Y800", 2, EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeBGR8, "BGR8", 3, EDataType::RGB24, kPixelTypeRoot},
      {kPixelTypeQX7IRF7M0, "QX7 IR (F7M0)", 2, EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypeQX7IRFNM0, "QX7 IR (FNM0)", 2, EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypeQX7IRGigE, "QX7 IR (GigE)", 2, EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypeQX7IRGigEFlipped, "QX7 IR (GigE, Flipped)", 2, EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypeQX7UYVY, "QX7 YUV (UYVY)", 2, EDataType::RGB24, kPixelTypeBaseUYVY},
      {kPixelTypeQX7YUY2, "QX7 YUV (YUY2)", 2, EDataType::RGB24, kPixelTypeBaseYUY2},
      {kPixelTypeQX7BGR, "QX7 BGR (24-bit)", 2, EDataType::RGB24, kPixelTypeBGR8},
      {kPixelTypeW5DMJLS, "W5D IR (MJLS)", 2, EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypeW5DMJLSNoTime, "W5D IR (MJLS, No Time)", 2, EDataType::UInt16, kPixelTypeF7M0},
      {kPixelTypeMJPG, "W5D Screen (MJPG)", 3, EDataType::RGB24, kPixelTypeRoot},
  };
  // Runs through the table in order, so each base format is offered to the registry before the
  // types that refer to it.
  for (const SType& t : types) RegisterPixelType(t.id, t.name, t.width, t.type, t.base);
  return true;
}

bool RegisterQX7Filter() { return CQX7Filter::Register(); }

const char* CQX7Filter::GetName() { return "QX7"; }

// Compressed frames answer false because their pixels have to be decoded and cannot be shown in
// place.
bool CQX7Filter::HasPixels(SGuid pixelType) { return GroupOf(pixelType) == Group::IR; }

bool CQX7Filter::GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                           TypedImageView& view) {
  if (GroupOf(pixelType) != Group::IR) return false;
  uint64_t bytes = 0;
  // Asks for the pixel bytes alone, not for a trailer. The view points into the caller's frame and
  // shows the pixels as stored, without the byte swap or the reversal ParseFrame applies.
  if (!filters::FrameBytes(width, height, 2, bytes) || !filters::Holds(frame, bytes)) return false;
  view = TypedImageView(const_cast<uint8_t*>(frame.data()), EDataType::UInt16, width, height);
  return true;
}

bool CQX7Filter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                            uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  preset = 0;
  const auto info = objects.GetFrameInfoForStream(stream, 0, true);
  const Group group = GroupOf(pixelType);
  if (info == nullptr || group == Group::None) return false;
  const uint64_t pixels = filters::FramePixels(width, height);
  const bool inUse = filters::InUse(view);
  // Keeps the counter within 0 to 65535. It is called once a frame is accepted, before its pixels
  // are written.
  const auto advance = [this] { frameCounter = (frameCounter + 1) % kCounterWrap; };

  if (group == Group::IR || group == Group::Compressed) {
    SIRFrame f;
    // Both checks come before the remaining objects are looked up, so a refused infrared frame
    // creates no parameters, calibration or camera info for the stream.
    if (!IRViewFits(view, 2 * pixels) || !ReadIRFrame(frame, group, width, height, f)) return false;
    const auto params = objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(stream, -1, true);
    const auto calibration = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(stream, 0, true);
    const auto camera = objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(stream, -1, true);
    if (params == nullptr || calibration == nullptr || camera == nullptr) return false;
    SBasicData& r = f.record;
    // The override goes into the record before it is copied out, so the parameters, the
    // calibration and the stored basic data are all taken from the changed value.
    if (group == Group::Compressed && camera->overrideValue)
      r.Set<float>(kOverride, static_cast<float>(*camera->overrideValue));
    // Replaces the camera's height with that of the stream: for 512 rows the record holds 512 and
    // a last row of 511.
    r.Set<uint16_t>(kQX7Height, height);
    r.Set<uint16_t>(kQX7LastRow, static_cast<uint16_t>(height - 1));
    CopyBasicDataToObjectParameters(r, *params);
    CopyBasicDataToFactoryCal(r, *calibration);
    calibration->valid = true;
    info->preset = 0;
    info->frameFlag = r.Get<uint16_t>(kQX7FrameState) == 0;
    info->frameExtra.Clear();
    const uint8_t* prefix = f.spot.hasPrefix ? frame.data() + f.spot.prefix : nullptr;
    if (prefix) {
      // The prefix takes precedence over the record for triggers and counter. The time is then the
      // computer's, and the source is set to match.
      AddTriggers(*info, FromPrefix(prefix));
      info->frame = PrefixCounter(prefix);
      info->frameTime = CDateTime::Now();
      info->timeSource = ETimeSource::PC;
      // Has to run before the record is stored in the camera info below.
      SetTriggerFlagsFromPrefix(r, prefix);
    } else {
      // Without the valid bit no trigger entries are added, rather than five that read "F".
      if (r.Get<uint16_t>(kTriggerWord) & kTriggerWordValid) AddTriggers(*info, FromWord(r.Get<uint16_t>(kTriggerWord)));
      // Raw infrared and plain W5D MJLS use the record's time; the "No Time" variant falls back to
      // the computer's clock.
      const bool cameraTime = group == Group::IR || pixelType == kPixelTypeW5DMJLS;
      // Raw frames bring their own counter in the record, while compressed ones are numbered by
      // the filter.
      info->frame = group == Group::IR ? r.Get<uint16_t>(kQX7Counter) : frameCounter;
      info->frameTime = cameraTime ? BasicDataFrameTime(r) : CDateTime::Now();
      info->timeSource = cameraTime ? ETimeSource::Camera : ETimeSource::PC;
    }
    camera->valid = true;
    camera->basicData = r;
    camera->hasBasicData = true;
    // Cleared first so that the prefix of an earlier frame does not linger when this one has none.
    camera->framePrefix.fill(0);
    if (prefix) std::memcpy(camera->framePrefix.data(), prefix, camera->framePrefix.size());
    camera->hasFramePrefix = prefix != nullptr;
    // Raw infrared frames advance the counter too, even though their number comes from the camera;
    // it therefore counts accepted frames of all groups.
    advance();
    if (!inUse) return true;
    if (group == Group::Compressed) {
      // The stream must describe this frame: one 16-bit-or-narrower component of its size.
      uint64_t at = 0, n = 0;
      SJpegLsFrame found;
      // The stream's own header must match the caller's size before decoding, because the output
      // space was checked as 2 bytes for each of width x height pixels. A mismatch returns false
      // with the metadata already filed.
      if (!qx7::CompressedData(frame.data(), frame.size(), at, n) ||
          !JpegLsReadFrame(frame.data() + at, n, found) || found.width != width || found.height != height ||
          found.components != 1 || found.bitsPerSample < 2 || found.bitsPerSample > 16)
        return false;
      return JpegLsDecode(view.data, 2 * pixels, frame.data() + at, n, found);
    }
    const bool swap = qx7::PixelByteOrder(frame.data(), f.spot.trailer) == 1;
    // The flipped type is written in reverse pixel order, which turns the image by 180 degrees: in
    // a 640 x 512 frame pixel 0 lands at index 327679.
    const bool turn = pixelType == kPixelTypeQX7IRGigEFlipped;
    const uint8_t* src = frame.data();
    uint8_t* dst = static_cast<uint8_t*>(view.data);
    // With neither change needed the pixels can be copied in one block; otherwise the loop below
    // handles them one at a time.
    if (!swap && !turn) {
      std::memcpy(dst, src, 2 * pixels);
      return true;
    }
    for (uint64_t i = 0; i < pixels; ++i) {
      uint16_t v = num::load<uint16_t>(src + 2 * i);
      // Exchanges the two bytes, so 0x1234 becomes 0x3412.
      if (swap) v = static_cast<uint16_t>(v << 8 | v >> 8);
      num::store(dst + 2 * (turn ? pixels - 1 - i : i), v);
    }
    return true;
  }

  // Video: what the frame must hold for the conversion, and the view's RGB bytes.
  if (!filters::ViewIsOneOf(view, EDataType::RGB24, EDataType::None)) return false;
  if (inUse) {
    // The bytes the conversion will read: three a pixel for BGR, two for UYVY and YUY2. A JPEG's
    // length does not follow from the image size, so nothing is demanded here and the decoder gets
    // the frame's real size.
    const uint64_t reads = group == Group::BGR ? 3 * pixels : group == Group::MJPG ? 0 : 2 * pixels;
    if (!filters::ViewHolds(view, EDataType::RGB24, 3 * pixels) || !filters::Holds(frame, reads) ||
        !filters::FitsInt(pixels))
      return false;
  }
  // Passing false looks the objects up without creating them: infrared data left by an earlier
  // frame is marked invalid, and a stream with video alone gains no empty objects.
  if (const auto c = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(stream, 0, false)) c->valid = false;
  if (const auto c = objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(stream, -1, false)) c->valid = false;
  info->frameFlag = true;
  info->preset = 0;
  // Takes the current number before advance moves on, so the first frame of a new count is 0.
  info->frame = frameCounter;
  info->frameTime = CDateTime::Now();
  info->frameExtra.Clear();
  info->timeSource = ETimeSource::PC;
  advance();
  if (!inUse) return true;
  uint8_t* dst = static_cast<uint8_t*>(view.data);
  const uint8_t* src = frame.data();
  switch (group) {
    case Group::UYVY:
      ConvertUYVYToRGB(dst, src, static_cast<int>(pixels), false);
      return true;
    case Group::YUY2:
      ConvertYUY2ToRGB(dst, src, static_cast<int>(pixels), false);
      return true;
    case Group::BGR: {
      const uint64_t row = 3 * uint64_t{width};
      for (uint64_t r = 0; r < height; ++r) {
        // The rows are stored bottom-up and without padding, so output row 0 of a 480-row image
        // comes from input row 479. The inner loop exchanges the first and third bytes to turn BGR
        // into RGB.
        const uint8_t* in = src + row * (height - 1 - r);
        uint8_t* out = dst + row * r;
        for (uint64_t x = 0; x < width; ++x) {
          out[3 * x] = in[3 * x + 2];
          out[3 * x + 1] = in[3 * x + 1];
          out[3 * x + 2] = in[3 * x];
        }
      }
      return true;
    }
    // Just MJPG reaches this case: None was refused at the top and both infrared groups have
    // returned.
    default: {
      uint64_t viewBytes = 0;
      return filters::ViewBytes(view, viewBytes) && JpegDecode(dst, viewBytes, src, frame.size());
    }
  }
}

bool CQX7Filter::ParsePreset(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset) {
  preset = 0;
  return true;
}

bool CQX7Filter::ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                           CDateTime& time) {
  const Group group = GroupOf(pixelType);
  // These two types have a camera time just when there is no prefix, so a frame with one is
  // refused. The GigE types are not listed and fall through to the current time.
  if (pixelType == kPixelTypeQX7IRF7M0 || pixelType == kPixelTypeQX7IRFNM0) {
    SBasicData record;
    const uint8_t* prefix = nullptr;
    if (!RecordBehindPixels(frame, width, height, record, prefix) || prefix) return false;
    time = BasicDataFrameTime(record);
    return true;
  }
  if (group == Group::Compressed) {
    SIRFrame f;
    // The trailer must be found even for the "No Time" type, which then ignores the record's time.
    if (!ReadIRFrame(frame, group, width, height, f)) return false;
    time = pixelType == kPixelTypeW5DMJLS ? BasicDataFrameTime(f.record) : CDateTime::Now();
    return true;
  }
  time = CDateTime::Now();
  return true;
}

bool CQX7Filter::ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                   uint64_t& counter) {
  // Compressed and video frames are numbered by the filter, so this is the number the next such
  // frame will get.
  if (GroupOf(pixelType) != Group::IR) {
    counter = frameCounter;
    return true;
  }
  SBasicData record;
  const uint8_t* prefix = nullptr;
  if (!RecordBehindPixels(frame, width, height, record, prefix)) return false;
  // The order of this test matters: with a prefix the record was never filled.
  counter = prefix ? PrefixCounter(prefix) : record.Get<uint16_t>(kQX7Counter);
  return true;
}

bool CQX7Filter::ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint8_t& preset, uint64_t& counter, CDateTime& time) {
  preset = 0;
  const Group group = GroupOf(pixelType);
  if (group == Group::IR) {
    SBasicData record;
    const uint8_t* prefix = nullptr;
    if (!RecordBehindPixels(frame, width, height, record, prefix)) return false;
    counter = prefix ? PrefixCounter(prefix) : record.Get<uint16_t>(kQX7Counter);
    time = prefix ? CDateTime::Now() : BasicDataFrameTime(record);
    return true;
  }
  if (group == Group::Compressed) {
    // ParseTime also proves that the trailer is there; on failure the counter is left unwritten.
    if (!ParseTime(frame, pixelType, width, height, time)) return false;
    counter = frameCounter;
    return true;
  }
  counter = frameCounter;
  time = CDateTime::Now();
  return true;
}

bool CQX7Filter::StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                            uint16_t frameCount, uint16_t frameIndex, Span<uint8_t> destination) {
  if (frameCount <= 1) return IFilter::StoreFrame(chunk, pixelType, width, height, frameCount, frameIndex, destination);
  const uint64_t f = 2 * filters::FramePixels(width, height);
  const uint64_t blocks = f * frameCount;  // at most 2^47
  // A block beyond the chunk's count would be cut out of its trailer.
  if (chunk.data() == nullptr || chunk.size() < blocks || frameIndex >= frameCount) return false;
  // The rest of the chunk is shared by all its frames: prefix, if present, and trailer. It is
  // copied right behind the chosen block, which gives the destination the layout of a single
  // frame.
  const uint64_t trailer = chunk.size() - blocks;
  if (destination.data() == nullptr || destination.size() < f + trailer) return false;
  std::memcpy(destination.data(), chunk.data() + f * frameIndex, f);
  // A chunk may end with its last block; there is then nothing more to copy.
  if (trailer > 0) std::memcpy(destination.data() + f, chunk.data() + blocks, trailer);
  // For other types the plain copy is the whole job. The three named here go on to have their
  // trailer's signature checked.
  if (pixelType != kPixelTypeQX7IRF7M0 && pixelType != kPixelTypeQX7IRGigE && pixelType != kPixelTypeQX7IRGigEFlipped)
    return true;
  uint8_t* copied = destination.data() + f;
  const uint8_t magic[4] = {'Q', 'R', 'X', 0};
  // The signature opens the trailer, so finding it kPrefixSize bytes in means that a prefix stands
  // before it.
  if (trailer >= qx7::kPrefixSize + 4 && std::memcmp(copied + qx7::kPrefixSize, magic, 4) == 0) {
    if (frameCount == 2 || frameCount == 4) {
      // Gives each frame of the chunk its own number: counter 100 with four frames yields 400 to
      // 403. The result is cut to 16 bits, so 20000 x 4 + 0 = 80000 becomes 14464, and it is
      // written back big-endian.
      const auto c = static_cast<uint16_t>(PrefixCounter(copied) * frameCount + frameIndex);
      copied[kPrefixCounter] = static_cast<uint8_t>(c >> 8);
      copied[kPrefixCounter + 1] = static_cast<uint8_t>(c);
    }
    return true;
  }
  // Without a prefix the trailer itself must begin with the signature. A false result comes after
  // the copying, so the destination has been written by then.
  return trailer >= 4 && std::memcmp(copied, magic, 4) == 0;
}

bool CQX7Filter::CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint16_t, uint8_t trigger, bool& triggered, uint16_t& frameIndex) {
  // The outputs are reset first, so an early return reports no trigger at frame 0. The return
  // value tells whether the question could be answered, triggered holds the answer.
  frameIndex = 0;
  triggered = false;
  const Group group = GroupOf(pixelType);
  SIRFrame f;
  if (group == Group::IR) {
    if (chunk.data() == nullptr ||
        !qx7::FindPixelsTrailer(chunk.data(), chunk.size(), width, height, f.spot))
      return true;  // neither a prefix nor a trailer: nothing triggered
    if (f.spot.hasPrefix) {
      // A trigger number past the end of the table leaves triggered false instead of failing.
      if (trigger < kTriggers) triggered = FromPrefix(chunk.data() + f.spot.prefix).on[trigger];
      return true;
    }
    // Raw frames without a prefix, like compressed ones, fall back to the record's trigger word,
    // read after the branches.
    if (!qx7::ExtractRecord(chunk.data(), chunk.size(), f.spot.trailer, f.record)) return false;
  } else if (group == Group::Compressed) {
    if (!ReadIRFrame(chunk, group, width, height, f)) return false;
  } else {
    return false;
  }
  const uint16_t word = f.record.Get<uint16_t>(kTriggerWord);
  // The word counts just when its valid bit is set: 0x8040 reports DigitalIn1, while 0x0040
  // reports nothing.
  if ((word & kTriggerWordValid) && trigger < kTriggers) triggered = FromWord(word).on[trigger];
  return true;
}

bool CQX7Filter::HasTime(SGuid t) {
  // The same three types for which ParseTime reads a camera time; the rest get the computer's
  // clock there.
  return t == kPixelTypeQX7IRF7M0 || t == kPixelTypeQX7IRFNM0 || t == kPixelTypeW5DMJLS;
}

bool CQX7Filter::HasFrameCounter(SGuid pixelType) { return GroupOf(pixelType) == Group::IR; }

// Both the camera's 16-bit counters and the filter's own wrap after this value.
uint64_t CQX7Filter::FrameCounterMaxValue(SGuid) { return 65535; }

bool CQX7Filter::GetTriggerFields(SGuid pixelType, std::vector<std::string>& fields) {
  fields.clear();
  const Group group = GroupOf(pixelType);
  // The list follows the table's order, so a name's position is the trigger number CheckForTrigger
  // expects. Video types get an empty list, and the result is still true.
  if (group == Group::IR || group == Group::Compressed) fields.assign(std::begin(kTriggerNames), std::end(kTriggerNames));
  return true;
}

bool CQX7Filter::HasVariableFrameSize(SGuid pixelType) { return IsCompressed(pixelType); }

bool CQX7Filter::IsCompressed(SGuid pixelType) {
  const Group group = GroupOf(pixelType);
  // JPEG frames count as compressed here although ParseFrame treats them as video;
  // HasVariableFrameSize rests on this answer.
  return group == Group::Compressed || group == Group::MJPG;
}

}  // namespace tqa::reduce
