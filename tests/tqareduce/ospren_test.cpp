// The Ospren platform's converter and factory-calibration record: the record's payloads
// against Python's struct in both stored forms, refusals, copies and the info file; the
// converter's operations against its measurement objects configured by hand from the
// record, its refusals of presets without a calibration slot, pushes and pops counted
// in table fills, and a recording converted through the conversion context.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "follow_checks.h"
#include "bytes.h"
#include "converter_checks.h"
#include "ospcal.h"
#include "record_checks.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/values.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/infofile.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/osprenconverter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using tqa::reduce::CConvertContext;
using tqa::reduce::CObjectParametersReduceObject;
using tqa::reduce::COsprenConverter;
using tqa::reduce::COsprenFactoryCalReduceObject;
using tqa::reduce::COspMeasConv;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::IReduceObject;
using tqa::reduce::SOsprenFactoryCal;
using tqatest::BaseFields;
using tqatest::Bytes;

namespace {

const BaseFields kFresh{false, ~0ull, 0xFF, 0, 0x10001, true};

std::string HexFloat(double d) {
  std::ostringstream text;
  text << std::hexfloat << d;
  return text.str();
}

template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// Every field set to something of its own, a full-width text and one with bytes behind
// its terminator among them.
SOsprenFactoryCal Sample() {
  SOsprenFactoryCal c;
  c.atmAlpha1 = 0.006569f;
  c.atmAlpha2 = 0.01262f;
  c.atmBeta1 = -0.002276f;
  c.atmBeta2 = -0.00667f;
  c.atmX = 1.9f;
  c.driftMode = 0x01020304;
  for (int i = 0; i < 12; ++i) c.driftConst[i] = -1.5f + 0.375f * static_cast<float>(i);
  c.adjustMode = 0xBEEF;
  c.adjustGain = 1.0625f;
  c.adjustOffset = -12.5f;
  c.R = 500000.0f;
  c.B = 1400.0f;
  c.F = 1.0f;
  c.driftGain0 = 0.25f;
  c.driftGain1 = 0.5f;
  c.driftGainRate = 1e-3f;
  c.driftGainRef = 300.0f;
  c.clipTempHigh = 433.15f;
  c.rangeTempHigh = 393.15f;
  c.rangeTempLow = 263.15f;
  c.clipTempLow = 243.15f;
  c.calTempMax = 423.15f;
  c.calTempMin = 253.15f;
  c.frontPanelTemp = 301.5f;
  c.airGapTemp = 302.25f;
  c.dewarTemp = 77.125f;
  for (int i = 0; i < 7; ++i) c.aux[i] = static_cast<float>(i) * 3.5f - 7.0f;
  c.auxWord = -12345;
  SetText(c.label1, "OSP-640 Model");
  SetText(c.label2, "0123456789ABCDEF");  // fills its field: no terminator
  SetText(c.label3, "SN42");
  c.label3[10] = 'x';  // behind the terminator
  SetText(c.label4, "25mm");
  SetText(c.label5, "L-55");
  SetText(c.label6, "L1234");
  SetText(c.label7, "NB3-5");
  SetText(c.label8, "F-9");
  SetText(c.label9, "F77");
  SetText(c.label10, "further text");
  c.aux8 = 6.25f;
  return c;
}

const SOsprenFactoryCal& FieldsOf(const COsprenFactoryCalReduceObject& r) { return r; }

template <size_t N>
std::string TextHex(const char (&field)[N]) {
  return tqatest::Hex(field, N);
}

// The payload tests/peers/osprencal_payload.py packs: the packed record when order is
// empty, else the older typed form in that byte order.
Bytes Python(const SOsprenFactoryCal& c, const std::string& order, uint32_t size = 512, uint32_t version = 0x10001) {
  std::vector<std::string> a;
  if (order.empty()) {
    a = {"packed", std::to_string(size), std::to_string(version)};
  } else {
    a = {"typed", order};
  }
  const auto real = [&a](float f) { a.push_back(HexFloat(f)); };
  for (float f : {c.atmAlpha1, c.atmAlpha2, c.atmBeta1, c.atmBeta2, c.atmX}) real(f);
  a.push_back(std::to_string(c.driftMode));
  for (float f : c.driftConst) real(f);
  a.push_back(std::to_string(c.adjustMode));
  for (float f : {c.adjustGain, c.adjustOffset, c.R, c.B, c.F, c.driftGain0, c.driftGain1, c.driftGainRate,
                  c.driftGainRef, c.clipTempHigh, c.rangeTempHigh, c.rangeTempLow, c.clipTempLow, c.calTempMax,
                  c.calTempMin, c.frontPanelTemp, c.airGapTemp, c.dewarTemp})
    real(f);
  for (float f : c.aux) real(f);
  a.push_back(std::to_string(c.auxWord));
  for (const std::string& t : {TextHex(c.label1), TextHex(c.label2), TextHex(c.label3), TextHex(c.label4),
                               TextHex(c.label5), TextHex(c.label6), TextHex(c.label7), TextHex(c.label8),
                               TextHex(c.label9), TextHex(c.label10)})
    a.push_back(t);
  real(c.aux8);
  return tqatest::FromHex(tqatest::Peer("osprencal_payload.py", a));
}

Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

}  // namespace

