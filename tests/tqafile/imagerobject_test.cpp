// The imager-file object: attaching, the frame buffers and their allocation, correction,
// presets, superframes and abated frames, object parameters and the workspace settings,
// over a recording in memory and over real FITS files and folders.

#include "tqafile/imagerfileobject.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "linearconverter.h"
#include "logcapture.h"
#include "mockrecording.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"
#include "tqa_typedbuffer.h"
#include "tqafile/fitsfile.h"
#include "tqafile_imagerfile.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/correction.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/palette.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"
#include "tqareduce/workspace.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::ITypedBuffer;
using tqa::Span;
using tqa::TypedImageView;
using tqa::file::CImagerFile;
using tqatest::CMockRecording;
namespace red = tqa::reduce;

namespace {

std::shared_ptr<CMockRecording> Mock() { return std::make_shared<CMockRecording>(); }

// Gains 1 and offsets 5 for preset p of a w x h frame.
void AddCorrection(CMockRecording& m, uint8_t preset, uint32_t w, uint32_t h) {
  auto c = m.extra.GetCorrection(preset, true);
  c->Create(w, h, preset, red::CCorrectionReduceObject::kGains | red::CCorrectionReduceObject::kOffsets);
  for (uint64_t i = 0; i < c->numPixels(); ++i) {
    c->gains[i] = 1.0f;
    c->offsets[i] = 5;
  }
  c->valid = true;
}

std::vector<double> Values(const std::shared_ptr<ITypedBuffer>& b) {
  std::vector<double> v;
  for (uint32_t i = 0; i < b->size(); ++i) v.push_back(b->getAt(i));
  return v;
}

bool AllZero(const std::shared_ptr<ITypedBuffer>& b) {
  return std::all_of(b->uint8(), b->uint8() + b->size(), [](uint8_t x) { return x == 0; });
}

}  // namespace

TEST(ImagerFileAttach, EveryFailureLeavesNothingOpen) {
  struct Case {
    const char* what;
    void (*script)(CMockRecording&);
    // The reason the one log line gives.
    const char* reason;
  };
  const Case cases[] = {
      {"records unreadable", [](CMockRecording& m) { m.failRecords = true; }, "its records cannot be read"},
      {"no source info", [](CMockRecording& m) { m.withSource = false; }, "it describes no source"},
      {"no preset listed", [](CMockRecording& m) { m.available.clear(); }, "it has no available preset"},
      {"presets not listable", [](CMockRecording& m) { m.availableResult = false; }, "its presets cannot be read"},
      {"width 0", [](CMockRecording& m) { m.w = 0; }, "frames of 0 x"},
      {"height 0", [](CMockRecording& m) { m.h = 0; }, "x 0 pixels"},
      {"width above 16 bits", [](CMockRecording& m) { m.w = 70000; }, "frames of 70000 x"},
      {"height above 16 bits", [](CMockRecording& m) { m.h = 65536; }, "x 65536 pixels"},
      {"beyond the decode-size limit",
       [](CMockRecording& m) {
         m.w = m.h = 65535;
         m.type = EDataType::Flt64;
       },
       "frames of 65535 x 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImagerFile f;
    auto m = Mock();
    c.script(*m);
    f.palette().setTitle("changed");
    tqatest::LogCapture log;
    EXPECT_FALSE(f.Attach(m));
    // The registry opened the recording, so the object's own refusal names it and says why.
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("\"mock\" opens as Mock"), std::string::npos) << lines;
    EXPECT_NE(lines.find(c.reason), std::string::npos) << lines;
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.file(), nullptr);
    EXPECT_EQ(f.reduceObjects().GetSize(), 0u);
    EXPECT_EQ(f.palette().title(), "Grayscale");
    EXPECT_FALSE(f.GetFrame(0, false));
  }
  CImagerFile f;
  EXPECT_FALSE(f.Attach(nullptr));
  EXPECT_FALSE(f.isOpen());
  // No file: the read-through values.
  EXPECT_EQ(f.width(), 0);
  EXPECT_EQ(f.numPixels(), 0u);
  EXPECT_EQ(f.dataType(), EDataType::None);
  EXPECT_EQ(f.baseUnit(), EUnit::None);
  EXPECT_EQ(f.baseTempType(), ETempType::Celsius);
  EXPECT_EQ(f.GetPreset(0), -1);
  EXPECT_EQ(f.initialPreset(), -1);
  EXPECT_FALSE(f.UpdateFrame(false));
  uint8_t preset = 0;
  EXPECT_FALSE(f.GetReduceObjectsForFrame(0, preset));
}

