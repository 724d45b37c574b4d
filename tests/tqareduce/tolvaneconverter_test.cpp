// The Tolvane converter through the conversion context on synthetic recordings: the
// units it offers, presets with and without a calibration, the current preset, output
// unit 0, saved object parameters, the preset guess and the refused arguments; its tables
// against the Ulvane model bit for bit and its frames against a numpy gather through
// those tables for every pair of element types.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "converter_checks.h"
#include "follow_checks.h"
#include "bytes.h"
#include "support.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvaneconverter.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/ulvaneconv.h"

namespace {

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using tqa::reduce::CConvertContext;
using tqa::reduce::converterFactory;
using tqa::reduce::CObjectParametersReduceObject;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CTolvaneConverter;
using tqa::reduce::CTolvaneFactoryCalReduceObject;
using tqa::reduce::CUlvaneConv;

constexpr uint32_t kN = CTolvaneConverter::kTableSize;

struct Cal {
  float C, TMin, TMax;
  uint32_t Underflow, Overflow;
};
// 2000 counts near 280 K and 12000 near 340 K (the Ulvane model's own test calibration),
// and a hotter range beside it.
constexpr Cal kCool{10, 250, 350, 1000, 15000};
constexpr Cal kHot{-900, 350, 450, 500, 20000};

std::shared_ptr<CTolvaneFactoryCalReduceObject> Record(const Cal& c, int preset, bool valid = true) {
  auto r = std::make_shared<CTolvaneFactoryCalReduceObject>();
  r->TypeID = 2;
  r->A = 0.0078605f;
  r->B = -0.00035168f;
  r->C = c.C;
  r->D = 0.01f;
  r->E = -100;
  r->F = 1;
  r->Underflow = c.Underflow;
  r->Overflow = c.Overflow;
  r->TMin = c.TMin;
  r->TMax = c.TMax;
  r->IntTime = 100;
  r->CameraTemp = 31.5f;
  r->valid = valid;
  r->preset = static_cast<uint8_t>(preset);
  return r;
}

// A counts recording with the given presets and calibration records.
struct Recording {
  Recording(std::initializer_list<int> presets,
            std::initializer_list<std::shared_ptr<CTolvaneFactoryCalReduceObject>> calibrations) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    info->baseTempType = ETempType::Kelvin;
    for (int p : presets) info->presets[static_cast<size_t>(p)].available = true;
    for (const auto& c : calibrations) objects.push_back(c);
    auto parameters = objects.GetObjectParameters(true);
    parameters->emissivity = 0.9f;
    parameters->reflectedTemp = 295.0f;
    parameters->atmosphereTemp = 293.0f;
    parameters->estAtmosphericTransmission = 0.95f;
  }
  CReduceObjectArray objects;
};

// The context set to factory temperature with the presets active; its converter.
std::shared_ptr<CTolvaneConverter> Open(CConvertContext& ctx, Recording& rec, std::initializer_list<bool> active,
                                        ETempType scale = ETempType::Celsius) {
  ctx.setReduceObjs(&rec.objects);
  if (!ctx.SetUnit(EUnit::TemperatureFactory, scale)) return nullptr;
  const std::vector<bool> flags(active);
  bool presets[8] = {};
  for (size_t p = 0; p < flags.size(); ++p) presets[p] = flags[p];
  if (!ctx.Update(presets, static_cast<uint8_t>(flags.size()), 0)) return nullptr;
  return std::dynamic_pointer_cast<CTolvaneConverter>(ctx.converter());
}

// The Ulvane model's own range conversion of a record under the recording's parameters.
void ModelTable(const Recording& rec, const std::shared_ptr<CTolvaneFactoryCalReduceObject>& cal, ETempType scale,
                std::vector<float>& values, std::vector<uint8_t>& status) {
  CUlvaneConv model;
  model.SetUlvane(cal);
  model.SetObjectParameters(const_cast<CReduceObjectArray&>(rec.objects).GetObjectParameters(false));
  values.assign(kN, -1.0f);
  status.assign(kN, 0xEE);
  ASSERT_TRUE(model.DLToTemp(0, 0xFFFF, values.data(), status.data(), scale));
}