TEST(OsprenFactoryCal, BothFormsAsPythonPacksThem) {
  COsprenFactoryCalReduceObject fresh;
  EXPECT_EQ(BaseFields::Of(fresh), kFresh);
  EXPECT_EQ(FieldsOf(fresh), SOsprenFactoryCal{});
  EXPECT_STREQ(fresh.GetName(), "OsprenFactoryCal");
  EXPECT_EQ(fresh.GetTypeID(), tqa::CGUID::Parse("A2E5AE0D-AB11-489B-96C6-2B1C1A62F451"));
  EXPECT_EQ(COsprenFactoryCalReduceObject::classTypeID(), fresh.GetTypeID());
  EXPECT_TRUE(fresh.IsCalObj());
  const Bytes empty = tqatest::Saved(fresh);
  EXPECT_EQ(empty, Python(SOsprenFactoryCal{}, ""));
  EXPECT_EQ(Head(empty, 8), (Bytes{0, 2, 0, 0, 1, 0, 1, 0}));

  COsprenFactoryCalReduceObject r;
  static_cast<SOsprenFactoryCal&>(r) = Sample();
  r.version = 0x1ABCD;  // the stored version is the record's
  const Bytes saved = tqatest::Saved(r);
  ASSERT_EQ(saved, Python(Sample(), "", 512, 0x1ABCD));
  EXPECT_TRUE(std::all_of(saved.begin() + 344, saved.end(), [](uint8_t b) { return b == 0; }));

  // The packed record ignores the byte-order flag; the typed form follows it. Either way
  // every field comes back, and a save gives the same 512 bytes.
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t version;
    bool swap;
  };
  const Case cases[] = {
      {"packed", saved, 0x10001, false},
      {"packed, big-endian stream", saved, 0x1FFFF, true},
      {"typed little-endian", Python(Sample(), "<"), 0x10000, false},
      {"typed big-endian", Python(Sample(), ">"), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    COsprenFactoryCalReduceObject back;
    back.valid = true;
    int64_t rest = -1;
    ASSERT_TRUE(tqatest::LoadFrom(back, c.payload, c.version, c.swap, &rest));
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(FieldsOf(back), Sample());
    EXPECT_EQ(BaseFields::Of(back), kFresh);
    EXPECT_EQ(tqatest::Saved(back), Python(Sample(), ""));
  }
}

TEST(OsprenFactoryCal, RefusalsAndCutStreams) {
  const SOsprenFactoryCal s = Sample();
  Bytes zeroTail = Python(s, "");
  zeroTail[400] = 0xAA;  // the zero tail is not read
  struct Case {
    const char* what;
    Bytes payload;
    bool accepted;
  };
  const Case cases[] = {
      {"size 511", Python(s, "", 511), false},
      {"size 513", Python(s, "", 513), false},
      {"version 0x20000", Python(s, "", 512, 0x20000), false},
      {"version 0x1FFFF", Python(s, "", 512, 0x1FFFF), true},
      {"zero tail set", zeroTail, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    COsprenFactoryCalReduceObject r;
    static_cast<SOsprenFactoryCal&>(r) = s;
    r.valid = true;
    EXPECT_EQ(tqatest::LoadFrom(r, c.payload, 0x10001), c.accepted);
    EXPECT_EQ(FieldsOf(r), c.accepted ? s : SOsprenFactoryCal{});
    EXPECT_FALSE(r.valid);
  }
  // The packed record cut anywhere: nothing taken.
  const Bytes whole = Python(s, "");
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    COsprenFactoryCalReduceObject r;
    static_cast<SOsprenFactoryCal&>(r) = s;
    ASSERT_FALSE(tqatest::LoadFrom(r, Head(whole, cut), 0x10001)) << cut;
    ASSERT_EQ(FieldsOf(r), SOsprenFactoryCal{}) << cut;
  }
  // The typed form cut: the fields read whole stay, so the stored value of the last one
  // cut part-way is not taken (the atmosphere's five floats, then the drift mode).
  const Bytes typed = Python(s, "<");
  ASSERT_EQ(typed.size(), 344u - 8u);
  for (size_t cut : {0, 3, 4, 19, 20, 23, 24}) {
    COsprenFactoryCalReduceObject r;
    ASSERT_FALSE(tqatest::LoadFrom(r, Head(typed, cut), 0x10000)) << cut;
    const float atm[5] = {s.atmAlpha1, s.atmAlpha2, s.atmBeta1, s.atmBeta2, s.atmX};
    const float got[5] = {r.atmAlpha1, r.atmAlpha2, r.atmBeta1, r.atmBeta2, r.atmX};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], 4 * (i + 1) <= cut ? atm[i] : 0.0f) << cut << " " << i;
    EXPECT_EQ(r.driftMode, cut >= 24 ? s.driftMode : 0u) << cut;
  }
  for (size_t cut = 0; cut < typed.size(); ++cut) {
    COsprenFactoryCalReduceObject r;
    ASSERT_FALSE(tqatest::LoadFrom(r, Head(typed, cut), 0x10000)) << cut;
  }
  COsprenFactoryCalReduceObject r;
  EXPECT_FALSE(r.Load(nullptr, 0x10001, 0));
  EXPECT_FALSE(r.Save(nullptr, 0));
}

