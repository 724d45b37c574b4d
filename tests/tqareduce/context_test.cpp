// The conversion context: the calls it makes of a converter registered here at run time
// (each recorded with its arguments) along the imager file's road of a frame, its state
// through a table of steps that includes refused unit changes, the paths without a
// converter, correction and preset merging wired from the record objects (compared with
// the free kernels they must reach, and refused where a record's tables do not cover
// the frame), and the override and restore of a recording's object parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tqareduce/abate.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/converter.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/correction.h"
#include "tqareduce/nuc.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/temperatureconverter.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::SGuid;
using tqa::STypedData;
using namespace tqa::reduce;

namespace {

// Buffers are filled with this byte before a call, so a later write shows. A 16-bit element filled
// with it by memset reads as 0xA5A5, which is the value the uint16_t checks below compare with.
constexpr uint8_t kUntouched = 0xA5;

// Every call the context makes, one line each with its arguments.
std::vector<std::string> g_calls;
// The context obtains its converter itself, so the tests steer a coming Init or Update through
// these globals instead of through an instance. They outlive a single test, which is why SetUp
// puts them back to false.
bool g_failInit = false;
bool g_failUpdate = false;

// Needs an array of at least eight flags, because the loop does not look at the count that goes
// with them. With only flag 2 set it gives "00100000", so the leftmost digit is preset 0.
std::string Flags(const bool* p) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += p[i] ? '1' : '0';
  return s;
}

// Joins the parts with single blanks and drops the one left at the end, so at least one part must
// be given. A uint8_t would be streamed as a character, which is why callers wrap such values in
// int{}.
template <class... A>
void Record(A&&... parts) {
  std::ostringstream o;
  ((o << parts << ' '), ...);
  std::string s = o.str();
  s.pop_back();
  g_calls.push_back(s);
}

// The enumerators are logged as plain numbers, so the expected lines can be written as text such
// as "Init 0 0 4 2 0". Renumbering one of these enumerations would therefore change the expected
// strings too.
int Code(EUnit u) { return static_cast<int>(u); }
int Code(ETempType t) { return static_cast<int>(t); }
int Code(EDataType t) { return static_cast<int>(t); }

// A converter that records its calls and answers recognisably: outputs are the input
// plus 1000, status bytes 7.
class CRecordingConverter : public IConverter {
 public:
  static constexpr SGuid ID{0x5EC0DE01, 0x1234, 0x4321, {1, 1, 2, 3, 5, 8, 13, 21}};
  // Counts recordings give object signal and factory radiance through this class.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray&) {
    // For another base unit the list is left as it was and the class offers nothing. That keeps
    // this converter out of the temperature test, whose base is TemperatureFactory and which must
    // end up with CTemperatureConverter.
    if (baseUnit != EUnit::Counts) return false;
    units.push_back(EUnit::ObjectSignal);
    units.push_back(EUnit::RadianceFactory);
    return true;
  }

  std::string name() const override { return "RecordingConverter"; }
  SGuid id() const override { return ID; }

  // The call is recorded before the failure switch is looked at, so a refused Init still counts as
  // one call in the state table. On the good path the base class does its own work, and the state
  // table afterwards compares the converter's unit and tempType with those of the context.
  bool Init(EUnit bu, ETempType bt, CReduceObjectArray& objects, EUnit u, ETempType t, uint32_t reserved) override {
    Record("Init", Code(bu), Code(bt), Code(u), Code(t), reserved);
    if (g_failInit) return false;
    return IConverter::Init(bu, bt, objects, u, t, reserved);
  }
  // Recorded first and refused second, as in Init, so a test can see the arguments of an Update
  // that returned false.
  bool Update(CReduceObjectArray& objects, const bool* p, uint8_t count, uint32_t reserved) override {
    Record("Update", Flags(p), int{count}, reserved);
    if (g_failUpdate) return false;
    return IConverter::Update(objects, p, count, reserved);
  }
  bool canChangeObjectParameters() const override {
    Record("canChangeObjectParameters");
    return true;
  }
  // False on purpose: a context without a converter answers true, so this answer can only have
  // come from the converter.
  bool isReversable() const override {
    Record("isReversable");
    return false;
  }
  // Only the emissivity goes into the log, enough to tell which record arrived. A null pointer is
  // logged as -1 instead of being read.
  bool PushObjectParameters(CObjectParametersReduceObject* p) override {
    Record("Push", p != nullptr ? p->emissivity : -1.0f);
    return true;
  }
  bool PopObjectParameters() override {
    Record("Pop");
    return true;
  }
  using IConverter::BaseToOutput;
  // The four array forms log different first words, so the expected list shows which overload the
  // context chose. Of the map and the index list only the first entry is logged, so neither may be
  // null or empty here. The map has no influence on the output.
  bool BaseToOutput(STypedData in, const uint8_t* presetMap, const uint32_t* indices, uint32_t count, STypedData out,
                    uint8_t* status) override {
    Record("PresetsIndices", Code(in.type), int{presetMap[0]}, indices[0], count, Code(out.type));
    return Fill(in, indices, count, out, status);
  }
  bool BaseToOutput(STypedData in, const uint32_t* indices, uint32_t count, STypedData out, uint8_t* status) override {
    Record("Indices", Code(in.type), indices[0], count, Code(out.type));
    return Fill(in, indices, count, out, status);
  }
  // There is no index list in this form, so Fill gets a null one and output i is made from input
  // i.
  bool BaseToOutput(STypedData in, const uint8_t* presetMap, STypedData out, uint8_t* status,
                    uint32_t count) override {
    Record("Presets", Code(in.type), int{presetMap[0]}, Code(out.type), count);
    return Fill(in, nullptr, count, out, status);
  }
  bool BaseToOutput(STypedData in, STypedData out, uint8_t* status, uint32_t count) override {
    Record("Plain", Code(in.type), Code(out.type), count);
    return Fill(in, nullptr, count, out, status);
  }
  // The exact inverse of OutputToBase for the small whole numbers used here: 5 becomes 1005, and
  // 1005 goes back to 5. The status of 7 differs from the 0 that a context without a converter
  // writes.
  bool BaseToOutput(float in, float& out, uint8_t& status, uint8_t preset) override {
    Record("Value", in, int{preset});
    out = in + 1000.0f;
    status = 7;
    return true;
  }
  bool OutputToBase(float in, float& out, uint8_t& status, uint8_t preset) override {
    Record("Back", in, int{preset});
    out = in - 1000.0f;
    status = 7;
    return true;
  }
  // A fixed answer that does not depend on the value. It differs from the presets 0 and 2 used for
  // the frames, so it cannot be mistaken for one of them.
  uint8_t GuessPresetFromOutput(float value) override {
    Record("Guess", value);
    return 6;
  }

 private:
  // UInt16 in, float out.
  static bool Fill(STypedData in, const uint32_t* indices, uint32_t count, STypedData out, uint8_t* status) {
    // The element types are taken for granted and not checked, so callers must pass UInt16 input
    // and Flt32 output.
    const auto* s = static_cast<const uint16_t*>(in.data);
    auto* d = static_cast<float*>(out.data);
    for (uint32_t i = 0; i < count; ++i) {
      // Indices address the input only; output and status are filled densely from 0. With raw
      // values {1, 2, 3, 4} and indices {3, 1} the output is 1004 and 1002.
      d[i] = static_cast<float>(s[indices ? indices[i] : i]) + 1000.0f;
      if (status) status[i] = 7;
    }
    return true;
  }
};