std::vector<uint16_t> Ramp() {
  std::vector<uint16_t> in(kN);
  for (uint32_t k = 0; k < kN; ++k) in[k] = static_cast<uint16_t>(k);
  return in;
}

STypedData U16(std::vector<uint16_t>& v) { return {v.data(), EDataType::UInt16}; }
STypedData F32(std::vector<float>& v) { return {v.data(), EDataType::Flt32}; }

TEST(TolvaneConverter, RegisteredWithItsNameIdAndUnits) {
  auto r = converterFactory();
  EXPECT_EQ(r->GetGUIDFromName("TolvaneConverter"), CTolvaneConverter::ID);
  const auto made = r->CreateByName("TolvaneConverter");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "TolvaneConverter");
  EXPECT_EQ(made->id(), CTolvaneConverter::ID);
  EXPECT_TRUE(made->canChangeObjectParameters());
  EXPECT_TRUE(made->canUseLUT());
  EXPECT_TRUE(made->isReversable());
  EXPECT_FALSE(dynamic_cast<CTolvaneConverter&>(*made).needIndicies());

  struct Case {
    const char* what;
    EUnit base;
    bool valid;
    bool result;
    void (*spoil)(CTolvaneFactoryCalReduceObject&);
  };
  const auto keep = [](CTolvaneFactoryCalReduceObject&) {};
  // A calibration the measurement math refuses converts no value: it offers nothing.
  for (const Case& c :
       {Case{"base 3", EUnit::ObjectSignal, true, false, keep}, Case{"invalid record", EUnit::Counts, false, false, keep},
        Case{"valid record", EUnit::Counts, true, true, keep},
        Case{"B of 0", EUnit::Counts, true, false, [](CTolvaneFactoryCalReduceObject& r) { r.B = 0; }},
        Case{"F below 0", EUnit::Counts, true, false, [](CTolvaneFactoryCalReduceObject& r) { r.F = -2.5f; }},
        Case{"F above 1", EUnit::Counts, true, false, [](CTolvaneFactoryCalReduceObject& r) { r.F = 1.5f; }},
        Case{"model 4", EUnit::Counts, true, false, [](CTolvaneFactoryCalReduceObject& r) { r.TypeID = 4; }},
        Case{"model 3", EUnit::Counts, true, true, [](CTolvaneFactoryCalReduceObject& r) { r.TypeID = 3; }},
        Case{"no integration time yet", EUnit::Counts, true, true,
             [](CTolvaneFactoryCalReduceObject& r) { r.IntTime = 0, r.D = 0; }}}) {
    auto record = Record(kCool, 3, c.valid);  // a record of any preset serves
    c.spoil(*record);
    Recording rec({0}, {record});
    std::vector<EUnit> units{EUnit::RadianceUser};
    EXPECT_EQ(CTolvaneConverter::SupportedUnits(units, c.base, rec.objects), c.result) << c.what;
    const std::vector<EUnit> want = c.result ? std::vector<EUnit>{EUnit::RadianceUser, EUnit::Counts,
                                                                   EUnit::TemperatureFactory}
                                             : std::vector<EUnit>{EUnit::RadianceUser};
    EXPECT_EQ(units, want) << c.what;
  }
  // Through the registry: a counts recording with the record offers factory temperature.
  Recording rec({0}, {Record(kCool, 0)});
  EXPECT_EQ(r->ConverterGUIDForUnit(rec.objects, EUnit::TemperatureFactory), CTolvaneConverter::ID);
}