TEST(OsprenFactoryCal, CopiesDuplicateDefaultAndTheInfoFile) {
  COsprenFactoryCalReduceObject r;
  static_cast<SOsprenFactoryCal&>(r) = Sample();
  const BaseFields base{true, 9, 3, 2, 0x10005, false};
  base.ApplyTo(r);

  COsprenFactoryCalReduceObject copied(r);
  EXPECT_EQ(BaseFields::Of(copied), base);
  EXPECT_EQ(FieldsOf(copied), Sample());

  // The copy holds each text up to its terminator: the stray byte behind label3's goes,
  // the full-width label2 stays whole.
  const auto dup = std::dynamic_pointer_cast<COsprenFactoryCalReduceObject>(r.Duplicate());
  ASSERT_TRUE(dup);
  EXPECT_EQ(BaseFields::Of(*dup), (BaseFields{true, 9, 3, 2, 0x10001, false}));
  SOsprenFactoryCal want = Sample();
  want.label3[10] = 0;
  EXPECT_EQ(FieldsOf(*dup), want);
  EXPECT_EQ(std::string(dup->label2, 16), "0123456789ABCDEF");

  r.Default();
  EXPECT_EQ(FieldsOf(r), SOsprenFactoryCal{});
  EXPECT_EQ(BaseFields::Of(r), (BaseFields{false, 9, 3, 2, 0x10005, false}));

  auto* factory = tqa::reduce::reduceObjectFactory();
  EXPECT_TRUE(std::dynamic_pointer_cast<COsprenFactoryCalReduceObject>(factory->CreateByName("OsprenFactoryCal")));
  EXPECT_FALSE(COsprenFactoryCalReduceObject::Register());
  std::vector<std::string> names;
  factory->GetNames(names);
  tqatest::ExpectTableOrder(names);

  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "big-endian" : "little-endian");
    CReduceObjectArray array;
    auto a = factory->Create<COsprenFactoryCalReduceObject>();
    static_cast<SOsprenFactoryCal&>(*a) = Sample();
    a->valid = true;
    a->preset = 2;
    array.push_back(a);
    tqa::CMemFile file;
    file.swapBytes = swap;
    ASSERT_TRUE(tqa::reduce::SaveInfoFile(&file, array, 0));
    CReduceObjectArray loaded;
    std::vector<tqa::reduce::SInfoFileBlock> blocks;
    file.SeekToBegin();
    ASSERT_TRUE(tqa::reduce::LoadInfoFile(&file, loaded, blocks, 0));
    const auto back = loaded.GetObjectOfType<COsprenFactoryCalReduceObject>(2, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(FieldsOf(*back), Sample());
    EXPECT_TRUE(back->valid);
  }
}

// ---- converter ----

namespace {

// The typical calibration with its range 40 K higher per preset.
_cal_param_t ShiftedCal(uint8_t preset) {
  _cal_param_t t = ospfixture::TypicalCal();
  const float shift = 40.0f * preset;  // the block is packed: no pointers to its fields
  t.calTempMin += shift;
  t.calTempMax += shift;
  t.rangeTempLow += shift;
  t.rangeTempHigh += shift;
  t.clipTempLow += shift;
  t.clipTempHigh += shift;
  return t;
}

// A recording of counts whose presets in `present` carry a factory calibration each (the
// typical one, its range and adjustment shifted per preset) and object parameters.
struct Recording {
  explicit Recording(std::vector<uint8_t> present, std::vector<uint8_t> calibratedPresets = {}) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    for (auto& p : info->presets) p.available = false;
    for (uint8_t p : present) info->presets[p].available = true;
    if (calibratedPresets.empty()) calibratedPresets = present;
    for (uint8_t p : calibratedPresets) AddCal(p);
    params = objects.GetObjectParameters(true);
    params->emissivity = 0.95f;
    params->distance = 10.0f;
    params->reflectedTemp = 293.15f;
    params->atmosphereTemp = 288.15f;
    params->relativeHumidity = 0.5f;
  }
  std::shared_ptr<COsprenFactoryCalReduceObject> AddCal(uint8_t preset) {
    auto c = std::make_shared<COsprenFactoryCalReduceObject>();
    c->valid = true;
    c->preset = preset;
    ospfixture::CopyToRecord(ShiftedCal(preset), *c);
    c->adjustGain = 1.0f + 0.5f * preset;
    c->adjustOffset = 10.0f * preset;
    c->adjustMode = 0;  // as recorded: the converter applies the adjustment all the same
    c->frontPanelTemp = 300.0f;
    c->airGapTemp = 301.0f;
    c->dewarTemp = 80.0f;
    objects.push_back(c);
    return c;
  }
  CReduceObjectArray objects;
  std::shared_ptr<CObjectParametersReduceObject> params;
};