// Registration runs during static initialisation, before the first test asks for units. Keeping
// the result lets SetUp stop a test early if it failed, instead of leaving a puzzling missing
// converter.
const bool g_registered = converterFactory()->Register<CRecordingConverter>("RecordingConverter");

// An array of record objects with the one record a context cannot do without: the source info that
// names the base unit and scale. Contexts are given the address of the array, so a Recording must
// outlive the context that uses it.
struct Recording {
  explicit Recording(EUnit base = EUnit::Counts, ETempType scale = ETempType::Celsius) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = base;
    info->baseTempType = scale;
  }
  CReduceObjectArray objects;
};

// Creates a record with gain, offset and bad-pixel tables for w x h pixels and puts it into the
// array. The returned pointer refers to the same record, so tests can change its tables after the
// context has been set up and the context sees the change. A preset of -1 makes the record serve
// all presets.
std::shared_ptr<CCorrectionReduceObject> AddCorrection(CReduceObjectArray& objects, int preset, uint32_t w,
                                                       uint32_t h) {
  auto c = std::make_shared<CCorrectionReduceObject>();
  c->Create(w, h, preset, CCorrectionReduceObject::kGains | CCorrectionReduceObject::kOffsets |
                              CCorrectionReduceObject::kBadPixels);
  objects.push_back(c);
  return c;
}

// Copies without a length check, so the target needs room for the whole list. The callers pass the
// eight entries of presetOrder.
void SetOrder(uint8_t* order, std::initializer_list<uint8_t> entries) {
  std::copy(entries.begin(), entries.end(), order);
}

// Gives each test a fresh recording and context. The context holds a pointer to rec.objects, and
// since rec is declared first it is destroyed last.
class ContextCalls : public testing::Test {
 protected:
  // The call log and the failure switches are globals that survive from test to test, so they are
  // cleared here before the context can make its first call.
  void SetUp() override {
    ASSERT_TRUE(g_registered);
    g_calls.clear();
    g_failInit = g_failUpdate = false;
    ctx.setReduceObjs(&rec.objects);
  }
  Recording rec;
  CConvertContext ctx;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The calls a converter receives

TEST_F(ContextCalls, FrameRoadOfTheImagerFileReachesTheConverterInOrder) {
  // Asking for units goes through the static SupportedUnits, so it leaves no line in the log. The
  // order is the one in which that function appends them, and the base unit itself is not among
  // them.
  std::vector<EUnit> units;
  ASSERT_TRUE(ctx.GetUnits(units));
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::ObjectSignal, EUnit::RadianceFactory}));
  ASSERT_TRUE(ctx.SetUnit(EUnit::Counts, ETempType::Celsius));  // the base: no converter
  EXPECT_FALSE(ctx.needToConvert());
  // This is where the log starts: leaving the base unit creates the converter and calls its Init.
  ASSERT_TRUE(ctx.SetUnit(EUnit::RadianceFactory, ETempType::Kelvin));
  ASSERT_TRUE(ctx.needToConvert());
  EXPECT_EQ(ctx.converter()->name(), "RecordingConverter");

  float out = 0;
  uint8_t st = 0;
  // The preset of 255 is handed on as it is and appears in the log as "Value 5 255".
  EXPECT_TRUE(ctx.Convert(5.0f, out, st, 255));
  EXPECT_EQ(out, 1005.0f);
  EXPECT_EQ(st, 7);
  EXPECT_FALSE(ctx.isReversable());
  EXPECT_EQ(ctx.GuessPresetFromOutput(1005.0f), 6);
  EXPECT_TRUE(ctx.ConvertBack(1005.0f, out, st, 6));
  EXPECT_EQ(out, 5.0f);

  // A frame of preset 2.
  const bool one[8] = {false, false, true};
  // A single active preset and no preset map: the next conversion must therefore arrive in the
  // plain form.
  ASSERT_TRUE(ctx.Update(one, 8, 0));
  uint16_t raw[4] = {1, 2, 3, 4};
  float fl[4] = {};
  uint8_t status[4] = {};
  EXPECT_TRUE(ctx.Convert(STypedData(raw, EDataType::UInt16), STypedData(fl, EDataType::Flt32), status, 4));
  EXPECT_EQ(fl[3], 1004.0f);

  // A superframe.
  const bool two[8] = {true, false, true};
  // Two active presets now, so the pixels come with a map that says which preset each belongs to.
  ASSERT_TRUE(ctx.Update(two, 8, 0));
  uint8_t map[4] = {2, 0, 0, 2};
  EXPECT_TRUE(ctx.Convert(STypedData(raw, EDataType::UInt16), map, STypedData(fl, EDataType::Flt32), status, 4));

  // A region with its own parameters.
  CObjectParametersReduceObject regionParameters;
  regionParameters.emissivity = 0.5f;
  EXPECT_TRUE(ctx.canChangeObjectParameters());
  EXPECT_TRUE(ctx.PushObjectParameters(&regionParameters));
  const uint32_t idx[2] = {3, 1};
  // The index list starts with 3, so the first output comes from raw[3] = 4 and is 1004. The log
  // shows map[0] = 2 and indices[0] = 3, followed by the count of 2.
  EXPECT_TRUE(ctx.Convert(STypedData(raw, EDataType::UInt16), map, idx, 2, STypedData(fl, EDataType::Flt32), status));
  EXPECT_EQ(fl[0], 1004.0f);
  EXPECT_TRUE(ctx.Convert(STypedData(raw, EDataType::UInt16), idx, 2, STypedData(fl, EDataType::Flt32), status));
  EXPECT_TRUE(ctx.PopObjectParameters());

  // The comparison covers the number and order of the calls as well as their arguments, so an
  // additional call to the converter would fail it. Types appear as their codes: "Plain 3 8 4" is
  // UInt16 input, Flt32 output and four pixels. Setting the base unit, needToConvert and name
  // leave no line.
  const std::vector<std::string> expected = {
      "Init 0 0 4 2 0",  // base unit and scale, the unit, the scale, reserved 0
      "Value 5 255",
      "isReversable",
      "Guess 1005",
      "Back 1005 6",
      "Update 00100000 8 0",
      "Plain 3 8 4",
      "Update 10100000 8 0",
      "Presets 3 2 8 4",
      "canChangeObjectParameters",
      "Push 0.5",
      "PresetsIndices 3 2 3 2 8",
      "Indices 3 3 2 8",
      "Pop",
  };
  EXPECT_EQ(g_calls, expected);
}