TEST(TolvaneConverter, TablesAreTheModelsRangeConversion) {
  auto cal0 = Record(kCool, 0), cal2 = Record(kHot, 2);
  Recording rec({0, 1, 2}, {cal0, cal2});
  for (ETempType scale : {ETempType::Celsius, ETempType::Kelvin, ETempType::Fahrenheit}) {
    CConvertContext ctx;
    auto conv = Open(ctx, rec, {true, true, true}, scale);
    ASSERT_TRUE(conv);
    EXPECT_TRUE(conv->presetCalibrated[0]);
    EXPECT_FALSE(conv->presetCalibrated[1]);
    EXPECT_TRUE(conv->presetCalibrated[2]);
    std::vector<uint16_t> in = Ramp();
    std::vector<float> out(kN);
    std::vector<uint8_t> status(kN);
    ASSERT_TRUE(ctx.Convert(U16(in), F32(out), status.data(), kN));
    std::vector<float> want;
    std::vector<uint8_t> wantStatus;
    ModelTable(rec, cal0, scale, want, wantStatus);
    EXPECT_EQ(std::memcmp(out.data(), want.data(), kN * 4), 0) << "preset 0, scale " << int(scale);
    EXPECT_EQ(status, wantStatus);
    EXPECT_EQ(std::memcmp(conv->state.lut[0], want.data(), kN * 4), 0);

    std::vector<uint8_t> two(kN, 2);
    ASSERT_TRUE(ctx.Convert(U16(in), two.data(), F32(out), status.data(), kN));
    ModelTable(rec, cal2, scale, want, wantStatus);
    EXPECT_EQ(std::memcmp(out.data(), want.data(), kN * 4), 0) << "preset 2, scale " << int(scale);
    EXPECT_EQ(status, wantStatus);
    EXPECT_NE(status, std::vector<uint8_t>(kN, 0)) << "the range ends are flagged";
  }
}