// The measurement object the converter should hold for a preset, configured by hand from
// the recording's calibration record and object parameters.
COspMeasConv Expected(Recording& rec, uint8_t preset, float emissivity, float distance) {
  const auto c = rec.objects.GetObjectOfType<COsprenFactoryCalReduceObject>(preset, false);
  _adjust_par_t adjust{};
  adjust.mode = 2;
  adjust.gain = c->adjustGain;
  adjust.offset = c->adjustOffset;
  _tdrift_par_t drift{};
  _object_par_t object{emissivity,
                       rec.params->reflectedTemp,
                       rec.params->atmosphereTemp,
                       distance,
                       rec.params->relativeHumidity,
                       rec.params->estAtmosphericTransmission,
                       rec.params->extOpticsTemp,
                       rec.params->extOpticsTransmission,
                       {}};
  _cal_param_t cal = ShiftedCal(preset);
  COspMeasConv m;
  m.init(&adjust, &drift, &object, &cal, true);
  _imageinfo_t info{};
  info.frontPanelTemp = c->frontPanelTemp;
  info.airGapTemp = c->airGapTemp;
  info.dewarTemp = c->dewarTemp;
  m.UpdateFromTempSens(&info);
  return m;
}

double ExpectedValue(const COspMeasConv& m, EUnit unit, uint16_t count, uint8_t& status, ETempType scale) {
  switch (unit) {
    case EUnit::ObjectSignal: return m.imgToObjectSignal(count, &status);
    case EUnit::RadianceFactory: return m.imgToRad(count, &status);
    default: return m.imgToTemp(count, &status, scale);
  }
}

const uint16_t kCounts[] = {0, 1, 2000, 5000, 8191, 12000, 16383};

}  // namespace

TEST(OsprenConverter, SupportedUnitsAndRegistration) {
  Recording rec({0});
  struct Case {
    const char* what;
    EUnit base;
    bool valid;
    bool result;
  };
  const Case cases[] = {
      {"counts with a valid calibration", EUnit::Counts, true, true},
      {"base unit object signal", EUnit::ObjectSignal, true, false},
      {"calibration not valid", EUnit::Counts, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec.objects.GetObjectOfType<COsprenFactoryCalReduceObject>(0, false)->valid = c.valid;
    std::vector<EUnit> units = {EUnit::RGB24};
    EXPECT_EQ(COsprenConverter::SupportedUnits(units, c.base, rec.objects), c.result);
    EXPECT_EQ(units, c.result ? (std::vector<EUnit>{EUnit::RGB24, EUnit::Counts, EUnit::RadianceFactory,
                                                     EUnit::ObjectSignal, EUnit::TemperatureFactory})
                              : std::vector<EUnit>{EUnit::RGB24});
  }
  CReduceObjectArray none;
  none.GetSourceInfo(true);
  std::vector<EUnit> units;
  EXPECT_FALSE(COsprenConverter::SupportedUnits(units, EUnit::Counts, none));
  EXPECT_TRUE(units.empty());

  auto* factory = tqa::reduce::converterFactory();
  const auto made = factory->CreateByName("OsprenConverter");
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<COsprenConverter*>(made.get()), nullptr);
  EXPECT_EQ(made->id(), tqa::CGUID::Parse("{1DB97A6E-888B-45D3-B28D-9C29582E75E2}"));
  EXPECT_EQ(factory->GetGUIDFromName("OsprenConverter"), COsprenConverter::ID);
  EXPECT_TRUE(made->canChangeObjectParameters() && made->canUseLUT() && made->isReversable());
  EXPECT_FALSE(static_cast<COsprenConverter*>(made.get())->needIndicies());
  EXPECT_FALSE(COsprenConverter::Register());
}

TEST(OsprenConverter, InitConfiguresPresentPresetsFromTheirRecords) {
  // Presets 0 and 1 present, a record for preset 0 alone: refused, nothing calibrated.
  {
    Recording rec({0, 1}, {0});
    COsprenConverter conv;
    EXPECT_FALSE(conv.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::TemperatureFactory,
                           ETempType::Celsius, 0));
    for (uint8_t p = 0; p < 4; ++p) EXPECT_FALSE(conv.calibrated(p)) << int(p);
    float out = 0;
    uint8_t status = 0;
    EXPECT_FALSE(conv.SignalToOutput(5000, out, status, 0));
    // A record for all presets serves the missing one.
    auto all = rec.AddCal(0);
    all->preset = 0xFF;
    EXPECT_TRUE(conv.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::TemperatureFactory,
                          ETempType::Celsius, 0));
    EXPECT_TRUE(conv.calibrated(0) && conv.calibrated(1));
  }
  // Each present preset converts as a measurement object configured by hand from its own
  // record, in every output unit; the used transmission is written back.
  Recording rec({0, 2});
  rec.params->atmosphericTransmission = -1.0f;
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    COsprenConverter conv;
    ASSERT_TRUE(conv.Init(EUnit::Counts, ETempType::Celsius, rec.objects, unit, ETempType::Fahrenheit, 0));
    EXPECT_FALSE(conv.calibrated(1));
    EXPECT_FALSE(conv.calibrated(3));
    for (uint8_t p : {0, 2}) {
      ASSERT_TRUE(conv.calibrated(p));
      const COspMeasConv want = Expected(rec, p, 0.95f, 10.0f);
      EXPECT_EQ(rec.params->atmosphericTransmission, static_cast<float>(want.getUsedAtmTao()));
      float table[16384];
      uint8_t tableStatus[16384];
      ASSERT_TRUE(conv.SignalToOutput(0, 16383, table, tableStatus, p));
      for (uint16_t count : kCounts) {
        uint8_t ws = 0;
        const double w = ExpectedValue(want, unit, count, ws, ETempType::Fahrenheit);
        float out = -1;
        uint8_t status = 99;
        // A temperature without a signal to come from is flagged in the table and refused
        // one by one.
        const bool refused = unit == EUnit::TemperatureFactory && (ws & 32) != 0;
        ASSERT_EQ(conv.SignalToOutput(count, out, status, p), !refused) << int(p) << " " << count;
        if (refused) {
          EXPECT_EQ(table[count], static_cast<float>(w));
          EXPECT_EQ(tableStatus[count], ws);
          EXPECT_EQ(ws & 34, 34);
          continue;
        }
        EXPECT_EQ(out, static_cast<float>(w)) << int(p) << " " << count;
        EXPECT_EQ(status, ws);
        EXPECT_EQ(table[count], out);
        EXPECT_EQ(tableStatus[count], status);
      }
    }
  }
}