TEST_F(ContextCalls, ResultsOfTheConverterComeBackUnchanged) {
  ASSERT_TRUE(ctx.SetUnit(EUnit::ObjectSignal, ETempType::Celsius));
  // Switched on after SetUnit, so the converter is in place and only its Update fails. The false
  // below is the converter's own answer, passed on by the context.
  g_failUpdate = true;
  const bool one[8] = {true};
  EXPECT_FALSE(ctx.Update(one, 1, 0));
  // The context's own state was updated all the same.
  EXPECT_EQ(ctx.numPresets(), 1);
  EXPECT_TRUE(ctx.presetActive(0));
  EXPECT_EQ(g_calls.back(), "Update 10000000 1 0");
  // Without any flag the converter is not asked.
  g_calls.clear();
  const bool none[8] = {};
  // The failure switch is still on, so the false alone would not prove much. The empty log shows
  // that the context refused before it reached the converter.
  EXPECT_FALSE(ctx.Update(none, 8, 0));
  EXPECT_TRUE(g_calls.empty());
}

// ---------------------------------------------------------------------------------------
// State through a sequence of steps

namespace {

// One step of a sequence run on a single context: the state a row leaves behind is the one the
// next row starts from. Rows can therefore not be reordered or removed without adjusting the
// expectations of those after them.
struct SStateRow {
  const char* step;
  EUnit unit;
  ETempType scale;
  bool initFails;
  bool result;
  // Expected afterwards.
  EUnit unitAfter;
  ETempType scaleAfter;
  const char* converterAfter;  // "" for none
  int initCalls;               // Init calls this step
};

}  // namespace

TEST_F(ContextCalls, StateTableWithRefusedUnitChanges) {
  const SStateRow rows[] = {
      {"to object signal", EUnit::ObjectSignal, ETempType::Celsius, false, true, EUnit::ObjectSignal,
       ETempType::Celsius, "RecordingConverter", 1},
      // No class lists user radiance for counts: nothing changes, the converter stays.
      {"unit nobody serves", EUnit::RadianceUser, ETempType::Kelvin, false, false, EUnit::ObjectSignal,
       ETempType::Celsius, "RecordingConverter", 0},
      // Init fails: the previous (initialised) converter, unit and scale stay.
      {"failed Init", EUnit::RadianceFactory, ETempType::Kelvin, true, false, EUnit::ObjectSignal,
       ETempType::Celsius, "RecordingConverter", 1},
      {"to radiance", EUnit::RadianceFactory, ETempType::Kelvin, false, true, EUnit::RadianceFactory,
       ETempType::Kelvin, "RecordingConverter", 1},
      // Counts have no scale: any scale casts, and the scale asked for is kept.
      {"back to the base", EUnit::Counts, ETempType::Rankine, false, true, EUnit::Counts, ETempType::Rankine, "", 0},
      {"failed Init from casting", EUnit::ObjectSignal, ETempType::Celsius, true, false, EUnit::Counts,
       ETempType::Rankine, "", 1},
  };
  // Holding the old converter keeps its memory in use, so a new object cannot get the same
  // address. Equal pointers after a refused step thus really mean the same object.
  std::shared_ptr<IConverter> before;
  for (const SStateRow& row : rows) {
    SCOPED_TRACE(row.step);
    // Cleared in each round so that initCalls counts the calls of this step alone.
    g_calls.clear();
    g_failInit = row.initFails;
    before = ctx.converter();
    EXPECT_EQ(ctx.SetUnit(row.unit, row.scale), row.result);
    EXPECT_EQ(ctx.unit(), row.unitAfter);
    EXPECT_EQ(ctx.tempType(), row.scaleAfter);
    const auto conv = ctx.converter();
    EXPECT_EQ(conv ? conv->name() : std::string(), row.converterAfter);
    // Counts whatever was logged, not just Init. Any other call to the converter during SetUnit
    // would make the number too high.
    EXPECT_EQ(static_cast<int>(g_calls.size()), row.initCalls);
    if (!row.result) {
      EXPECT_EQ(conv, before);  // the very same object, not a fresh one
    }
    if (conv) {
      // The converter held is initialised for the unit the context reports.
      EXPECT_EQ(conv->unit, ctx.unit());
      EXPECT_EQ(conv->tempType, ctx.tempType());
    }
  }
}

TEST(ConvertContext, EmptyContextGivesNeutralAnswers) {
  CConvertContext ctx;
  // Filled beforehand to show that a refused GetUnits leaves the caller's list alone instead of
  // emptying it.
  std::vector<EUnit> units{EUnit::RGB24};
  const bool one[8] = {true};
  EXPECT_FALSE(ctx.SetUnit(EUnit::Counts, ETempType::Celsius));
  EXPECT_FALSE(ctx.Update(one, 1, 0));
  EXPECT_FALSE(ctx.GetUnits(units));
  EXPECT_EQ(units, std::vector<EUnit>{EUnit::RGB24});
  EXPECT_EQ(ctx.baseUnit(), EUnit::None);
  EXPECT_EQ(ctx.baseTempType(), ETempType::Error);
  EXPECT_EQ(ctx.unit(), EUnit::None);
  EXPECT_EQ(ctx.tempType(), ETempType::Error);
  EXPECT_EQ(ctx.numPresets(), 0);
  EXPECT_EQ(ctx.firstPreset(), 0);
  EXPECT_FALSE(ctx.needToConvert());
  EXPECT_FALSE(ctx.canChangeObjectParameters());
  // Without a converter the value passes through unchanged in both directions, as the Convert and
  // ConvertBack checks below show, so the way back exists.
  EXPECT_TRUE(ctx.isReversable());
  EXPECT_FALSE(ctx.needToApplyNUC());
  EXPECT_FALSE(ctx.PushObjectParameters(nullptr));
  EXPECT_FALSE(ctx.PopObjectParameters());
  float out = 0;
  // Starts at a value other than 0 so that the status written by Convert can be seen. It is set to
  // 9 again before ConvertBack for the same reason.
  uint8_t st = 9;
  EXPECT_TRUE(ctx.Convert(3.5f, out, st, 255));
  EXPECT_EQ(out, 3.5f);
  EXPECT_EQ(st, 0);
  st = 9;
  EXPECT_TRUE(ctx.ConvertBack(-2.0f, out, st, 0));
  EXPECT_EQ(out, -2.0f);
  EXPECT_EQ(st, 0);
  uint16_t a[2] = {1, 2}, b[2] = {};
  EXPECT_FALSE(ctx.ApplyNUC(STypedData(a, EDataType::UInt16), STypedData(b, EDataType::UInt16), 2));
  // An array without a source-info record is no better.
  CReduceObjectArray bare;
  ctx.setReduceObjs(&bare);
  EXPECT_FALSE(ctx.SetUnit(EUnit::Counts, ETempType::Celsius));
  EXPECT_FALSE(ctx.Update(one, 1, 0));
  EXPECT_EQ(ctx.baseUnit(), EUnit::None);
}