// The tables of presets 0 and 2 beside every input and output type, the gather written
// in numpy; the index-list forms take the same pixels in reverse order.
TEST(TolvaneConverter, FramesAreANumpyGatherThroughTheTables) {
  Recording rec({0, 1, 2}, {Record(kCool, 0), Record(kHot, 2)});
  CConvertContext ctx;
  auto conv = Open(ctx, rec, {true, true, true});
  ASSERT_TRUE(conv);
  std::vector<uint16_t> ramp = Ramp();
  std::vector<float> scratch(kN);
  std::vector<uint8_t> two(kN, 2);
  ASSERT_TRUE(ctx.Convert(U16(ramp), two.data(), F32(scratch), nullptr, kN));  // builds both tables
  tqatest::TempDir dir;
  std::vector<uint8_t> tables;
  auto append = [&](const void* p, size_t n) {
    tables.insert(tables.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  append(conv->state.lut[0], kN * 4);
  append(conv->state.lut[2], kN * 4);
  append(conv->state.lutStatus[0], kN);
  append(conv->state.lutStatus[2], kN);
  tqatest::WriteFile(dir.file("tables.bin"), tables);

  std::istringstream lines(tqatest::Peer("tolvane_gather.py", {dir.file("tables.bin")}));
  size_t pairs = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int s = 0, d = 0;
    std::string inHex, presetHex, plainHex, plainStatusHex, mixedHex, mixedStatusHex;
    words >> s >> d >> inHex >> presetHex >> plainHex >> plainStatusHex >> mixedHex >> mixedStatusHex;
    tqatest::Bytes in = tqatest::FromHex(inHex);
    const tqatest::Bytes presets = tqatest::FromHex(presetHex);
    const uint32_t n = static_cast<uint32_t>(presets.size());
    const size_t width = tqatest::FromHex(plainHex).size() / n;
    const STypedData input{in.data(), static_cast<EDataType>(s)};
    std::vector<uint32_t> reversed(n);
    for (uint32_t k = 0; k < n; ++k) reversed[k] = n - 1 - k;
    auto reorder = [&](const std::string& hex, size_t w) {
      const tqatest::Bytes b = tqatest::FromHex(hex);
      tqatest::Bytes r(b.size());
      for (uint32_t k = 0; k < n; ++k) std::memcpy(&r[k * w], &b[reversed[k] * w], w);
      return tqatest::Hex(r.data(), r.size());
    };
    struct Form {
      const char* what;
      const uint8_t* presets;
      const uint32_t* indices;
      std::string values, statuses;
    };
    const Form forms[] = {
        {"current preset", nullptr, nullptr, plainHex, plainStatusHex},
        {"current preset, listed", nullptr, reversed.data(), reorder(plainHex, width), reorder(plainStatusHex, 1)},
        {"per pixel", presets.data(), nullptr, mixedHex, mixedStatusHex},
        {"per pixel, listed", presets.data(), reversed.data(), reorder(mixedHex, width), reorder(mixedStatusHex, 1)},
    };
    for (const Form& f : forms) {
      tqatest::Bytes out(n * width, 0xAB), status(n, 0xCD);
      const STypedData output{out.data(), static_cast<EDataType>(d)};
      bool ok = false;
      if (f.presets && f.indices)
        ok = ctx.Convert(input, f.presets, f.indices, n, output, status.data());
      else if (f.presets)
        ok = ctx.Convert(input, f.presets, output, status.data(), n);
      else if (f.indices)
        ok = ctx.Convert(input, f.indices, n, output, status.data());
      else
        ok = ctx.Convert(input, output, status.data(), n);
      ASSERT_TRUE(ok) << f.what << ", types " << s << " to " << d;
      EXPECT_EQ(tqatest::Hex(out.data(), out.size()), f.values) << f.what << ", types " << s << " to " << d;
      EXPECT_EQ(tqatest::Hex(status.data(), status.size()), f.statuses) << f.what << ", types " << s << " to " << d;
    }
    ++pairs;
  }
  EXPECT_EQ(pairs, 100u);
}

// A calibration that passes every check yet gives the lowest counts no signal: their
// pixels read 0 flagged below the range and invalid in every scale, where the single
// value is refused, and no pixel reads a plain 0.
TEST(TolvaneConverter, PixelsWithoutASignalAreFlaggedInEveryScale) {
  auto cal = Record(Cal{10, 250, 350, 0, 65535}, 0);
  cal->B = 1e-4f;
  cal->F = 0.5f;
  cal->E = -5000;
  Recording rec({0}, {cal});
  for (ETempType scale : {ETempType::Kelvin, ETempType::Celsius, ETempType::Fahrenheit, ETempType::Rankine}) {
    SCOPED_TRACE(int(scale));
    CConvertContext ctx;
    auto conv = Open(ctx, rec, {true}, scale);
    ASSERT_TRUE(conv);
    std::vector<uint16_t> frame{0, 1, 15, 16, 40, 4000, 12000, 65535};
    const auto n = static_cast<uint32_t>(frame.size());
    std::vector<uint8_t> presets(n, 0), status(n, 0xEE);
    std::vector<float> out(n, -7.0f);
    ASSERT_TRUE(ctx.Convert(U16(frame), presets.data(), F32(out), status.data(), n));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(status[0], CUlvaneConv::kBelowRange | CUlvaneConv::kInvalid);
    for (uint32_t k = 0; k < n; ++k) {
      float t = -1;
      uint8_t st = 0xFF;
      const bool single = conv->SignalToOutput(frame[k], t, st, 0);
      EXPECT_EQ((status[k] & CUlvaneConv::kInvalid) != 0, !single) << frame[k];
      EXPECT_FALSE(out[k] == 0.0f && status[k] == 0) << frame[k];
    }
  }
}

TEST(TolvaneConverter, PresetsWithoutACalibrationTakeTheHighestTable) {
  auto cal2 = Record(kHot, 2);
  Recording rec({0, 2}, {cal2});
  CConvertContext ctx;
  auto conv = Open(ctx, rec, {true, false, true});
  ASSERT_TRUE(conv);
  EXPECT_FALSE(conv->presetCalibrated[0]);
  EXPECT_TRUE(conv->presetCalibrated[2]);
  std::vector<float> want;
  std::vector<uint8_t> wantStatus;
  ModelTable(rec, cal2, ETempType::Celsius, want, wantStatus);

  std::vector<uint16_t> in{0, 700, 5000, 12000, 40000, 65535};
  const uint8_t tags[] = {0, 2, 0, 1, 8, 200};
  std::vector<float> out(in.size());
  std::vector<uint8_t> status(in.size());
  ASSERT_TRUE(ctx.Convert(U16(in), tags, F32(out), status.data(), static_cast<uint32_t>(in.size())));
  for (size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(out[k], want[in[k]]) << "pixel " << k << " tagged " << int(tags[k]);
    EXPECT_EQ(status[k], wantStatus[in[k]]) << k;
  }
  // The current preset is 0, which has no calibration: its table cannot be built.
  EXPECT_FALSE(ctx.Convert(U16(in), F32(out), status.data(), static_cast<uint32_t>(in.size())));

  // Nothing calibrated and no table ever built (the only record is for a preset the
  // recording does not hold).
  Recording bare({0, 1}, {Record(kCool, 5)});
  CConvertContext none;
  auto unconf = Open(none, bare, {true, true});
  ASSERT_TRUE(unconf);
  EXPECT_FALSE(none.Convert(U16(in), tags, F32(out), status.data(), static_cast<uint32_t>(in.size())));

  // A calibration withdrawn by an update: its table and model are no longer used.
  CConvertContext later;
  auto conv2 = Open(later, rec, {true, false, true});
  ASSERT_TRUE(later.Convert(U16(in), tags, F32(out), status.data(), static_cast<uint32_t>(in.size())));
  rec.objects.RemoveAllObjectsOfType(CTolvaneFactoryCalReduceObject::classTypeID());
  const bool active[] = {true, false, true};
  ASSERT_TRUE(later.Update(active, 3, 0));
  EXPECT_FALSE(conv2->presetCalibrated[2]);
  EXPECT_FALSE(later.Convert(U16(in), tags, F32(out), status.data(), static_cast<uint32_t>(in.size())));
  float t = 0;
  uint8_t st = 0;
  EXPECT_FALSE(conv2->SignalToOutput(uint16_t{5000}, t, st, 2));
}

TEST(TolvaneConverter, SingleValuesAndTheCurrentPreset) {
  auto cal0 = Record(kCool, 0), cal2 = Record(kHot, 2);
  Recording rec({0, 2}, {cal0, cal2});
  CConvertContext ctx;
  auto conv = Open(ctx, rec, {false, false, true});  // the current preset is 2
  ASSERT_TRUE(conv);
  ASSERT_EQ(conv->firstPreset, 2);
  std::vector<float> want2, want0;
  std::vector<uint8_t> status2, status0;
  ModelTable(rec, cal2, ETempType::Celsius, want2, status2);
  ModelTable(rec, cal0, ETempType::Celsius, want0, status0);

  struct Case {
    uint8_t preset;
    const std::vector<float>& table;
  };
  for (const Case& c : {Case{255, want2}, Case{2, want2}, Case{0, want0}}) {
    for (uint16_t signal : {uint16_t{3000}, uint16_t{12000}, uint16_t{65535}}) {
      float t = -1;
      uint8_t st = 0xFF;
      // The single value is the model's own conversion, which the table agrees with.
      ASSERT_TRUE(conv->SignalToOutput(signal, t, st, c.preset));
      EXPECT_EQ(t, c.table[signal]) << int(c.preset) << " " << signal;
      float viaBase = -1;
      ASSERT_TRUE(ctx.Convert(static_cast<float>(signal) + 0.75f, viaBase, st, c.preset));
      EXPECT_EQ(viaBase, t) << "the value truncated";
    }
  }
  // Truncation toward zero, low 16 bits: -1.5 is signal 65535, 70000.7 is 4464; a NaN,
  // with no bits to keep, is refused rather than read as signal 0.
  struct Odd {
    float value;
    uint16_t signal;
  };
  {
    float t = -1;
    uint8_t st = 0;
    EXPECT_FALSE(conv->BaseToOutput(std::numeric_limits<float>::quiet_NaN(), t, st, 0));
  }
  for (const Odd& o : {Odd{-1.5f, 65535}, Odd{70000.7f, 4464}}) {
    float t = -1, direct = -2;
    uint8_t st = 0, directStatus = 0;
    EXPECT_EQ(conv->BaseToOutput(o.value, t, st, 0), conv->SignalToOutput(o.signal, direct, directStatus, 0));
    EXPECT_EQ(t, direct) << o.value;
    EXPECT_EQ(st, directStatus) << o.value;
  }

  // Back to counts: the round trip lands on the signal, and OutputToBase gives it as a float.
  uint16_t signal = 0;
  uint8_t st = 0xFF;
  ASSERT_TRUE(conv->OutputToSignal(want2[9000], signal, st, 255));
  EXPECT_NEAR(signal, 9000, 1);
  float base = 0;
  ASSERT_TRUE(ctx.ConvertBack(want2[9000], base, st, 2));
  EXPECT_EQ(base, static_cast<float>(signal));
  signal = 0x1234;
  // Whatever the call answers, the count it writes is what this checks.
  (void)conv->OutputToSignal(std::numeric_limits<float>::quiet_NaN(), signal, st, 2);
  EXPECT_EQ(signal, 0) << "a NaN count is written as 0";

  // Refused: presets 8 to 254, an uncalibrated preset, a reversed range.
  for (uint8_t p : {uint8_t{1}, uint8_t{8}, uint8_t{100}, uint8_t{254}}) {
    float t = 0;
    EXPECT_FALSE(conv->SignalToOutput(uint16_t{100}, t, st, p)) << int(p);
    EXPECT_FALSE(conv->OutputToSignal(300.0f, signal, st, p)) << int(p);
    EXPECT_FALSE(conv->OutputToBase(300.0f, t, st, p)) << int(p);
    std::vector<float> range(4, 7.0f);
    EXPECT_FALSE(conv->SignalToOutput(10, 13, range.data(), nullptr, p)) << int(p);
  }
  std::vector<float> range(2, 7.0f);
  std::vector<uint8_t> rangeStatus(2, 9);
  EXPECT_FALSE(conv->SignalToOutput(20, 10, range.data(), rangeStatus.data(), 2));
  EXPECT_EQ(range, std::vector<float>(2, 7.0f)) << "nothing written";
  EXPECT_EQ(rangeStatus, std::vector<uint8_t>(2, 9));
  ASSERT_TRUE(conv->SignalToOutput(10, 11, range.data(), rangeStatus.data(), 255));
  EXPECT_EQ(range[1], want2[11]);
}

TEST(TolvaneConverter, OutputUnitCountsLeavesOnlyTheRangeForm) {
  auto cal = Record(kCool, 0);
  Recording rec({0}, {cal});
  auto made = converterFactory()->CreateByName("TolvaneConverter");
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->Init(EUnit::Counts, ETempType::Kelvin, rec.objects, EUnit::Counts, ETempType::Celsius, 0));
  std::vector<uint16_t> in{1, 2, 3};
  std::vector<float> out(3);
  const uint8_t tags[] = {0, 0, 0};
  const uint32_t idx[] = {2, 1, 0};
  EXPECT_FALSE(made->BaseToOutput(U16(in), F32(out), nullptr, 3));
  EXPECT_FALSE(made->BaseToOutput(U16(in), idx, 3, F32(out), nullptr));
  EXPECT_FALSE(made->BaseToOutput(U16(in), tags, F32(out), nullptr, 3));
  EXPECT_FALSE(made->BaseToOutput(U16(in), tags, idx, 3, F32(out), nullptr));
  uint16_t signal = 0;
  uint8_t st = 0;
  float t = 0;
  EXPECT_FALSE(made->OutputToSignal(30.0f, signal, st, 0));
  EXPECT_FALSE(made->SignalToOutput(uint16_t{2000}, t, st, 0));
  std::vector<float> range(kN);
  std::vector<uint8_t> rangeStatus(kN);
  ASSERT_TRUE(made->SignalToOutput(0, 0xFFFF, range.data(), rangeStatus.data(), 0));
  std::vector<float> want;
  std::vector<uint8_t> wantStatus;
  ModelTable(rec, cal, ETempType::Celsius, want, wantStatus);
  EXPECT_EQ(std::memcmp(range.data(), want.data(), kN * 4), 0);
  EXPECT_EQ(rangeStatus, wantStatus);
}