TEST(OsprenConverter, PresetArgumentsAndSingleValues) {
  Recording rec({0, 1});
  COsprenConverter conv;
  ASSERT_TRUE(conv.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::TemperatureFactory,
                        ETempType::Celsius, 0));
  const bool second[2] = {false, true};
  ASSERT_TRUE(conv.Update(rec.objects, second, 2, 0));  // current preset 1
  float p1 = 0, p0 = 0;
  uint8_t s = 0;
  ASSERT_TRUE(conv.SignalToOutput(6000, p1, s, 1));
  ASSERT_TRUE(conv.SignalToOutput(6000, p0, s, 0));
  ASSERT_NE(p0, p1);

  struct Case {
    const char* what;
    uint8_t preset;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {"0xFF: the current preset", 0xFF, true, p1},
      {"preset 0", 0, true, p0},
      {"preset 2, not present", 2, false, 0},
      {"preset 4, no slot", 4, false, 0},
      {"preset 200", 200, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    float out = -7;
    uint8_t status = 0xA5;
    EXPECT_EQ(conv.SignalToOutput(6000, out, status, c.preset), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : -7.0f);
    float range[3] = {-7, -7, -7};
    EXPECT_EQ(conv.SignalToOutput(6000, 6002, range, nullptr, c.preset), c.ok);
    EXPECT_EQ(range[0], c.ok ? c.value : -7.0f);
    uint16_t count = 0xA5A5;
    EXPECT_EQ(conv.OutputToSignal(50.0f, count, status, c.preset), c.ok);
    if (!c.ok) {
      EXPECT_EQ(count, 0xA5A5);
    }
    float base = -7;
    EXPECT_EQ(conv.OutputToBase(50.0f, base, status, c.preset), c.ok);
    EXPECT_EQ(base, c.ok ? static_cast<float>(count) : -7.0f);
  }

  // The value of BaseToOutput is truncated to 32 bits and its low 16 bits taken.
  struct Value {
    float in;
    uint16_t count;
  };
  for (const Value v : {Value{6000.9f, 6000}, Value{-1.0f, 65535}, Value{70000.7f, 4464}, Value{NAN, 0}}) {
    float want = 0, got = -7;
    uint8_t ws = 0, gs = 0;
    const bool converts = conv.SignalToOutput(v.count, want, ws, 0);
    ASSERT_EQ(conv.BaseToOutput(v.in, got, gs, 0), converts) << v.in;
    if (!converts) continue;  // a temperature without a signal, refused alike
    EXPECT_EQ(got, want) << v.in;
    EXPECT_EQ(gs, ws);
  }

  // A temperature far above the range: the largest count, flagged above range.
  uint16_t count = 0;
  uint8_t status = 0;
  ASSERT_TRUE(conv.OutputToSignal(5000.0f, count, status, 0));
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(status, 4);

  // The current preset beyond the slots: 0xFF refused; the guess starts from preset 0.
  const bool sixth[6] = {false, false, false, false, false, true};
  ASSERT_TRUE(conv.Update(rec.objects, sixth, 6, 0));
  float out = -7;
  EXPECT_FALSE(conv.SignalToOutput(6000, out, s, 0xFF));
  EXPECT_EQ(out, -7.0f);
  EXPECT_LT(conv.GuessPresetFromOutput(20.0f), 2);
  uint16_t frame[4] = {1, 2, 3, 4};
  float converted[4] = {-7, -7, -7, -7};
  EXPECT_FALSE(conv.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(converted, EDataType::Flt32),
                                 nullptr, 4));
  EXPECT_EQ(converted[0], -7.0f);
}