TEST(ImagerFileAttach, StateAfterAttachAndClose) {
  CImagerFile f;
  auto m = Mock();
  m->available = {1, 3};
  m->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  m->adBits = 12;
  ASSERT_TRUE(f.Attach(m));
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(f.file(), m);
  EXPECT_EQ(f.width(), 4);
  EXPECT_EQ(f.height(), 3);
  EXPECT_EQ(f.numPixels(), 12u);
  EXPECT_EQ(f.numPresets(), 2);
  EXPECT_EQ(f.unit(), EUnit::Counts);
  EXPECT_EQ(f.tempType(), ETempType::Celsius);
  EXPECT_FALSE(f.hasFrame());
  EXPECT_EQ(f.rois().imageWidth, 4u);
  auto cfg = f.reduceObjects().GetObjectOfType<red::CCorrectionCfgReduceObject>(-1, false);
  ASSERT_NE(cfg, nullptr);
  EXPECT_TRUE(cfg->applyGainOffset && cfg->applyBadPixels && cfg->clampOutput);
  EXPECT_EQ(cfg->clampMin, 0.0);
  EXPECT_EQ(cfg->clampMax, 4095.0);
  // Presets: span shorter and longer than the eight slots.
  bool three[3] = {true, false, true};
  ASSERT_TRUE(f.GetAvailablePresets(Span<bool>(three, 3)));
  EXPECT_FALSE(three[0]);
  EXPECT_TRUE(three[1]);
  EXPECT_FALSE(three[2]);
  bool ten[10];
  std::fill_n(ten, 10, true);
  ASSERT_TRUE(f.GetAvailablePresets(Span<bool>(ten, 10)));
  EXPECT_EQ(std::vector<bool>(ten, ten + 10),
            (std::vector<bool>{false, true, false, true, false, false, false, false, false, false}));
  EXPECT_EQ(f.subframe(8), nullptr);
  EXPECT_FALSE(f.subframeValid(8));

  // A source of another pixel type has no clamp, its limits untouched.
  auto other = Mock();
  other->pixelType = tqa::kPixelTypeRGB24;
  ASSERT_TRUE(f.Attach(other));
  cfg = f.reduceObjects().GetObjectOfType<red::CCorrectionCfgReduceObject>(-1, false);
  EXPECT_FALSE(cfg->clampOutput);
  EXPECT_EQ(cfg->clampMax, 16383.0);

  ASSERT_TRUE(f.GetFrame(0, false));
  const auto status = f.status();
  f.Close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.original(), nullptr);
  EXPECT_EQ(f.final(), nullptr);
  EXPECT_EQ(f.status(), status);  // kept
  EXPECT_EQ(f.frameNumber(), CImagerFile::kNoFrame);
  EXPECT_EQ(f.numSupportedUnits(), 0u);
  EXPECT_EQ(f.supportedUnit(0), EUnit::None);
}