TEST(TolvaneConverter, PushedParametersComeAndGoWithTheirTables) {
  Recording rec({0}, {Record(kCool, 0)});
  CConvertContext ctx;
  auto conv = Open(ctx, rec, {true});
  ASSERT_TRUE(conv);
  EXPECT_FALSE(ctx.PopObjectParameters()) << "nothing saved";
  EXPECT_FALSE(ctx.PushObjectParameters(nullptr));
  EXPECT_TRUE(conv->savedStates.empty());

  std::vector<uint16_t> in{800, 2000, 7000, 12000, 30000};
  const uint32_t n = static_cast<uint32_t>(in.size());
  std::vector<float> before(n), during(n), after(n);
  ASSERT_TRUE(ctx.Convert(U16(in), F32(before), nullptr, n));
  const float* firstTable = conv->state.lut[0];

  CObjectParametersReduceObject dim;
  dim.emissivity = 0.5f;
  dim.reflectedTemp = 280.0f;
  dim.atmosphereTemp = 290.0f;
  dim.estAtmosphericTransmission = 0.8f;
  ASSERT_TRUE(ctx.PushObjectParameters(&dim));
  EXPECT_EQ(conv->state.lut[0], nullptr) << "no spare buffers yet";
  ASSERT_TRUE(ctx.Convert(U16(in), F32(during), nullptr, n));
  EXPECT_NE(during, before);
  const float* pushedTable = conv->state.lut[0];
  ASSERT_NE(pushedTable, nullptr);
  EXPECT_NE(pushedTable, firstTable);

  ASSERT_TRUE(ctx.PopObjectParameters());
  EXPECT_EQ(conv->state.lut[0], firstTable);
  EXPECT_TRUE(conv->state.lutValid[0]);
  // A mark in the restored table survives the next conversion: no rebuild.
  const float saved = conv->state.lut[0][2000];
  conv->state.lut[0][2000] = -12345.0f;
  ASSERT_TRUE(ctx.Convert(U16(in), F32(after), nullptr, n));
  EXPECT_EQ(after[1], -12345.0f);
  conv->state.lut[0][2000] = saved;
  ASSERT_TRUE(ctx.Convert(U16(in), F32(after), nullptr, n));
  EXPECT_EQ(after, before);

  // The next push takes the buffers the pop released.
  ASSERT_TRUE(ctx.PushObjectParameters(&dim));
  EXPECT_EQ(conv->state.lut[0], pushedTable);
  EXPECT_TRUE(conv->spareStates.empty());
  ASSERT_TRUE(ctx.Convert(U16(in), F32(after), nullptr, n));
  EXPECT_EQ(after, during);
  ASSERT_TRUE(ctx.PopObjectParameters());
  EXPECT_FALSE(ctx.PopObjectParameters());

  // A moved converter keeps its tables and its spare state.
  CTolvaneConverter moved(std::move(*conv));
  EXPECT_EQ(moved.state.lut[0], firstTable);
  EXPECT_EQ(moved.spareStates.size(), 1u);
  EXPECT_TRUE(moved.presetCalibrated[0]);
}