TEST(OsprenConverter, RefusedUnitsAndTypesWriteNothing) {
  Recording rec({0});
  COsprenConverter counts;
  ASSERT_TRUE(counts.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::Counts, ETempType::Celsius, 0));
  float out = -7;
  uint8_t status = 0xA5;
  uint16_t count = 0xA5A5;
  EXPECT_FALSE(counts.SignalToOutput(100, out, status, 0));
  EXPECT_FALSE(counts.UpdateLUT(0));
  EXPECT_EQ(counts.GuessPresetFromOutput(1e9f), 0);  // Counts: the current preset

  COsprenConverter sig;
  ASSERT_TRUE(sig.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::ObjectSignal, ETempType::Celsius, 0));
  EXPECT_FALSE(sig.OutputToSignal(1.0f, count, status, 0));  // object signal is not turned back
  EXPECT_EQ(count, 0xA5A5);
  EXPECT_FALSE(sig.UpdateLUT(4));

  uint16_t frame[4] = {10, 20, 30, 40};
  float converted[4] = {-7, -7, -7, -7};
  uint8_t statuses[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  const uint8_t presets[4] = {0, 0, 0, 0};
  const uint32_t indices[2] = {1, 3};
  const STypedData type10(frame, static_cast<EDataType>(10));
  const STypedData out32(converted, EDataType::Flt32);
  EXPECT_FALSE(sig.BaseToOutput(type10, out32, statuses, 4));
  EXPECT_FALSE(sig.BaseToOutput(type10, indices, 2, out32, statuses));
  EXPECT_FALSE(sig.BaseToOutput(type10, presets, out32, statuses, 4));
  EXPECT_FALSE(sig.BaseToOutput(type10, presets, indices, 2, out32, statuses));
  EXPECT_FALSE(sig.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(converted, EDataType::RGB24),
                                statuses, 4));
  const uint8_t* noPresets = nullptr;
  EXPECT_FALSE(sig.BaseToOutput(STypedData(frame, EDataType::UInt16), noPresets, out32, statuses, 4));
  EXPECT_FALSE(sig.BaseToOutput(STypedData(frame, EDataType::UInt16), noPresets, indices, 2, out32, statuses));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(converted[i], -7.0f);
    EXPECT_EQ(statuses[i], 0xA5);
  }
  EXPECT_EQ(sig.tableFills(), 0u);
}

// A calibration whose radiance curves do not fit (a range of no width) gives no radiance:
// every form refuses and writes nothing, where it once served another fit's curves or
// zeros. Its temperatures need no fit and still convert.
TEST(OsprenConverter, RadianceWithoutFittedCurvesIsRefused) {
  Recording rec({0});
  auto cal = rec.objects.GetObjectOfType<COsprenFactoryCalReduceObject>(0, false);
  cal->calTempMax = cal->calTempMin;
  COsprenConverter radiance;
  ASSERT_TRUE(
      radiance.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::RadianceFactory, ETempType::Celsius, 0));
  float out = -7;
  uint8_t status = 0xA5;
  uint16_t count = 0xA5A5;
  float range[3] = {-7, -7, -7};
  EXPECT_FALSE(radiance.SignalToOutput(4000, out, status, 0));
  EXPECT_FALSE(radiance.SignalToOutput(4000, 4002, range, nullptr, 0));
  EXPECT_FALSE(radiance.OutputToSignal(1.0f, count, status, 0));
  EXPECT_FALSE(radiance.UpdateLUT(0));
  uint16_t frame[2] = {4000, 5000};
  float converted[2] = {-7, -7};
  EXPECT_FALSE(
      radiance.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(converted, EDataType::Flt32), nullptr, 2));
  EXPECT_EQ(out, -7.0f);
  EXPECT_EQ(count, 0xA5A5);
  for (float v : range) EXPECT_EQ(v, -7.0f);
  for (float v : converted) EXPECT_EQ(v, -7.0f);

  COsprenConverter temperature;
  ASSERT_TRUE(temperature.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::TemperatureFactory,
                               ETempType::Celsius, 0));
  EXPECT_TRUE(temperature.SignalToOutput(4000, out, status, 0));
  EXPECT_TRUE(temperature.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(converted, EDataType::Flt32),
                                       nullptr, 2));
}

TEST(OsprenConverter, PushesKeepTheBaseTablesAside) {
  Recording rec({0});
  COsprenConverter conv;
  ASSERT_TRUE(conv.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::TemperatureFactory,
                        ETempType::Celsius, 0));
  EXPECT_FALSE(conv.PopObjectParameters());  // nothing pushed
  EXPECT_FALSE(conv.PushObjectParameters(nullptr));

  uint16_t frame[3] = {3000, 8000, 12000};
  const auto convert = [&](float (&out)[3]) {
    return conv.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(out, EDataType::Flt32), nullptr, 3);
  };
  float base[3], pushed[3], popped[3], again[3];
  ASSERT_TRUE(convert(base));
  EXPECT_EQ(conv.tableFills(), 1u);
  const float* baseTable = conv.table(0);

  CObjectParametersReduceObject half;
  half.emissivity = 0.5f;
  half.distance = 3.0f;
  half.reflectedTemp = 100.0f;  // does not follow a push
  ASSERT_TRUE(conv.PushObjectParameters(&half));
  EXPECT_FALSE(conv.tableValid(0));
  ASSERT_TRUE(convert(pushed));
  EXPECT_EQ(conv.tableFills(), 2u);
  const COspMeasConv want = Expected(rec, 0, 0.5f, 3.0f);
  for (int i = 0; i < 3; ++i) {
    uint8_t ws = 0;
    EXPECT_EQ(pushed[i], static_cast<float>(want.imgToTemp(frame[i], &ws, ETempType::Celsius))) << i;
    EXPECT_NE(pushed[i], base[i]);
  }
  const float* pushedTable = conv.table(0);
  EXPECT_NE(pushedTable, baseTable);

  // The pop brings the base tables back valid: no refill.
  ASSERT_TRUE(conv.PopObjectParameters());
  EXPECT_TRUE(conv.tableValid(0));
  EXPECT_EQ(conv.table(0), baseTable);
  ASSERT_TRUE(convert(popped));
  EXPECT_EQ(conv.tableFills(), 2u);
  EXPECT_EQ(std::memcmp(popped, base, sizeof base), 0);
  float single = 0;
  uint8_t s = 0;
  ASSERT_TRUE(conv.SignalToOutput(frame[1], single, s, 0));
  EXPECT_EQ(single, base[1]);  // the measurement object is back at the base parameters

  // Nested pushes: the popped set's tables are recycled, and popping the inner push
  // restores the outer one's parameters.
  ASSERT_TRUE(conv.PushObjectParameters(&half));
  EXPECT_EQ(conv.table(0), pushedTable);
  ASSERT_TRUE(convert(again));
  EXPECT_EQ(std::memcmp(again, pushed, sizeof again), 0);
  CObjectParametersReduceObject other;
  other.emissivity = 0.8f;
  ASSERT_TRUE(conv.PushObjectParameters(&other));
  ASSERT_TRUE(conv.PopObjectParameters());
  ASSERT_TRUE(conv.SignalToOutput(frame[1], single, s, 0));
  EXPECT_EQ(single, pushed[1]);
  ASSERT_TRUE(conv.PopObjectParameters());
  ASSERT_TRUE(conv.SignalToOutput(frame[1], single, s, 0));
  EXPECT_EQ(single, base[1]);
  EXPECT_FALSE(conv.PopObjectParameters());

  // Moves take the tables and the stacks along.
  ASSERT_TRUE(conv.PushObjectParameters(&half));
  COsprenConverter moved(std::move(conv));
  EXPECT_TRUE(moved.PopObjectParameters());
  EXPECT_EQ(moved.table(0), baseTable);
}