TEST(ConvertContext, TemperatureBaseSeeksAConverterWhenOnlyTheScaleDiffers) {
  Recording rec(EUnit::TemperatureFactory, ETempType::Celsius);
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  // Unit and scale both equal those of the recording, so no converter is needed. In the next step
  // the unit stays the same and the scale alone calls for one.
  ASSERT_TRUE(ctx.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  EXPECT_FALSE(ctx.needToConvert());
  ASSERT_TRUE(ctx.SetUnit(EUnit::TemperatureFactory, ETempType::Kelvin));
  ASSERT_TRUE(ctx.needToConvert());
  EXPECT_EQ(ctx.converter()->id(), CTemperatureConverter::ID);
  EXPECT_EQ(ctx.isoUnit(), DataUnitToIsothermUnit(EUnit::TemperatureFactory, ETempType::Kelvin));
  float out = 0;
  uint8_t st = 1;
  // 20 degrees Celsius are 20 + 273.15 = 293.15 Kelvin. The comparison allows for rounding because
  // 293.15 has no exact float.
  EXPECT_TRUE(ctx.Convert(20.0f, out, st, 255));
  EXPECT_FLOAT_EQ(out, 293.15f);
  // Copies share the converter.
  CConvertContext copy(ctx);
  // The copy points at the same converter object and the same record array, so neither is
  // duplicated. A change made through one context's converter is visible to the other.
  EXPECT_EQ(copy.converter(), ctx.converter());
  EXPECT_EQ(copy.reduceObjs(), &rec.objects);
}

TEST(ConvertContext, UpdateKeepsFlagsCountAndRecords) {
  Recording rec;
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  // Only three flags exist, so the count of 3 is what keeps the context from reading further. The
  // presets from 3 upwards must then come out as inactive.
  const bool three[3] = {false, true, true};
  ASSERT_TRUE(ctx.Update(three, 3, 0));
  EXPECT_EQ(ctx.firstPreset(), 1);
  // This is the count passed to Update, not the number of active presets, which is two here.
  EXPECT_EQ(ctx.numPresets(), 3);
  for (uint8_t p = 0; p < 8; ++p) EXPECT_EQ(ctx.presetActive(p), p == 1 || p == 2) << int{p};
  EXPECT_TRUE(ctx.isSuperframe());
  // The configurations were created with their defaults.
  ASSERT_TRUE(rec.objects.GetAbateCfg(false));
  ASSERT_TRUE(rec.objects.GetCorrectionCfg(false));
  EXPECT_TRUE(rec.objects.GetCorrectionCfg(false)->applyGainOffset);
  const uint32_t size = rec.objects.GetSize();
  // Superframe state stays; a count of 9 changes nothing; no flag gives first preset 0.
  const bool one[8] = {false, false, false, false, true};
  ASSERT_TRUE(ctx.Update(one, 8, 0));
  EXPECT_TRUE(ctx.isSuperframe());
  EXPECT_EQ(ctx.firstPreset(), 4);
  const bool nine[9] = {true, true, true, true, true, true, true, true, true};
  // The whole call is refused, not cut down to eight: the first flag is set, yet the first preset
  // stays 4 instead of becoming 0.
  EXPECT_FALSE(ctx.Update(nine, 9, 0));
  EXPECT_EQ(ctx.firstPreset(), 4);
  EXPECT_EQ(ctx.numPresets(), 8);
  const bool none[8] = {};
  // Also returns false, but unlike the count of 9 it does change the state: the first preset goes
  // from 4 to 0.
  EXPECT_FALSE(ctx.Update(none, 8, 0));
  EXPECT_EQ(ctx.firstPreset(), 0);
  EXPECT_EQ(rec.objects.GetSize(), size);  // created once, found afterwards
  EXPECT_FALSE(ctx.Update(nullptr, 2, 0));
}

// ---------------------------------------------------------------------------------------
// Paths without a converter

TEST(ConvertContext, CastsAndGathersWithoutAConverter) {
  Recording rec;
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  ASSERT_TRUE(ctx.SetUnit(EUnit::Counts, ETempType::Celsius));
  const uint16_t raw[4] = {10, 65535, 300, 7};
  float fl[4];
  uint8_t status[4];
  std::memset(status, kUntouched, sizeof status);
  // STypedData takes a pointer to non-const data, hence the const_cast. The source is only read.
  ASSERT_TRUE(ctx.Convert(STypedData(const_cast<uint16_t*>(raw), EDataType::UInt16), STypedData(fl, EDataType::Flt32),
                          status, 4));
  EXPECT_EQ(fl[1], 65535.0f);
  for (uint8_t s : status) EXPECT_EQ(s, 0);
  // The index list gathers; status bytes are zeroed.
  const uint32_t idx[2] = {3, 0};
  // Indices {3, 0} pick raw[3] = 7 and raw[0] = 10, in that order. Status is filled by output
  // position, so two indices set status[0] and status[1] and leave status[2] as it was.
  int16_t out16[2] = {};
  std::memset(status, kUntouched, sizeof status);
  ASSERT_TRUE(ctx.Convert(STypedData(const_cast<uint16_t*>(raw), EDataType::UInt16), idx, 2,
                          STypedData(out16, EDataType::Int16), status));
  EXPECT_EQ(out16[0], 7);
  EXPECT_EQ(out16[1], 10);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[2], kUntouched);
  // UInt64 runs by the element rules (the foundation's array conversion skips them).
  const uint64_t big[2] = {0xFFFFFFFFFFFFFFFFull, 5};
  uint16_t low[2] = {};
  // The status pointer may be null when the caller does not want the bytes.
  ASSERT_TRUE(ctx.Convert(STypedData(const_cast<uint64_t*>(big), EDataType::UInt64), STypedData(low, EDataType::UInt16),
                          nullptr, 2));
  EXPECT_EQ(low[0], 0xFFFF);
  EXPECT_EQ(low[1], 5);
  // Colour data where numbers are expected: false, nothing written, status untouched.
  uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memset(status, kUntouched, sizeof status);
  // A copy of the earlier results, compared byte for byte after the four refused calls to show
  // that none of them wrote to the output.
  float before[4];
  std::memcpy(before, fl, sizeof fl);
  EXPECT_FALSE(ctx.Convert(STypedData(rgb, EDataType::RGB24), idx, 2, STypedData(fl, EDataType::Flt32), status));
  const uint8_t map[4] = {};
  EXPECT_FALSE(ctx.Convert(STypedData(rgb, EDataType::RGB24), map, idx, 2, STypedData(fl, EDataType::Flt32), status));
  EXPECT_FALSE(ctx.Convert(STypedData(rgb, EDataType::RGB24), STypedData(fl, EDataType::Flt32), status, 4));
  EXPECT_FALSE(ctx.Convert(STypedData(rgb, EDataType::RGB24), map, STypedData(fl, EDataType::Flt32), status, 4));
  EXPECT_EQ(std::memcmp(before, fl, sizeof fl), 0);
  for (uint8_t s : status) EXPECT_EQ(s, kUntouched);
}