TEST(TolvaneConverter, GuessTakesTheNearestMidpointAndKeepsTheEarlierOnATie) {
  Recording rec({1, 3}, {Record(kCool, 1), Record(kHot, 3)});  // midpoints 300 K and 400 K
  struct Case {
    EUnit unit;
    ETempType scale;
    bool current3;
    float value;
    uint8_t preset;
  };
  const Case cases[] = {
      {EUnit::TemperatureFactory, ETempType::Kelvin, false, 310.0f, 1},
      {EUnit::TemperatureFactory, ETempType::Kelvin, false, 390.0f, 3},
      {EUnit::TemperatureFactory, ETempType::Celsius, false, 126.85f, 3},
      {EUnit::TemperatureFactory, ETempType::Kelvin, false, 350.0f, 1},  // tie: the current preset
      {EUnit::TemperatureFactory, ETempType::Kelvin, true, 350.0f, 3},
      {EUnit::Counts, ETempType::Kelvin, false, 400.0f, 1},              // unit 0: the current preset
      {EUnit::Counts, ETempType::Kelvin, true, 300.0f, 3},
  };
  for (const Case& c : cases) {
    CTolvaneConverter conv;
    ASSERT_TRUE(conv.Init(EUnit::Counts, ETempType::Kelvin, rec.objects, c.unit, c.scale, 0));
    const bool active[] = {false, !c.current3, false, c.current3};
    ASSERT_TRUE(conv.Update(rec.objects, active, 4, 0));
    EXPECT_EQ(conv.GuessPresetFromOutput(c.value), c.preset) << c.value << (c.current3 ? " from 3" : " from 1");
  }
}