TEST(OsprenConverter, GuessTakesTheNearestRangeMiddle) {
  Recording rec({0, 1, 2});
  COsprenConverter conv;
  // Range middles: 338.15 K, 378.15 K and 418.15 K.
  struct Case {
    EUnit unit;
    ETempType scale;
    float value;
    uint8_t preset;
  };
  const auto init = [&](EUnit unit, ETempType scale) {
    ASSERT_TRUE(conv.Init(EUnit::Counts, ETempType::Celsius, rec.objects, unit, scale, 0));
  };
  const Case cases[] = {
      {EUnit::TemperatureFactory, ETempType::Kelvin, 380.0f, 1},
      {EUnit::TemperatureFactory, ETempType::Kelvin, 400.0f, 2},
      {EUnit::TemperatureFactory, ETempType::Celsius, 140.0f, 2},
      {EUnit::TemperatureFactory, ETempType::Celsius, -100.0f, 0},
      {EUnit::TemperatureFactory, ETempType::Fahrenheit, 200.0f, 1},  // 366.48 K
      {EUnit::Counts, ETempType::Celsius, 140.0f, 0},
  };
  for (const auto& c : cases) {
    init(c.unit, c.scale);
    EXPECT_EQ(conv.GuessPresetFromOutput(c.value), c.preset) << c.value;
  }
  // Object signal and radiance: the reference is the middle's signal or radiance.
  init(EUnit::ObjectSignal, ETempType::Celsius);
  EXPECT_EQ(conv.GuessPresetFromOutput(static_cast<float>(conv.measurement(1).tempToObjSig(378.15) * 1.01)), 1);
  init(EUnit::RadianceFactory, ETempType::Celsius);
  EXPECT_EQ(conv.GuessPresetFromOutput(conv.measurement(2).tempToRad(418.15f - 273.15f)), 2);
  EXPECT_EQ(conv.GuessPresetFromOutput(conv.measurement(0).tempToRad(338.15f - 273.15f)), 0);
}