// Buffer identities along the three recomputation paths, with and without correction
// and conversion.
TEST(ImagerFileFrames, BufferIdentities) {
  ASSERT_TRUE(tqatest::CLinearConverter::Register());
  struct Case {
    const char* what;
    bool correction;
    bool convert;
  };
  const Case cases[] = {{"plain", false, false}, {"corrected", true, false}, {"converted", false, true},
                        {"corrected and converted", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImagerFile f;
    auto m = Mock();
    if (c.correction) AddCorrection(*m, 0, m->w, m->h);
    ASSERT_TRUE(f.Attach(m));
    EXPECT_EQ(f.hasNUC(), c.correction);
    EXPECT_FALSE(f.hasBP());
    if (c.convert) {
      ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    }
    ASSERT_TRUE(f.GetFrame(2, false));
    EXPECT_EQ(f.frameNumber(), 2u);
    EXPECT_EQ(f.preset(), 0);
    EXPECT_TRUE(f.subframeValid(0));
    EXPECT_FALSE(f.isSuperframe());
    ASSERT_NE(f.original(), nullptr);
    EXPECT_EQ(f.original()->type(), EDataType::UInt16);
    EXPECT_EQ(Values(f.original())[5], 205.0);
    EXPECT_EQ(f.adjusted() == f.original(), !c.correction);
    if (c.correction) {
      EXPECT_EQ(Values(f.adjusted())[5], 210.0);
    }
    EXPECT_EQ(f.final() == f.adjusted(), !c.convert);
    if (c.convert) {
      EXPECT_EQ(f.final()->type(), EDataType::Flt32);
      EXPECT_FLOAT_EQ(f.final()->flt32()[5], 0.01f * (c.correction ? 210.0f : 205.0f) + 10.0f);
    }
    EXPECT_TRUE(AllZero(f.status()));
    const auto original = f.original(), final = f.final();
    // The next frame reuses every buffer.
    ASSERT_TRUE(f.GetFrame(3, false));
    EXPECT_EQ(f.original(), original);
    EXPECT_EQ(f.final(), final);
    EXPECT_EQ(Values(f.original())[0], 300.0);
    // Correction switched off: the adjusted frame is the original one again.
    EXPECT_TRUE(f.EnableNUC(false, false));
    ASSERT_TRUE(f.UpdateFrame(false));
    EXPECT_EQ(f.adjusted(), f.original());
    // Back to the base unit: final is the adjusted frame.
    ASSERT_TRUE(f.SetUnit(EUnit::Counts, ETempType::Celsius));
    ASSERT_TRUE(f.UpdateFrame(false));
    EXPECT_EQ(f.final(), f.adjusted());
    EXPECT_TRUE(AllZero(f.status()));
  }
}

TEST(ImagerFileFrames, RefusedFramesAndTables) {
  ASSERT_TRUE(tqatest::CLinearConverter::Register());
  // A preset beyond the eight slots, a stream that fails, a frame past the end.
  {
    CImagerFile f;
    auto m = Mock();
    m->framePresets = {0, 9};
    ASSERT_TRUE(f.Attach(m));
    EXPECT_TRUE(f.GetFrame(0, false));
    EXPECT_FALSE(f.GetFrame(1, false));
    EXPECT_EQ(f.frameNumber(), 0u);
    EXPECT_FALSE(f.GetFrame(5, false));
    m->failFrames = true;
    EXPECT_FALSE(f.GetFrame(2, false));
    EXPECT_EQ(f.frameNumber(), 0u);
  }
  // Correction tables made for another size are not applied.
  {
    CImagerFile f;
    auto m = Mock();
    AddCorrection(*m, 0, 6, 2);
    ASSERT_TRUE(f.Attach(m));
    ASSERT_TRUE(f.GetFrame(1, false));
    EXPECT_EQ(f.adjusted(), f.original());
  }
  // An abated map byte beyond the slots fails the load, converted or not.
  for (bool convert : {false, true}) {
    CImagerFile f;
    auto m = Mock();
    m->abated = true;
    m->mapByte = [](uint32_t i) { return uint8_t(i == 7 ? 8 : 1); };
    ASSERT_TRUE(f.Attach(m));
    if (convert) {
      ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    }
    EXPECT_FALSE(f.GetFrame(0, false));
    EXPECT_FALSE(f.hasFrame());
  }
}

namespace {

std::vector<std::pair<EDataType, uint32_t>> g_requests;
uint32_t g_shortBy = 0;
bool g_nullHolder = false;
bool g_emptyPointer = false;

std::shared_ptr<ITypedBuffer>* HostAlloc(EDataType type, uint32_t count) {
  g_requests.push_back({type, count});
  if (g_nullHolder) return nullptr;
  if (g_emptyPointer) return new std::shared_ptr<ITypedBuffer>();
  return new std::shared_ptr<ITypedBuffer>(tqa::AllocTypedBuffer(type, count - g_shortBy));
}

std::shared_ptr<ITypedBuffer> WrongType(EDataType, uint32_t count) { return tqa::AllocTypedBuffer(EDataType::Int16, count); }

// The host keeps the bytes of the byte buffers it hands out.
uint8_t* g_hostBytes = nullptr;
std::shared_ptr<ITypedBuffer>* HostAllocKeeping(EDataType type, uint32_t count) {
  auto buffer = tqa::AllocTypedBuffer(type, count);
  if (type == EDataType::UInt8) g_hostBytes = buffer->uint8();
  return new std::shared_ptr<ITypedBuffer>(buffer);
}

}  // namespace

// An unconverted frame's status reads zeros, also where a host wrote into the buffer after
// the last frame: one it was handed and let go, one it holds, one its allocator gave.
TEST(ImagerFileFrames, StatusOfAnUnconvertedFrameIsZero) {
  enum How { kLetGo, kHeld, kAllocator };
  for (How how : {kLetGo, kHeld, kAllocator}) {
    SCOPED_TRACE(how);
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Mock()));
    if (how == kAllocator) f.setAllocatorC(&HostAllocKeeping);
    std::shared_ptr<ITypedBuffer> held = f.status();
    ASSERT_TRUE(f.GetFrame(0, false));
    if (how != kAllocator) held = f.status();
    ASSERT_TRUE(f.GetFrame(1, false));
    // Nothing asks for the buffer from here on: asking would tell the object it is shared.
    uint8_t* bytes = how == kAllocator ? g_hostBytes : held->uint8();
    const auto zero = [&] { return std::all_of(bytes, bytes + f.numPixels(), [](uint8_t b) { return b == 0; }); };
    ASSERT_TRUE(zero());
    std::memset(bytes, 0x5A, f.numPixels());
    if (how == kLetGo) held.reset();
    ASSERT_TRUE(f.GetFrame(2, false));
    EXPECT_TRUE(zero());
  }
}