// Stored values that are not finite pass through a context without a converter flagged
// invalid, in the whole-run, index and preset forms alike, whatever type they are cast to;
// such a single value does not convert.
TEST(ConvertContext, StoredValuesThatAreNotFiniteAreFlaggedWithoutAConverter) {
  Recording rec;
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  ASSERT_TRUE(ctx.SetUnit(EUnit::Counts, ETempType::Celsius));
  const float inf = std::numeric_limits<float>::infinity();
  const float stored[4] = {12.0f, std::numeric_limits<float>::quiet_NaN(), -inf, inf};
  const STypedData in(const_cast<float*>(stored), EDataType::Flt32);
  // The finite 12 gets status 0, while NaN and both infinities get 32.
  const std::vector<uint8_t> flagged = {0, 32, 32, 32};
  // Reverses the run, so the finite value is read last and the expected status becomes {32, 32,
  // 32, 0}. A status stored by input position instead of output position would show here.
  const uint32_t idx[4] = {3, 2, 1, 0};
  const uint8_t map[4] = {};
  for (const EDataType type : {EDataType::Flt32, EDataType::Flt64, EDataType::UInt16}) {
    SCOPED_TRACE(static_cast<int>(type));
    // Declared as double, the widest of the three output types, so that one buffer is large enough
    // and suitably aligned for each of them.
    double out[4];
    std::vector<uint8_t> status(4, kUntouched);
    ASSERT_TRUE(ctx.Convert(in, STypedData(out, type), status.data(), 4));
    EXPECT_EQ(status, flagged);
    // Filled again before each form, so that the status left by the previous call cannot pass for
    // a result of this one.
    std::fill(status.begin(), status.end(), kUntouched);
    ASSERT_TRUE(ctx.Convert(in, map, STypedData(out, type), status.data(), 4));
    EXPECT_EQ(status, flagged);
    std::fill(status.begin(), status.end(), kUntouched);
    ASSERT_TRUE(ctx.Convert(in, idx, 4, STypedData(out, type), status.data()));
    EXPECT_EQ(status, (std::vector<uint8_t>{32, 32, 32, 0}));
    std::fill(status.begin(), status.end(), kUntouched);
    ASSERT_TRUE(ctx.Convert(in, map, idx, 4, STypedData(out, type), status.data()));
    EXPECT_EQ(status, (std::vector<uint8_t>{32, 32, 32, 0}));
  }
  float one = -7.0f;
  uint8_t st = kUntouched;
  // Here the single-value form differs from the array forms: it returns false and leaves the
  // output at -7 instead of flagging the value and carrying on.
  for (uint32_t i = 1; i < 4; ++i) EXPECT_FALSE(ctx.Convert(stored[i], one, st, 0)) << i;
  EXPECT_EQ(one, -7.0f);
  ASSERT_TRUE(ctx.Convert(stored[0], one, st, 0));
  EXPECT_EQ(st, 0);
}

// ---------------------------------------------------------------------------------------
// Correction

namespace {

// A recording of a 4 x 2 detector whose preset-1 tables are set, for a context at preset 1.
struct CorrectedRecording : Recording {
  CorrectedRecording() {
    record = AddCorrection(objects, 1, 4, 2);
    for (uint32_t i = 0; i < 8; ++i) {
      // Each pixel gets its own gain and offset, so a mixed-up pixel would show. Pixel 6 has gain
      // 2.5 and offset 40: its raw 16000 becomes 40040, far above the clamp maximum of 4000 used
      // below.
      record->gains[i] = 1.0f + 0.25f * static_cast<float>(i);
      record->offsets[i] = static_cast<int16_t>(10 * i) - 20;
    }
    // Lets entry 5 of the map name pixel 2 instead of its own position, so that switching the map
    // on or off makes a difference.
    record->badPixelMap[5] = 2;
    ctx.setReduceObjs(&objects);
    const bool one[8] = {false, true};
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor. Update must run before ApplyNUC, as it sets the first preset whose tables
    // are used; here that is preset 1.
    EXPECT_TRUE(ctx.Update(one, 8, 0));
  }
  std::shared_ptr<CCorrectionReduceObject> record;
  CConvertContext ctx;
  const uint16_t raw[8] = {100, 200, 300, 400, 500, 600, 16000, 800};
};

}  // namespace