// Frame after frame through one context while each input of the tables changes in turn:
// always what a fresh context gives.
TEST(TolvaneConverter, TablesFollowEveryInput) {
  using followcheck::SChange;
  const auto cool = Record(kCool, 0), hot = Record(kHot, 1);
  Recording rec({0, 1}, {cool, hot});
  const auto params = rec.objects.GetObjectParameters(false);
  const std::vector<uint16_t> counts = followcheck::Counts(700, 1500, 18);
  const EUnit t = EUnit::TemperatureFactory;
  const ETempType c = ETempType::Celsius, k = ETempType::Kelvin;
  followcheck::ExpectTablesFollow(
      rec.objects, t, c, counts,
      {{"emissivity", [&] { params->emissivity = 0.7f; }, t, c},
       {"reflected temperature", [&] { params->reflectedTemp = 310.0f; }, t, c},
       {"transmission", [&] { params->estAtmosphericTransmission = 0.8f; }, t, c},
       {"calibration", [&] { cool->C = 12; }, t, c},
       {"range", [&] { cool->TMax = 300; }, t, c},
       {"preset", nullptr, t, c, 1},
       {"calibration of the preset", [&] { hot->D = 0.012f; }, t, c, 1},
       {"scale", nullptr, t, k, 1}});
}

}  // namespace