TEST(ImagerFileFrames, HostAllocators) {
  CImagerFile f;
  auto m = Mock();
  ASSERT_TRUE(f.Attach(m));
  g_requests.clear();
  f.setAllocatorC(&HostAlloc);
  ASSERT_TRUE(f.GetFrame(0, false));
  EXPECT_EQ(g_requests, (std::vector<std::pair<EDataType, uint32_t>>{{EDataType::UInt16, 12}, {EDataType::UInt8, 12}}));
  // The holders' references are the object's own now: nothing else holds them.
  EXPECT_EQ(f.original().use_count(), 4);  // original, adjusted, final and this copy
  EXPECT_EQ(f.status().use_count(), 2);
  ASSERT_TRUE(f.GetFrame(1, false));
  EXPECT_EQ(g_requests.size(), 2u);  // reused

  struct Case {
    const char* what;
    uint32_t shortBy;
    bool nullHolder;
    bool emptyPointer;
  };
  for (const Case& c : {Case{"short", 1, false, false}, Case{"no holder", 0, true, false}, Case{"empty", 0, false, true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(f.Attach(m));  // the frame buffers go, the status buffer stays
    g_shortBy = c.shortBy;
    g_nullHolder = c.nullHolder;
    g_emptyPointer = c.emptyPointer;
    EXPECT_FALSE(f.GetFrame(0, false));
    EXPECT_EQ(f.original(), nullptr);  // never one the load could not fill
    g_shortBy = 0;
    g_nullHolder = g_emptyPointer = false;
    EXPECT_TRUE(f.GetFrame(0, false));
    EXPECT_EQ(f.original()->size(), 12u);
  }
  f.setAllocator(&WrongType);
  ASSERT_TRUE(f.Attach(m));
  EXPECT_FALSE(f.GetFrame(0, false));
  f.setAllocator(nullptr);
  EXPECT_TRUE(f.GetFrame(0, false));
  // A host holding a replaced buffer keeps it as it was.
  const auto held = f.original();
  const std::vector<double> before = Values(held);
  auto bigger = Mock();
  bigger->w = 5;
  ASSERT_TRUE(f.Attach(bigger));
  ASSERT_TRUE(f.GetFrame(4, false));
  EXPECT_NE(f.original(), held);
  EXPECT_EQ(Values(held), before);
  EXPECT_EQ(f.status()->size(), 15u);
}

TEST(ImagerFileFrames, SuperframesAndAbatedFrames) {
  ASSERT_TRUE(tqatest::CLinearConverter::Register());
  {
    CImagerFile f;
    auto m = Mock();
    m->available = {2, 5};
    m->superframing = true;
    m->superframePresets = {2, 5};
    ASSERT_TRUE(f.Attach(m));
    ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    ASSERT_TRUE(f.GetSuperframe(1, false));
    EXPECT_TRUE(f.isSuperframe());
    EXPECT_EQ(f.preset(), 2);
    for (uint8_t p = 0; p < 8; ++p) EXPECT_EQ(f.subframeValid(p), p == 2 || p == 5) << int(p);
    ASSERT_NE(f.subframe(5), nullptr);
    EXPECT_EQ(Values(f.subframe(5))[3], 153.0);
    ASSERT_NE(f.subframeMap(), nullptr);
    for (uint32_t i = 0; i < 12; ++i) {
      const uint8_t p = f.subframeMap()->uint8()[i];
      ASSERT_TRUE(p == 2 || p == 5) << i;
      EXPECT_EQ(f.original()->getAt(i), 100.0 + 10.0 * p + i);
      EXPECT_FLOAT_EQ(f.final()->flt32()[i], 0.01f * float(100 + 10 * p + i) + 10.0f + p);
    }
    EXPECT_EQ(f.adjusted(), f.original());
    ASSERT_TRUE(f.UpdateFrame(false));  // merged again from the kept subframes
    EXPECT_EQ(f.original()->getAt(0), 100.0 + 10.0 * f.subframeMap()->uint8()[0]);
    m->superframePresets.clear();
    EXPECT_FALSE(f.GetSuperframe(2, false));
  }
  {
    CImagerFile f;
    auto m = Mock();
    m->abated = true;
    m->abatedPresets = {1, 3};
    m->available = {1, 3};
    ASSERT_TRUE(f.Attach(m));
    ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    ASSERT_TRUE(f.GetFrame(2, false));
    EXPECT_TRUE(f.isSuperframe());
    EXPECT_EQ(f.preset(), 0);
    EXPECT_TRUE(f.subframeValid(1) && f.subframeValid(3) && !f.subframeValid(0));
    bool abated[8] = {};
    ASSERT_TRUE(f.GetAbatedPresets(Span<bool>(abated, 8)));
    EXPECT_TRUE(abated[3]);
    for (uint32_t i = 0; i < 12; ++i) {
      const uint8_t p = i % 2 == 0 ? 1 : 3;
      EXPECT_EQ(f.subframeMap()->uint8()[i], p);
      EXPECT_FLOAT_EQ(f.final()->flt32()[i], 0.01f * float(200 + 10 * p + i) + 10.0f + p) << i;
    }
    EXPECT_EQ(f.adjusted(), f.original());
    ASSERT_TRUE(f.SetUnit(EUnit::Counts, ETempType::Celsius));
    ASSERT_TRUE(f.UpdateFrame(false));
    EXPECT_EQ(f.final(), f.original());
  }
}

TEST(ImagerFileFrames, CallerViewsTouchNoBuffer) {
  CImagerFile f;
  auto m = Mock();
  ASSERT_TRUE(f.Attach(m));
  std::vector<uint16_t> pixels(12);
  uint8_t preset = 9;
  ASSERT_TRUE(f.GetFrame(3, TypedImageView(pixels.data(), EDataType::UInt16, 4, 3), preset));
  EXPECT_EQ(preset, 0);
  EXPECT_EQ(pixels[2], 302);
  EXPECT_FALSE(f.hasFrame());
  EXPECT_EQ(f.original(), nullptr);
}

namespace {

// Float buffers whose bytes no one may touch until they are freed: under AddressSanitizer
// any read or write of them stops the test. A conversion that refuses writes none, so a
// load that went on to measure or show them would be caught here.
std::shared_ptr<ITypedBuffer> Untouchable(EDataType type, uint32_t count) {
  std::shared_ptr<ITypedBuffer> buffer = tqa::AllocTypedBuffer(type, count);
  if (!buffer || type != EDataType::Flt32) return buffer;
  const size_t bytes = size_t{count} * sizeof(float);
  ASAN_POISON_MEMORY_REGION(buffer->data(), bytes);
  ITypedBuffer* raw = buffer.get();
  return std::shared_ptr<ITypedBuffer>(raw, [owner = std::move(buffer), bytes](ITypedBuffer* b) mutable {
    ASAN_UNPOISON_MEMORY_REGION(b->data(), bytes);
    owner.reset();
  });
}

// The test converter refuses as asked while this lives.
struct SRefusing {
  SRefusing(bool frames, bool indices, bool values) { Set(frames, indices, values); }
  ~SRefusing() { Set(false, false, false); }
  static void Set(bool frames, bool indices, bool values) {
    tqatest::CLinearConverter::refuseFrames = frames;
    tqatest::CLinearConverter::refuseIndices = indices;
    tqatest::CLinearConverter::refuseValues = values;
  }
};

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// A conversion that fails fails the read, one line naming the unit and its converter, for
// plain, merged and superframe loads, their update and the flat functions; the load then
// holds no frame, and no converted values, statistics or display image of it or of the
// frame before reach the host. The converted buffers are untouchable memory.
TEST(ImagerFileFrames, ARefusedConversionFailsEveryRead) {
  ASSERT_TRUE(tqatest::CLinearConverter::Register());
  struct Case {
    const char* what;
    void (*script)(CMockRecording&);
    bool superframe;
  };
  const Case cases[] = {
      {"plain", [](CMockRecording&) {}, false},
      {"abated",
       [](CMockRecording& m) {
         m.abated = true;
         m.abatedPresets = {1, 3};
         m.available = {1, 3};
       },
       false},
      {"superframe",
       [](CMockRecording& m) {
         m.available = {2, 5};
         m.superframing = true;
         m.superframePresets = {2, 5};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImagerFile f;
    auto m = Mock();
    c.script(*m);
    ASSERT_TRUE(f.Attach(m));
    f.setScaledFormat(EDataType::UInt8);
    auto rect = red::CreateRectRoi("rect", red::SRectF(0, 0, 2, 2));
    f.rois().add(rect);
    const auto load = [&] { return c.superframe ? f.GetSuperframe(1, true) : f.GetFrame(1, true); };
    // A frame in counts first: its statistics and display image must not pass for the
    // refused frame's.
    ASSERT_TRUE(load());
    ASSERT_GT(f.rois().at(0)->stats.numPixels, 0u);
    ASSERT_NE(f.scaled(), nullptr);
    f.setAllocator(&Untouchable);
    ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    SRefusing refusing(true, false, false);
    const auto expectNothingHeld = [&] {
      EXPECT_FALSE(f.hasFrame());
      EXPECT_EQ(f.final(), nullptr);
      EXPECT_EQ(f.scaled(), nullptr);
      for (const auto& roi : f.rois()) {
        EXPECT_EQ(roi->stats.numPixels, 0u) << roi->name;
        EXPECT_EQ(roi->stats.mean, 0.0) << roi->name;
      }
      EXPECT_TRUE(AllZero(f.status()));
    };
    {
      tqatest::LogCapture log;
      EXPECT_FALSE(load());
      const std::string lines = log.Take();
      EXPECT_EQ(Lines(lines), 1u) << lines;
      EXPECT_NE(lines.find(c.superframe ? "GetSuperframe(1)" : "GetFrame(1)"), std::string::npos) << lines;
      EXPECT_NE(lines.find("\"Temperature (Factory)\" in Celsius through the TestLinear"), std::string::npos) << lines;
    }
    expectNothingHeld();
    EXPECT_FALSE(f.UpdateFrame(true));  // nothing held to update
    // The display image a host renders into itself is left as it was.
    std::vector<uint8_t> view(12, 0x77);
    f.UpdateScaled(TypedImageView(view.data(), EDataType::UInt8, 4, 3));
    EXPECT_EQ(view, std::vector<uint8_t>(12, 0x77));

    // The flat functions, as a host in another language reads.
    auto* h = reinterpret_cast<tqafileImagerFile>(&f);
    EXPECT_FALSE(c.superframe ? tqafileImagerFile_GetSuperframe(h, 1) : tqafileImagerFile_GetFrame(h, 1));
    tqaTypedBufferHandle values = tqafileImagerFile_final(h);
    EXPECT_EQ(tqaTypedBuffer_size(values), 0u);
    tqaTypedBuffer_Free(values);
    tqareduceRoi image = tqareduceRoiList_at(tqafileImagerFile_rois(h), 0);
    EXPECT_EQ(tqareduceRoi_numPixels(image), 0u);
    tqareduceRoi_Free(image);

    // In counts the frame loads; back in temperature its update fails the same way.
    ASSERT_TRUE(f.SetUnit(EUnit::Counts, ETempType::Celsius));
    ASSERT_TRUE(load());
    ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    {
      tqatest::LogCapture log;
      EXPECT_FALSE(f.UpdateFrame(true));
      const std::string lines = log.Take();
      EXPECT_EQ(Lines(lines), 1u) << lines;
      EXPECT_NE(lines.find("UpdateFrame (frame 1)"), std::string::npos) << lines;
    }
    expectNothingHeld();
  }
}

// A region measured with its own emissivity whose listed pixels the conversion refuses has
// no values, with its line; the frame and its other regions are measured as ever. Single
// values that do not convert carry no display limits into the new unit.
TEST(ImagerFileFrames, RefusedRegionValuesAndLimits) {
  ASSERT_TRUE(tqatest::CLinearConverter::Register());
  CImagerFile f;
  ASSERT_TRUE(f.Attach(Mock()));
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  auto own = red::CreateRectRoi("own", red::SRectF(0, 0, 2, 2));
  own->useEmissivity = true;
  own->emissivity = 0.5;
  f.rois().add(own);
  ASSERT_TRUE(f.GetFrame(1, true));
  ASSERT_GT(own->stats.numPixels, 0u);
  {
    SRefusing refusing(false, true, false);
    tqatest::LogCapture log;
    ASSERT_TRUE(f.GetFrame(2, true));
    const std::string lines = log.Take();
    EXPECT_EQ(Lines(lines), 1u) << lines;
    EXPECT_NE(lines.find("region \"own\" has no values of its own"), std::string::npos) << lines;
    EXPECT_EQ(own->stats.numPixels, 0u);
    EXPECT_EQ(own->stats.mean, 0.0);
    EXPECT_EQ(f.rois().at(0)->stats.numPixels, 12u);
  }
  ASSERT_TRUE(f.GetFrame(2, true));
  EXPECT_GT(own->stats.numPixels, 0u);

  // Counts limits that do not convert leave the temperature's unset, not 0 to 0.
  ASSERT_TRUE(f.SetUnit(EUnit::Counts, ETempType::Celsius));
  f.scaler().SetLevelAndSpanForUnit(red::EIsothermUnit::Counts, 100, 200, true);
  SRefusing refusing(false, false, true);
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  double min = -1, max = -1;
  EXPECT_FALSE(f.scaler().GetLevelAndSpanForUnit(red::EIsothermUnit::TemperatureC, min, max)) << min << " " << max;
}

TEST(ImagerFileObjectParameters, OverrideAndDefault) {
  CImagerFile f;
  auto m = Mock();
  auto own = m->extra.GetObjectParametersForStream(0, true);
  own->source = 1;  // read from the recording
  own->emissivity = 0.5f;
  own->atmosphericTransmission = 0.7f;
  own->valid = true;
  ASSERT_TRUE(f.Attach(m));
  EXPECT_FALSE(f.objectParametersOverridden());
  EXPECT_EQ(f.objectParameters(false)->emissivity, 0.5f);
  auto host = std::make_shared<red::CObjectParametersReduceObject>();
  host->emissivity = 0.9f;
  f.setObjectParameters(host);
  EXPECT_TRUE(f.objectParametersOverridden());
  auto copy = f.objectParameters(false);
  EXPECT_NE(copy, host);
  EXPECT_EQ(copy->emissivity, 0.9f);
  EXPECT_EQ(copy->atmosphericTransmission, 0.7f);  // from the recording
  host->estAtmosphericTransmission = 0.4f;
  EXPECT_EQ(f.objectParameters(false)->atmosphericTransmission, 0.4f);
  ASSERT_TRUE(f.GetFrame(0, false));
  EXPECT_EQ(f.imageObjectParameters()->emissivity, 0.9f);
  f.DefaultObjectParameters();
  EXPECT_FALSE(f.objectParametersOverridden());
  EXPECT_EQ(f.objectParameters(false)->emissivity, 0.5f);
  ASSERT_TRUE(f.UpdateFrame(false));
  EXPECT_EQ(f.imageObjectParameters()->emissivity, 0.5f);
  // Without the recording's own record: created on request only.
  ASSERT_TRUE(f.Attach(Mock()));
  EXPECT_EQ(f.objectParameters(false), nullptr);
  EXPECT_NE(f.objectParameters(true), nullptr);
}

// ---------------------------------------------------------------- workspace

namespace {

std::string Settings(const std::string& inner) { return "<workspaceFileSettings>" + inner + "</workspaceFileSettings>"; }

std::vector<std::string> RootChildren(const std::string& text) {
  tqa::CXMLFile xml;
  std::vector<std::string> names;
  if (!xml.LoadFromString(text) || !xml.FindFirst("workspaceFileSettings")) return names;
  for (auto* c = xml.GetCurr()->firstChild; c != nullptr; c = c->next) names.push_back(c->name);
  return names;
}

}  // namespace

TEST(ImagerFileWorkspace, SettingsRead) {
  struct Case {
    const char* what;
    std::string text;
    bool hasUnit;
    EUnit unit;
    ETempType type;
    bool overridden;
    float emissivity, distance;
    std::string palette;
  };
  const Case cases[] = {
      {"not XML", "no <xml", false, EUnit::Counts, ETempType::Celsius, false, 0, 0, "Grayscale"},
      {"no root", "<other/>", false, EUnit::Counts, ETempType::Celsius, false, 0, 0, "Grayscale"},
      {"source without attributes", Settings("<source/>"), false, EUnit::Counts, ETempType::Celsius, false, 0, 0,
       "Grayscale"},
      {"source", Settings("<source unit=\"Temperature (Factory)\" temperatureType=\"Kelvin\"/>"), true,
       EUnit::TemperatureFactory, ETempType::Kelvin, false, 0, 0, "Grayscale"},
      {"override false", Settings("<objectParameters override=\"false\" emissivity=\"0.5\"/>"), false, EUnit::Counts,
       ETempType::Celsius, false, 0, 0, "Grayscale"},
      {"override with the emissivity only", Settings("<objectParameters override=\"true\" emissivity=\"0.5\"/>"), false,
       EUnit::Counts, ETempType::Celsius, true, 0.5f, 0.0f, "Grayscale"},
      {"palette by name", Settings("<palette name=\"Ember\"/>"), false, EUnit::Counts, ETempType::Celsius, false, 0, 0,
       "Ember"},
      {"unknown palette", Settings("<palette name=\"Nowhere\"/>"), false, EUnit::Counts, ETempType::Celsius, false, 0, 0,
       "Grayscale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImagerFile f;
    auto m = Mock();
    m->SetWorkspace(c.text);
    ASSERT_TRUE(f.Attach(m));
    EXPECT_EQ(f.workspaceText(), c.text);
    EXPECT_EQ(f.hasWorkspaceUnit(), c.hasUnit);
    EXPECT_EQ(f.workspaceUnit(), c.unit);
    EXPECT_EQ(f.workspaceTempType(), c.type);
    EXPECT_EQ(f.unit(), EUnit::Counts);  // only reported
    EXPECT_EQ(f.objectParametersOverridden(), c.overridden);
    if (c.overridden) {
      auto p = f.objectParameters(false);
      EXPECT_EQ(p->emissivity, c.emissivity);
      EXPECT_EQ(p->distance, c.distance);
      EXPECT_EQ(p->reflectedTemp, 0.0f);
      EXPECT_EQ(p->relativeHumidity, 0.0f);
    }
    EXPECT_EQ(f.palette().title(), c.palette);
  }
}

TEST(ImagerFileWorkspace, SaveAndAttachAgain) {
  CImagerFile f;
  auto m = Mock();
  ASSERT_TRUE(f.Attach(m));
  // No workspace record, no file support: refused before anything is written.
  m->canUpdate = false;
  EXPECT_FALSE(f.SaveWorkspace());
  EXPECT_EQ(f.reduceObjects().GetObjectOfType<red::CWorkspaceReduceObject>(-1, false), nullptr);
  m->canUpdate = true;
  ASSERT_TRUE(f.SaveWorkspaceToReduceObject());
  auto ws = f.reduceObjects().GetObjectOfType<red::CWorkspaceReduceObject>(-1, false);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(RootChildren(ws->workspaceText),
            (std::vector<std::string>{"source", "roiList", "levelAndSpan", "scaleOptions", "palette"}));
  tqa::CXMLFile xml;
  ASSERT_TRUE(xml.LoadFromString(ws->workspaceText));
  ASSERT_TRUE(xml.FindFirst("workspaceFileSettings"));
  EXPECT_EQ(xml.GetCurr()->FindChild("source")->GetAttribute("unit"), "Counts");
  EXPECT_EQ(xml.GetCurr()->FindChild("source")->GetAttribute("temperatureType"), "Celsius");
  EXPECT_EQ(xml.GetCurr()->FindChild("palette")->GetAttribute("name"), "Grayscale");
  EXPECT_NE(xml.GetCurr()->FindChild("palette")->FindChild("skvPalette"), nullptr);

  // Changes: a region, an override, another palette; stored once for two saves.
  f.rois().add(red::CreateRectRoi("R1", red::SRectF(0, 0, 2, 2)));
  auto host = std::make_shared<red::CObjectParametersReduceObject>();
  host->emissivity = 0.75f;
  host->distance = 3.5f;
  f.setObjectParameters(host);
  ASSERT_TRUE(tqa::reduce::LoadBuiltinPalette(f.palette(), "Ember"));
  ASSERT_TRUE(f.SaveWorkspace());
  ASSERT_TRUE(f.SaveWorkspace());
  EXPECT_EQ(m->updates, 1);
  EXPECT_EQ(f.workspaceText(), ws->workspaceText);
  // A failed store leaves the text to be tried again.
  f.palette().Default();
  m->failUpdate = true;
  EXPECT_FALSE(f.SaveWorkspace());
  m->failUpdate = false;
  ASSERT_TRUE(f.SaveWorkspace());
  EXPECT_EQ(m->updates, 2);
  ASSERT_TRUE(tqa::reduce::LoadBuiltinPalette(f.palette(), "Ember"));
  ASSERT_TRUE(f.SaveWorkspace());
  EXPECT_EQ(m->updates, 3);

  // Attached again, the stored settings come back.
  CImagerFile g;
  ASSERT_TRUE(g.Attach(m));
  ASSERT_EQ(g.rois().size(), 2u);
  EXPECT_EQ(g.rois().at(1)->name, "R1");
  EXPECT_TRUE(g.objectParametersOverridden());
  EXPECT_EQ(g.objectParameters(false)->emissivity, 0.75f);
  EXPECT_EQ(g.objectParameters(false)->distance, 3.5f);
  EXPECT_EQ(g.palette().title(), "Ember");
  EXPECT_EQ(std::memcmp(g.palette().colors(), f.palette().colors(), sizeof(tqa::SRGB) * 256), 0);
  EXPECT_TRUE(g.hasWorkspaceUnit());
  // Saved again unchanged, nothing is stored; without the override its element goes.
  ASSERT_TRUE(g.SaveWorkspace());
  EXPECT_EQ(m->updates, 3);
  g.DefaultObjectParameters();
  ASSERT_TRUE(g.SaveWorkspaceToReduceObject());
  auto names = RootChildren(g.reduceObjects().GetObjectOfType<red::CWorkspaceReduceObject>(-1, false)->workspaceText);
  EXPECT_EQ(std::count(names.begin(), names.end(), "objectParameters"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "roiList"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "palette"), 1);
  // An unreadable record is not overwritten.
  auto bad = Mock();
  bad->SetWorkspace("not xml");
  ASSERT_TRUE(g.Attach(bad));
  EXPECT_FALSE(g.SaveWorkspaceToReduceObject());
  EXPECT_FALSE(g.SaveWorkspace());
  EXPECT_EQ(bad->updates, 0);
}

// ---------------------------------------------------------------- real files

TEST(ImagerFileFiles, FitsFramesAndAFolderWithSettings) {
  tqatest::TempDir dir;
  std::vector<uint16_t> frame(6 * 4);
  const auto write = [&](const std::string& path, int frames) {
    tqa::file::CFITSFile fits;
    ASSERT_TRUE(fits.Create(tqa::fileSystem(), tqa::towide(path), 6, 4, EDataType::UInt16));
    for (int k = 0; k < frames; ++k) {
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(1000 * k + 37 * i);
      ASSERT_TRUE(fits.PutFrame(TypedImageView(frame.data(), EDataType::UInt16, 6, 4)));
    }
  };
  write(dir.file("rec.fts"), 3);
  {
    CImagerFile f;
    ASSERT_TRUE(f.Open(tqa::fileSystem(), tqa::towide(dir.file("rec.fts")), 0));
    EXPECT_EQ(f.numFrames(), 3u);
    ASSERT_TRUE(f.GetFrame(2, true));
    EXPECT_EQ(f.original()->type(), EDataType::UInt16);
    EXPECT_EQ(std::memcmp(f.original()->data(), frame.data(), frame.size() * 2), 0);
    EXPECT_EQ(f.final(), f.original());
    EXPECT_EQ(f.rois().at(0)->stats.allMaxValue, 2000.0 + 37 * 23);
    f.setScaledFormat(EDataType::RGBA32);
    ASSERT_TRUE(f.GetFrame(1, false));
    ASSERT_NE(f.scaled(), nullptr);
    EXPECT_EQ(f.scaled()->size(), 24u);
  }
  // A folder of recordings whose settings name a palette and a region.
  tqatest::TempDir folder;
  write(folder.file("a1.fts"), 1);
  write(folder.file("a2.fts"), 1);
  tqatest::WriteFile(folder.file("folder.settings"),
                     Settings("<palette name=\"Spectrum\"/><roiList version=\"1.6\"><rois><roi name=\"Spot\" type=\"Rect\"/></rois></roiList>"));
  CImagerFile f;
  ASSERT_TRUE(f.Open(tqa::fileSystem(), tqa::towide(folder.path()), 0));
  EXPECT_EQ(f.numFrames(), 2u);
  EXPECT_EQ(f.palette().title(), "Spectrum");
  EXPECT_FALSE(f.hasWorkspaceUnit());
  ASSERT_TRUE(f.GetFrame(1, false));
  ASSERT_TRUE(f.SaveWorkspace());
  const std::string stored = tqatest::ReadText(folder.file("folder.skvset"));
  EXPECT_EQ(stored, f.workspaceText());
  ASSERT_EQ(f.rois().size(), 2u);
  EXPECT_EQ(f.rois().at(1)->name, "Spot");
  const auto names = RootChildren(stored);
  EXPECT_EQ(std::count(names.begin(), names.end(), "source"), 1);
}

// ---------------------------------------------------------------- conversion peer

TEST(ImagerFileConversion, KelvinToCelsiusAsNumpy) {
  CImagerFile f;
  auto m = Mock();
  m->w = 7;
  m->h = 5;
  m->type = EDataType::Flt32;
  m->base = EUnit::TemperatureFactory;
  m->baseType = ETempType::Kelvin;
  m->value = [](uint32_t frame, uint8_t, uint32_t i) { return 250.0 + frame + 1.37 * i; };
  ASSERT_TRUE(f.Attach(m));
  ASSERT_TRUE(f.convertContext().SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  ASSERT_TRUE(f.GetFrame(3, false));
  ASSERT_NE(f.final(), f.original());
  ASSERT_EQ(f.final()->type(), EDataType::Flt32);
  std::ostringstream in;
  in << std::setprecision(9);
  for (uint32_t i = 0; i < 35; ++i) in << f.original()->flt32()[i] << (i + 1 < 35 ? " " : "");
  const std::string out = tqatest::Python(
      "import sys, numpy as np\n"
      "k = np.array([float(x) for x in sys.argv[1].split()], dtype=np.float32)\n"
      "c = (k.astype(np.float64) - 273.15).astype(np.float32)\n"
      "print(' '.join(str(int(v)) for v in c.view(np.uint32)))\n",
      {in.str()});
  std::istringstream words(out);
  for (uint32_t i = 0; i < 35; ++i) {
    uint32_t bits = 0;
    ASSERT_TRUE(words >> bits);
    uint32_t ours = 0;
    std::memcpy(&ours, &f.final()->flt32()[i], 4);
    EXPECT_EQ(ours, bits) << i;
  }
}

TEST(ImagerFileWorkspace, ManyRegionsComeBack) {
  // The list takes any number of regions, so a workspace that saved them gives every one
  // back when the recording is attached again.
  CImagerFile f;
  auto m = Mock();
  ASSERT_TRUE(f.Attach(m));
  for (int i = 0; i < 300; ++i) f.rois().add(red::CreateRectRoi("R" + std::to_string(i), red::SRectF(0, 0, 2, 2)));
  ASSERT_TRUE(f.SaveWorkspace());
  CImagerFile g;
  ASSERT_TRUE(g.Attach(m));
  ASSERT_EQ(g.rois().size(), 301u);
  EXPECT_EQ(g.rois().at(300)->name, "R299");
}