TEST(ConvertContext, ApplyNUCUsesTheFirstPresetsTablesAndSwitches) {
  CorrectedRecording r;
  // Found without create because Update has already made it. The switches are changed on this
  // shared record, and the context follows them without another Update.
  auto cfg = r.objects.GetCorrectionCfg(false);
  ASSERT_TRUE(cfg);
  ASSERT_TRUE(r.ctx.needToApplyNUC());
  struct {
    bool gainOffset, badPixels, clamp;
  } cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gainOffset << c.badPixels << c.clamp);
    cfg->applyGainOffset = c.gainOffset;
    cfg->applyBadPixels = c.badPixels;
    cfg->clampOutput = c.clamp;
    cfg->clampMax = 4000.0;
    uint16_t got[8] = {}, want[8] = {};
    STypedData result;
    ASSERT_TRUE(r.ctx.ApplyNUC(STypedData(const_cast<uint16_t*>(r.raw), EDataType::UInt16),
                               STypedData(got, EDataType::UInt16), 8, result));
    EXPECT_EQ(result.data, got);
    // The free function takes the destination first and the source second, the other way round
    // from the context's method. A switched-off table is passed as null. The test never sets the
    // record's lower clamp limit, so its default has to agree with the 0.0 given here.
    ApplyNUC(STypedData(want, EDataType::UInt16), STypedData(const_cast<uint16_t*>(r.raw), EDataType::UInt16), 8,
             c.gainOffset ? r.record->gains : nullptr, c.gainOffset ? r.record->offsets : nullptr,
             c.badPixels ? r.record->badPixelMap : nullptr, c.clamp, 0.0, 4000.0);
    EXPECT_EQ(std::vector<uint16_t>(got, got + 8), std::vector<uint16_t>(want, want + 8));
  }
  // Both switches off: the result is the source, the destination untouched.
  cfg->applyGainOffset = cfg->applyBadPixels = false;
  EXPECT_FALSE(r.ctx.needToApplyNUC());
  uint16_t dst[8];
  std::memset(dst, kUntouched, sizeof dst);
  STypedData result;
  ASSERT_TRUE(r.ctx.ApplyNUC(STypedData(const_cast<uint16_t*>(r.raw), EDataType::UInt16),
                             STypedData(dst, EDataType::UInt16), 8, result));
  // With nothing to correct, the form with a result argument copies nothing and points the result
  // at the source. Callers have to read the result and not the destination they passed in.
  EXPECT_EQ(result.data, r.raw);
  EXPECT_EQ(dst[0], 0xA5A5);
  // The three-argument form copies instead, converting the type.
  float copy[8] = {};
  ASSERT_TRUE(r.ctx.ApplyNUC(STypedData(const_cast<uint16_t*>(r.raw), EDataType::UInt16),
                             STypedData(copy, EDataType::Flt32), 8));
  EXPECT_EQ(copy[6], 16000.0f);
}

TEST(ConvertContext, OneRecordForAllPresetsServesEveryPreset) {
  Recording rec;
  // The offsets are not set, so the expected 3 * 2 = 6 and 4 * 2 = 8 also rely on Create leaving
  // them at 0.
  auto all = AddCorrection(rec.objects, -1, 2, 1);
  all->gains[0] = all->gains[1] = 2.0f;
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  for (uint8_t p = 0; p < 8; ++p) {
    bool flags[8] = {};
    flags[p] = true;
    // Just one flag is set in each round, so the first preset runs from 0 to 7 and each time has
    // to find the same record.
    ASSERT_TRUE(ctx.Update(flags, 8, 0));
    EXPECT_TRUE(ctx.needToApplyNUC());
    const uint16_t raw[2] = {3, 4};
    uint16_t out[2] = {};
    ASSERT_TRUE(ctx.ApplyNUC(STypedData(const_cast<uint16_t*>(raw), EDataType::UInt16), STypedData(out, EDataType::UInt16),
                             2));
    EXPECT_EQ(out[0], 6) << int{p};
    EXPECT_EQ(out[1], 8) << int{p};
  }
}

TEST(ConvertContext, TablesThatDoNotCoverTheFrameAreRefused) {
  CorrectedRecording r;
  uint16_t raw[16] = {};
  uint16_t dst[16];
  std::memset(dst, kUntouched, sizeof dst);
  STypedData result(nullptr, EDataType::None);
  // A frame larger than the detector the tables were made for.
  EXPECT_FALSE(r.ctx.ApplyNUC(STypedData(raw, EDataType::UInt16), STypedData(dst, EDataType::UInt16), 16, result));
  EXPECT_EQ(result.data, nullptr);
  // A bad-pixel position outside the frame, as a damaged record may hold.
  r.record->badPixelMap[3] = 1000;
  EXPECT_FALSE(r.ctx.ApplyNUC(STypedData(raw, EDataType::UInt16), STypedData(dst, EDataType::UInt16), 8));
  // Without the map switched on, that map is not read.
  r.objects.GetCorrectionCfg(false)->applyBadPixels = false;
  // Entry 3 still holds 1000, so success shows that the map is checked only when it is going to be
  // used.
  EXPECT_TRUE(r.ctx.ApplyNUC(STypedData(raw, EDataType::UInt16), STypedData(dst, EDataType::UInt16), 8));
  // Types the kernels do not write.
  uint8_t rgb[24] = {};
  EXPECT_FALSE(r.ctx.ApplyNUC(STypedData(rgb, EDataType::RGB24), STypedData(dst, EDataType::UInt16), 8));
  uint64_t wide[8] = {};
  EXPECT_FALSE(r.ctx.ApplyNUC(STypedData(raw, EDataType::UInt16), STypedData(wide, EDataType::UInt64), 8));
  // The upper half lies beyond the eight pixels of the successful call, and the refused call for
  // sixteen must not have reached it either.
  for (int i = 8; i < 16; ++i) EXPECT_EQ(dst[i], 0xA5A5);
}

// ---------------------------------------------------------------------------------------
// Preset merging through the context

namespace {

// Two presets of a 4-pixel 16-bit superframe with their own tables.
struct SuperframeRecording : Recording {
  SuperframeRecording() {
    cfg = objects.GetAbateCfg(true);
    for (int p : {0, 1}) {
      auto c = AddCorrection(objects, p, 2, 2);
      for (uint32_t i = 0; i < 4; ++i) {
        // Preset 0 turns x into 2x + 1 and preset 1 into 0.5x - 1. The results differ enough to
        // tell which preset's tables were used.
        c->gains[i] = p == 0 ? 2.0f : 0.5f;
        c->offsets[i] = static_cast<int16_t>(p == 0 ? 1 : -1);
      }
      records[p] = c;
    }
    ctx.setReduceObjs(&objects);
    EXPECT_TRUE(ctx.Update(flags, 8, 0));
    frames[0] = STypedData(f0, EDataType::UInt16);
    frames[1] = STypedData(f1, EDataType::UInt16);
  }
  // The free kernel's answer for the same record contents.
  bool Direct(uint16_t* merged, uint8_t* map) const {
    const auto cc = objects_cfg();
    // The six remaining frame pointers are null, which is fine because their flags are false.
    const void* data[8] = {f0, f1};
    const float* g[8] = {};
    const int16_t* o[8] = {};
    const uint32_t* m[8] = {};
    for (int p : {0, 1}) {
      // Tables that are switched off stay null, the kernel's way of being told to leave that
      // correction out.
      if (cc->applyGainOffset) {
        g[p] = records[p]->gains;
        o[p] = records[p]->offsets;
      }
      if (cc->applyBadPixels) m[p] = records[p]->badPixelMap;
    }
    return tqa::reduce::Abate(EDataType::UInt16, data, 4, merged, map, flags, cfg->presetOrder, cfg->lowerLimits,
                              cfg->upperLimits, cfg->mode, g, o, m, cc->clampOutput, cc->clampMin, cc->clampMax);
  }
  std::shared_ptr<CCorrectionCfgReduceObject> objects_cfg() const {
    // The const_cast lets the const method Direct ask for the record. Create is false, so the
    // array is searched and not extended; the record exists since the Update in the constructor.
    return const_cast<CReduceObjectArray&>(objects).GetCorrectionCfg(false);
  }
  std::shared_ptr<CAbateCfgReduceObject> cfg;
  std::shared_ptr<CCorrectionReduceObject> records[2];
  bool flags[8] = {true, true};
  uint16_t f0[4] = {4000, 8000, 100, 7000};
  uint16_t f1[4] = {9000, 30000, 900, 20000};
  STypedData frames[8];
  CConvertContext ctx;
};

}  // namespace