// An emissivity or transmission below 0 or NaN (0 stands for 1), or a reflected or
// atmosphere temperature that is not finite, leaves the correction nothing to compute:
// every value carries the invalid bit on every path, set in the recording or pushed, and
// single values and reverses are refused.
TEST(TolvaneConverter, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float emissivity, transmission, reflected;
  } kCases[] = {{"emissivity -1", -1.0f, 0.95f, 295.0f},
                {"emissivity NaN", nan, 0.95f, 295.0f},
                {"transmission -0.5", 0.9f, -0.5f, 295.0f},
                {"reflected NaN", 0.9f, 0.95f, nan}};
  for (const auto& k : kCases) {
    Recording rec({0}, {Record(kCool, 0)});
    auto parameters = rec.objects.GetObjectParameters(true);
    parameters->emissivity = k.emissivity;
    parameters->estAtmosphericTransmission = k.transmission;
    parameters->reflectedTemp = k.reflected;
    CConvertContext ctx;
    auto conv = Open(ctx, rec, {true});
    ASSERT_TRUE(conv) << k.what;
    convcheck::ExpectEveryValueInvalid(*conv, 65535, std::string(k.what) + " in the recording");
    Recording plain({0}, {Record(kCool, 0)});
    CConvertContext other;
    auto again = Open(other, plain, {true});
    ASSERT_TRUE(again) << k.what;
    convcheck::ExpectPushedInvalid(*again, *parameters, 65535, 7000, k.what);
  }
}

// A float count that is not finite indexes a table entry no one computed from it (entry 0,
// or an end of the signal range): flagged invalid on every base form, the finite counts
// beside it as in counts.
TEST(TolvaneConverter, FloatCountsThatAreNotFiniteAreFlagged) {
  Recording rec({0}, {Record(kCool, 0)});
  CConvertContext ctx;
  auto conv = Open(ctx, rec, {true});
  ASSERT_TRUE(conv);
  convcheck::ExpectNotFiniteCountsInvalid(*conv, 7000, "factory temperature");
}