TEST(OsprenConverter, ARecordingThroughTheConversionContext) {
  Recording rec({0, 1, 2, 3});
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  std::vector<uint16_t> frame;
  std::vector<uint8_t> presets;
  for (uint32_t i = 0; i < 64; ++i) {
    frame.push_back(static_cast<uint16_t>(i * 257 % 16384));
    presets.push_back(static_cast<uint8_t>(i % 4));
  }
  const auto n = static_cast<uint32_t>(frame.size());
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    SCOPED_TRACE(static_cast<int>(unit));
    ASSERT_TRUE(ctx.SetUnit(unit, ETempType::Kelvin));
    auto* conv = dynamic_cast<COsprenConverter*>(ctx.converter().get());
    ASSERT_NE(conv, nullptr);
    const bool all[4] = {true, true, true, true};
    ASSERT_TRUE(ctx.Update(all, 4, 0));

    std::vector<float> out(n, -7.0f);
    std::vector<uint8_t> status(n, 0xA5);
    ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), STypedData(out.data(), EDataType::Flt32),
                            status.data(), n));
    for (uint32_t i = 0; i < n; ++i) {
      float want = 0;
      uint8_t ws = 0;
      // A temperature without a signal to come from is refused one by one, flagged in the frame.
      if (!conv->SignalToOutput(frame[i], want, ws, 0)) {
        ASSERT_EQ(unit, EUnit::TemperatureFactory) << i;
        ASSERT_EQ(status[i] & 34, 34) << i;
        continue;
      }
      ASSERT_EQ(out[i], want) << i;
      ASSERT_EQ(status[i], ws) << i;
    }
    // Each pixel through the table of its own preset.
    ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), presets.data(),
                            STypedData(out.data(), EDataType::Flt32), status.data(), n));
    for (uint32_t i = 0; i < n; ++i) {
      float want = 0;
      uint8_t ws = 0;
      // A temperature without a signal to come from is refused one by one, flagged in the frame.
      if (!conv->SignalToOutput(frame[i], want, ws, presets[i])) {
        ASSERT_EQ(unit, EUnit::TemperatureFactory) << i;
        ASSERT_EQ(status[i] & 34, 34) << i;
        continue;
      }
      ASSERT_EQ(out[i], want) << i;
      ASSERT_EQ(status[i], ws) << i;
    }
    const uint32_t indices[3] = {63, 2, 5};
    std::vector<float> listed(3, -7.0f);
    ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), presets.data(), indices, 3,
                            STypedData(listed.data(), EDataType::Flt32), nullptr));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i], out[indices[i]]);

    // A preset byte of 4 refuses the frame, in both forms; nothing is written.
    std::vector<uint8_t> bad = presets;
    bad[40] = 4;
    std::vector<float> untouched(n, -7.0f);
    EXPECT_FALSE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), bad.data(),
                             STypedData(untouched.data(), EDataType::Flt32), nullptr, n));
    const uint32_t hit[2] = {1, 40};
    EXPECT_FALSE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), bad.data(), hit, 2,
                             STypedData(untouched.data(), EDataType::Flt32), nullptr));
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](float f) { return f == -7.0f; }));
    // Listed pixels whose presets are in range pass though others are not.
    const uint32_t fine[2] = {1, 41};
    EXPECT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), bad.data(), fine, 2,
                            STypedData(untouched.data(), EDataType::Flt32), nullptr));
  }
}

// Frame after frame through one context while each input of the tables changes in turn:
// always what a fresh context gives.
TEST(OsprenConverter, TablesFollowEveryInput) {
  using followcheck::SChange;
  Recording rec({0, 1});
  const auto cal0 = rec.objects.GetObjectOfType<COsprenFactoryCalReduceObject>(0, false);
  const std::vector<uint16_t> counts = followcheck::Counts(700, 3000, 30);
  const EUnit t = EUnit::TemperatureFactory, o = EUnit::ObjectSignal;
  const ETempType c = ETempType::Celsius, k = ETempType::Kelvin;
  followcheck::ExpectTablesFollow(
      rec.objects, t, c, counts,
      {{"emissivity", [&] { rec.params->emissivity = 0.7f; }, t, c},
       {"distance", [&] { rec.params->distance = 300.0f; }, t, c},
       {"reflected temperature", [&] { rec.params->reflectedTemp = 310.0f; }, t, c},
       {"adjustment", [&] { cal0->adjustGain = 1.2f; }, t, c},
       {"adjustment offset", [&] { cal0->adjustOffset = 25.0f; }, t, c},
       {"camera temperature", [&] { cal0->frontPanelTemp = 305.0f; }, t, c, 0, false},
       {"preset", nullptr, t, c, 1},
       {"scale", nullptr, t, k, 1},
       {"unit", nullptr, o, k, 1},
       {"back to preset 0", nullptr, o, k, 0}});
}

// An emissivity or a transmission of 0 or below, or NaN, leaves the compensation nothing
// the formula allows: every value of every unit carries the invalid bit on every path,
// set in the recording or pushed for a region, and single values and reverses are
// refused; the pop brings the recording's parameters back.
TEST(OsprenConverter, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    for (const convcheck::SOutside& k : convcheck::kCompensationOutside) {
      const std::string what = std::string(k.what) + " unit " + std::to_string(int(unit));
      {
        Recording rec({0, 1, 2, 3});
        convcheck::SetOutside(*rec.params, k);
        convcheck::TContext<COsprenConverter> ctx(rec.objects, unit, ETempType::Celsius);
        ASSERT_NE(ctx.converter, nullptr) << what;
        convcheck::ExpectEveryValueInvalid(*ctx.converter, 16383, what + " in the recording");
      }
      // Emissivity and distance are what a push changes (a region's own values).
      if (k.emissivity > 0.0f) continue;
      Recording rec({0, 1, 2, 3});
      convcheck::TContext<COsprenConverter> ctx(rec.objects, unit, ETempType::Kelvin);
      ASSERT_NE(ctx.converter, nullptr) << what;
      CObjectParametersReduceObject own;
      own.emissivity = k.emissivity;
      own.distance = 10.0f;
      convcheck::ExpectPushedInvalid(*ctx.converter, own, 16383, 9000, what);
    }
  }
}

// A float count that is not finite indexes a table entry no one computed from it: flagged
// invalid in every unit on every base form, the finite counts beside it as in counts.
TEST(OsprenConverter, FloatCountsThatAreNotFiniteAreFlagged) {
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    Recording rec({0, 1, 2, 3});
    convcheck::TContext<COsprenConverter> ctx(rec.objects, unit, ETempType::Celsius);
    ASSERT_NE(ctx.converter, nullptr);
    convcheck::ExpectNotFiniteCountsInvalid(*ctx.converter, 9000, "unit " + std::to_string(int(unit)));
  }
}