TEST(ConvertContext, AbateTakesOrderLimitsModeAndTablesFromTheRecords) {
  SuperframeRecording s;
  // The column high0 is the upper limit of preset 0, and limits are compared with corrected
  // values. Without gains, pixel 1 keeps its raw 8000 and is below 9000, so preset 0 serves it;
  // with gains it would be 16001. In the last row the entries that name an active preset are 1 and
  // then 0.
  struct {
    const char* name;
    uint8_t order[8];
    EAbateMode mode;
    bool gainOffset, badPixels, clamp;
    uint16_t high0;
  } cases[] = {
      {"defaults", {0, 1, 2, 3, 4, 5, 6, 7}, AbateFirstBelowUpper, true, true, true, 15000},
      {"order 1 then 0", {1, 0, 2, 3, 4, 5, 6, 7}, AbateFirstBelowUpper, true, true, true, 15000},
      {"backward", {0, 1, 2, 3, 4, 5, 6, 7}, AbateLastAboveLower, true, true, false, 15000},
      {"no gains", {0, 1, 2, 3, 4, 5, 6, 7}, AbateFirstBelowUpper, false, true, true, 9000},
      {"order entries above 7", {9, 200, 1, 8, 0, 255, 7, 6}, AbateFirstBelowUpper, true, false, false, 15000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed after Update on purpose: order, mode, limits and switches must be read from the
    // records at the time of each Abate call.
    std::memcpy(s.cfg->presetOrder, c.order, 8);
    s.cfg->mode = c.mode;
    s.cfg->upperLimits[0] = c.high0;
    auto cc = s.objects_cfg();
    cc->applyGainOffset = c.gainOffset;
    cc->applyBadPixels = c.badPixels;
    cc->clampOutput = c.clamp;
    // Names pixel 3, whose raw value in preset 0 is 7000 while pixel 2 holds 100, so the two are
    // easy to tell apart.
    s.records[0]->badPixelMap[2] = 3;
    uint16_t got[4], want[4];
    uint8_t gotMap[4], wantMap[4];
    std::memset(got, kUntouched, sizeof got);
    std::memset(gotMap, kUntouched, sizeof gotMap);
    ASSERT_TRUE(s.ctx.Abate(s.frames, 4, STypedData(got, EDataType::UInt16), gotMap));
    ASSERT_TRUE(s.Direct(want, wantMap));
    EXPECT_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(want, want + 4));
    EXPECT_EQ(std::vector<uint8_t>(gotMap, gotMap + 4), std::vector<uint8_t>(wantMap, wantMap + 4));
  }
  // The defaults by hand: 4000 * 2 + 1 = 8001 from preset 0; 16001 is above 15000, so
  // preset 1 gives 30000 * 0.5 - 1 = 14999.
  SetOrder(s.cfg->presetOrder, {0, 1, 2, 3, 4, 5, 6, 7});
  s.cfg->mode = AbateFirstBelowUpper;
  s.cfg->upperLimits[0] = 15000;
  auto cc = s.objects_cfg();
  cc->applyGainOffset = cc->applyBadPixels = cc->clampOutput = true;
  // Entry 2 names its own position again, undoing the change made in the loop.
  s.records[0]->badPixelMap[2] = 2;
  uint16_t got[4];
  uint8_t map[4];
  ASSERT_TRUE(s.ctx.Abate(s.frames, 4, STypedData(got, EDataType::UInt16), map));
  EXPECT_EQ(got[0], 8001);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(got[1], 14999);
  EXPECT_EQ(map[1], 1);
}

TEST(ConvertContext, AbateRefusalsWriteNothing) {
  uint16_t merged[4];
  uint8_t map[4];
  // Compares complete elements, so a single pixel or map byte written by a refused call makes it
  // false. Each block calls reset first and builds its own recording, so the damage done in one
  // does not carry over to the next.
  auto untouched = [&] {
    for (uint16_t v : merged)
      if (v != 0xA5A5) return false;
    for (uint8_t v : map)
      if (v != kUntouched) return false;
    return true;
  };
  auto reset = [&] {
    std::memset(merged, kUntouched, sizeof merged);
    std::memset(map, kUntouched, sizeof map);
  };
  {
    SCOPED_TRACE("no Update yet");
    SuperframeRecording s;
    // Shares the array of a recording whose own context was updated, so the records are all there.
    // What is missing is the state of this context: it has no active presets yet.
    CConvertContext fresh;
    fresh.setReduceObjs(&s.objects);
    reset();
    EXPECT_FALSE(fresh.Abate(s.frames, 4, STypedData(merged, EDataType::UInt16), map));
    EXPECT_TRUE(untouched());
  }
  {
    SCOPED_TRACE("an active sub-frame of another type");
    SuperframeRecording s;
    s.frames[1].type = EDataType::Int16;
    reset();
    EXPECT_FALSE(s.ctx.Abate(s.frames, 4, STypedData(merged, EDataType::UInt16), map));
    EXPECT_TRUE(untouched());
  }
  {
    SCOPED_TRACE("merged Int16");
    SuperframeRecording s;
    // All frames and the output agree on Int16, so this is the type itself being refused and not a
    // mismatch as in the block before.
    for (auto& f : s.frames) f.type = EDataType::Int16;
    reset();
    EXPECT_FALSE(s.ctx.Abate(s.frames, 4, STypedData(merged, EDataType::Int16), map));
    EXPECT_TRUE(untouched());
  }
  {
    SCOPED_TRACE("order lists no active preset");
    SuperframeRecording s;
    // Presets 0 and 1 are the active ones and neither is listed, so no preset could deliver a
    // pixel.
    SetOrder(s.cfg->presetOrder, {2, 3, 4, 5, 6, 7, 8, 9});
    reset();
    EXPECT_FALSE(s.ctx.Abate(s.frames, 4, STypedData(merged, EDataType::UInt16), map));
    EXPECT_TRUE(untouched());
  }
  {
    SCOPED_TRACE("a taking-part preset's map points outside the frame");
    SuperframeRecording s;
    // The frame has pixels 0 to 3, which makes 4 the first position outside it.
    s.records[1]->badPixelMap[0] = 4;
    reset();
    EXPECT_FALSE(s.ctx.Abate(s.frames, 4, STypedData(merged, EDataType::UInt16), map));
    EXPECT_TRUE(untouched());
    // The same record of a preset the order passes over is never read.
    SetOrder(s.cfg->presetOrder, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(s.ctx.Abate(s.frames, 4, STypedData(merged, EDataType::UInt16), map));
  }
  {
    SCOPED_TRACE("tables smaller than the frame");
    SuperframeRecording s;
    uint16_t big0[8] = {}, big1[8] = {}, m8[8];
    uint8_t map8[8];
    s.frames[0].data = big0;
    s.frames[1].data = big1;
    // Eight pixels against tables made for 2 x 2 = 4.
    EXPECT_FALSE(s.ctx.Abate(s.frames, 8, STypedData(m8, EDataType::UInt16), map8));
    // With correction switched off the tables play no part.
    s.objects_cfg()->applyGainOffset = s.objects_cfg()->applyBadPixels = false;
    EXPECT_TRUE(s.ctx.Abate(s.frames, 8, STypedData(m8, EDataType::UInt16), map8));
  }
}

TEST(ConvertContext, AbateOfFloatFramesWithOnePresetsTablesAbsent) {
  Recording rec;
  auto c = AddCorrection(rec.objects, 2, 3, 1);
  for (uint32_t i = 0; i < 3; ++i) c->gains[i] = 4.0f;
  // Created here, before Update, so that Update finds the record and keeps the clamp switched off.
  rec.objects.GetCorrectionCfg(true)->clampOutput = false;
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  const bool flags[8] = {false, true, true};
  ASSERT_TRUE(ctx.Update(flags, 3, 0));
  float f1[3] = {20000.0f, 16000.0f, NAN}, f2[3] = {1000.0f, 5000.0f, 1.0f}, merged[3];
  // Only three entries, matching the count of 3 given to Update. Preset 0 is inactive, so its data
  // pointer may be null.
  STypedData frames[3] = {STypedData(nullptr, EDataType::Flt32), STypedData(f1, EDataType::Flt32),
                          STypedData(f2, EDataType::Flt32)};
  uint8_t map[3];
  // Pixel 0 is 20000 in preset 1, above the default upper limit of 15000, so preset 2 delivers it
  // with 1000 * 4 = 4000.
  ASSERT_TRUE(ctx.Abate(frames, 3, STypedData(merged, EDataType::Flt32), map));
  // Preset 1 has no record (no correction); preset 2's gain of 4 applies.
  EXPECT_EQ(map[0], 2);
  EXPECT_EQ(merged[0], 4000.0f);
  EXPECT_EQ(map[1], 2);  // 16000 above 15000 in preset 1, 20000 in preset 2: the last
  EXPECT_EQ(merged[1], 20000.0f);
  EXPECT_EQ(map[2], 1);  // NaN passes the test
  // NaN is not equal to itself, so an ordinary comparison could not confirm it.
  EXPECT_TRUE(std::isnan(merged[2]));
}

// ---------------------------------------------------------------------------------------
// Object parameters of a recording

TEST(ConvertContext, OverrideTwiceThenRestoreBringsBackTheRecordingsValues) {
  Recording rec;
  auto own = rec.objects.GetObjectParameters(true);
  own->source = 1;
  own->emissivity = 0.9f;
  own->distance = 7.0f;
  own->relativeHumidity = 0.6f;
  own->atmosphericTransmission = 0.4f;
  // Includes bit 0x100, which decides what the restore does with the estimated transmission. The
  // second recording further down uses 0xFF, the same flags without that bit.
  own->parameterFlags = 0x1FF;
  // The same saved record has to be passed to both overrides and to the restore, as it carries the
  // recording's values between these calls.
  CObjectParametersReduceObject host1, host2, saved;
  host1.emissivity = 0.5f;
  host2.emissivity = 0.25f;
  host2.distance = 1.0f;
  CConvertContext::OverrideObjectParameters(rec.objects, host1, saved);
  // Reads 0 while a host's values are in force and 1 again after the restore.
  EXPECT_EQ(own->source, 0);
  EXPECT_EQ(own->emissivity, 0.5f);
  // The second override replaces the first host's values but must not save them, or the restore
  // would bring back 0.5 instead of 0.9.
  CConvertContext::OverrideObjectParameters(rec.objects, host2, saved);
  EXPECT_EQ(own->emissivity, 0.25f);
  EXPECT_EQ(saved.emissivity, 0.9f);  // not host1's
  EXPECT_EQ(saved.distance, 7.0f);
  EXPECT_EQ(own->atmosphericTransmission, 0.4f);  // never touched
  EXPECT_EQ(own->parameterFlags, 0x1FFu);
  CConvertContext::RestoreObjectParameters(rec.objects, saved);
  EXPECT_EQ(own->source, 1);
  EXPECT_EQ(own->emissivity, 0.9f);
  EXPECT_EQ(own->distance, 7.0f);
  EXPECT_EQ(own->relativeHumidity, 0.6f);
  // Bit 0x100 with a saved estimated transmission of 0 leaves 1.
  EXPECT_EQ(own->estAtmosphericTransmission, 1.0f);
  // A second restore changes nothing (the record's values are its own again).
  own->emissivity = 0.8f;
  // The saved values still hold 0.9, so keeping 0.8 shows that a restore without a preceding
  // override does nothing.
  CConvertContext::RestoreObjectParameters(rec.objects, saved);
  EXPECT_EQ(own->emissivity, 0.8f);
  // Without the bit the 0 stays.
  CReduceObjectArray other;
  auto rec2 = other.GetObjectParameters(true);
  rec2->source = 1;
  rec2->parameterFlags = 0xFF;
  CObjectParametersReduceObject saved2;
  CConvertContext::OverrideObjectParameters(other, host1, saved2);
  CConvertContext::RestoreObjectParameters(other, saved2);
  EXPECT_EQ(rec2->estAtmosphericTransmission, 0.0f);
  EXPECT_EQ(rec2->source, 1);
}
