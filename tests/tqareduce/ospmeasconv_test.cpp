// The Ospren measurement class: constants, limits, the per-value chain and the inverse
// against a Python reference written from the formulas (tests/peers/ospren_math.py, single
// precision where the camera computes in it) over a table of calibrations; the edge rules
// each by a case of its own; the range forms against the scalar forms bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ospcal.h"
#include "peer_checks.h"
#include "tqareduce/ospmeasconv.h"
#include "tqareduce/units.h"

using tqa::ETempType;
using tqa::reduce::COspMeasConv;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One calibration with its object parameters, as a SEQ-OSP header carries them.
struct SCal {
  _adjust_par_t adjust = {};
  _tdrift_par_t drift = {};
  _object_par_t object = {};
  _cal_param_t cal;
  _imageinfo_t info = {};
  bool clip = true;
  double ambient = -1.0;

  SCal() : cal(ospfixture::TypicalCal()) {
    adjust.gain = 1.0f;
    object = ospfixture::TypicalObject();
  }

  std::unique_ptr<COspMeasConv> Make() const {
    auto c = std::make_unique<COspMeasConv>();
    c->init(&adjust, &drift, &object, &cal, clip);
    c->UpdateFromTempSens(&info);
    c->setMeasAmbObjSig(ambient);
    c->setClipOn(clip);  // recomputes: the limits follow the drift, the signal is taken
    return c;
  }
};

// K1 = 1 and K2 = 0 exactly, so that powers are given as signals.
SCal Unit() {
  SCal c;
  c.object.emissivity = 1.0f;
  c.object.atmTransmission = 1.0f;
  return c;
}

SCal WithDrift() {
  SCal c;
  c.adjust.mode = 2;
  c.adjust.gain = 1.1f;
  c.adjust.offset = 50.0f;
  c.drift = {1, 0.0f, 1000.0f, 1500.0f, 1.0f, 10.0f, 0.5f, -5.0f, 0.3f, 2.0f, 1.5f, 77.0f, {}};
  c.cal.driftGain0 = 1.0f;
  c.cal.driftGain1 = 0.05f;
  c.cal.driftGainRate = 0.01f;
  c.cal.driftGainRef = 295.0f;
  c.info.frontPanelTemp = 300.0f;
  c.info.airGapTemp = 305.0f;
  c.info.dewarTemp = 80.0f;
  return c;
}

struct SRow {
  const char* what;
  SCal cal;
};

std::vector<SRow> Calibrations() {
  std::vector<SRow> rows;
  rows.push_back({"typical", SCal()});
  SCal off;
  off.clip = false;
  rows.push_back({"clipping off", off});
  SCal user;
  user.object.atmTransmission = 0.85f;
  rows.push_back({"transmission 0.85", user});
  SCal black;
  black.object.emissivity = 0.0f;
  rows.push_back({"emissivity 0", black});
  SCal rising;  // above 1 at its distance and a million units away: 0.4
  rising.cal.atmAlpha1 = rising.cal.atmAlpha2 = -0.001f;
  rising.cal.atmBeta1 = rising.cal.atmBeta2 = 0.0f;
  rows.push_back({"model above 1 far away", rising});
  SCal falling;  // above 1 at 100 units, below far away: 1.0
  falling.cal.atmAlpha1 = 0.001f;
  falling.cal.atmAlpha2 = 0.01f;
  falling.cal.atmBeta1 = falling.cal.atmBeta2 = 0.0f;
  falling.cal.atmX = 1.5f;
  falling.object.distance = 100.0f;
  rows.push_back({"model above 1 near only", falling});
  rows.push_back({"drift and adjustment", WithDrift()});
  SCal ambient;
  ambient.ambient = 3000.0;
  rows.push_back({"measured ambient signal", ambient});
  SCal optics;
  optics.object.extOpticsTransmission = 0.8f;
  optics.object.extOpticsTemp = 310.0f;
  optics.object.distance = 2.5f;
  rows.push_back({"external optics", optics});
  rows.push_back({"unit constants", Unit()});
  return rows;
}

void AddCase(peercheck::Cases& cases, const SCal& c, const std::vector<double>& values,
             const std::vector<double>& signals, const std::vector<double>& temps) {
  const auto& a = c.adjust;
  const auto& d = c.drift;
  const auto& o = c.object;
  const auto& k = c.cal;
  cases.Add("conv");
  cases.Numbers("adjust", {double(a.mode), a.gain, a.offset});
  cases.Numbers("drift", {double(d.mode), d.driftR, d.driftB, d.driftF, d.offsetA, d.airGapWeight, d.offsetB,
                          d.frontPanelWeight, d.offsetC, d.dewarSlope, d.dewarRef});
  cases.Numbers("object", {o.emissivity, o.reflectedTemp, o.atmosphereTemp, o.distance, o.relativeHumidity,
                           o.atmTransmission, o.extOpticsTemp, o.extOpticsTransmission});
  cases.Numbers("cal", {k.R, k.B, k.F, k.atmAlpha1, k.atmAlpha2, k.atmBeta1, k.atmBeta2, k.atmX, k.calTempMax,
                        k.rangeTempHigh, k.clipTempHigh, k.calTempMin, k.rangeTempLow, k.clipTempLow, k.driftGain0,
                        k.driftGain1, k.driftGainRate, k.driftGainRef});
  cases.Numbers("info", {c.info.frontPanelTemp, c.info.airGapTemp, c.info.dewarTemp});
  cases.Int("clip", c.clip ? 1 : 0).Number("ambient", c.ambient);
  cases.Numbers("values", values).Numbers("signals", signals).Numbers("temps", temps);
}

const std::vector<double> kValues = {0, 1, 2, 100, 1000, 1500, 4000, 8000, 12000, 16383, 30000, 65535};
const std::vector<double> kTemps = {0.0, -1.0, 1.0, 1400.0 / 709.78, 250.0, 300.0, 373.15, 1e9, kNaN};

}  // namespace

TEST(OspMeasConv, CalibrationsAgainstThePythonReference) {
  const auto rows = Calibrations();
  peercheck::Cases cases;
  std::vector<std::vector<double>> got;
  for (const auto& row : rows) {
    const auto c = row.cal.Make();
    // Signals whose powers are -1, 70000, 0.3 and 5000, and NaN.
    std::vector<double> signals;
    for (double p : {-1.0, 70000.0, 0.3, 5000.0}) signals.push_back(c->powToObjSig(p));
    signals.push_back(kNaN);
    AddCase(cases, row.cal, kValues, signals, kTemps);
    std::vector<double> mine = {c->getUsedAtmTao(), c->getCalculatedAtmTao(), c->getK1(), c->getK2(),
                                c->getPowOverflow(), c->getPowUnderflow(), c->getTdrGain(), c->getTrdOffset()};
    for (double v : kValues) {
      unsigned char status = 0xEE;
      const double s = c->imgToObjectSignal(static_cast<unsigned short>(v), &status);
      mine.push_back(s);
      mine.push_back(status);
      mine.push_back(c->objSigToTemp(s));
    }
    for (double s : signals) {
      unsigned char status = 0xEE;
      mine.push_back(c->objectSignalToImg(s, &status));
      mine.push_back(status);
    }
    for (double t : kTemps) mine.push_back(c->tempToObjSig(t));
    got.push_back(mine);
  }
  const auto want = cases.Run("ospren_math.py");
  ASSERT_EQ(want.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(peercheck::SameBits(got[i], want[i])) << rows[i].what;
}

// The rules the reference covers only through its numbers, one visible case each.
TEST(OspMeasConv, EdgeRules) {
  const auto on = SCal().Make();
  unsigned char status = 0;
  // Value 0 with clipping on: invalid and raised to the clip minimum.
  EXPECT_EQ(on->imgToObjectSignal(static_cast<unsigned short>(0), &status), on->powToObjSig(on->getPowUnderflow()));
  EXPECT_EQ(status, 34);
  SCal offCal;
  offCal.clip = false;
  const auto off = offCal.Make();
  EXPECT_EQ(off->imgToObjectSignal(static_cast<unsigned short>(0), &status), -off->getK1() - off->getK2());
  EXPECT_EQ(status, 32);
  // A negative signal is 0 K, -273.15 Celsius.
  EXPECT_EQ(off->imgToTemp(static_cast<unsigned short>(0), &status, ETempType::Celsius), -273.15);
  EXPECT_EQ(off->objSigToTemp(0.0), 0.0);

  // The `long` forms clamp to 1..65535 before the drift.
  const auto drift = WithDrift().Make();
  for (const auto* c : {on.get(), drift.get()}) {
    int code = 0, codeTop = 0;
    EXPECT_EQ(c->imgToObjectSignal(70000L, &code), c->imgToObjectSignal(65535L, &codeTop));
    EXPECT_EQ(code, codeTop);
    EXPECT_EQ(c->imgToObjectSignal(-5L, &code), c->imgToObjectSignal(1L, nullptr));
    EXPECT_EQ(c->imgToTemp(70000L, nullptr), c->imgToTemp(65535L, nullptr));
    EXPECT_EQ(c->imgToTemp(-5L, nullptr), c->imgToTemp(1L, nullptr));
    EXPECT_EQ(c->imgToPow(-5L), c->imgToPow(1L));
  }
  EXPECT_NE(drift->getTdrGain(), 1.0);

  // Back to image values with K1 = 1, K2 = 0: power -1, 70000, 0.3 and NaN.
  const auto unit = Unit().Make();
  ASSERT_EQ(unit->getK1(), 1.0);
  ASSERT_EQ(unit->getK2(), 0.0);
  struct {
    double signal;
    unsigned short value;
    unsigned char status;
  } const back[] = {{-1.0, 0, 32}, {70000.0, 65535, 4}, {0.3, 1, 2}, {kNaN, 65535, 4}, {-2.0, 65535, 4},
                    {1234.5, 1235, 0}, {-0.4, 1, 2}};
  for (const auto& b : back) {
    status = 0xEE;
    EXPECT_EQ(unit->objectSignalToImg(b.signal, &status), b.value) << b.signal;
    EXPECT_EQ(status, b.status) << b.signal;
  }
  // powToImg: truncation of p + 0.5 through the x86 conversion, clamped to 1..65535.
  EXPECT_EQ(unit->powToImg(-1.0), 0);
  EXPECT_EQ(unit->powToImg(kNaN), 65535);
  EXPECT_EQ(unit->powToImg(1e300), 65535);
  EXPECT_EQ(unit->powToImg(-7.0), 65535);
  EXPECT_EQ(unit->powToImg(0.2), 1);
  EXPECT_EQ(unit->powToImg(99.5), 100);

  // A given transmission replaces the model but the model stays readable.
  SCal userCal;
  userCal.object.atmTransmission = 0.85f;
  const auto user = userCal.Make();
  EXPECT_EQ(user->getUsedAtmTao(), static_cast<double>(0.85f));
  EXPECT_EQ(user->getCalculatedAtmTao(), on->getUsedAtmTao());

  // Emissivity 0: K1 = K2 = 0 and every inverse uses the power 100000.
  SCal blackCal;
  blackCal.object.emissivity = 0.0f;
  const auto black = blackCal.Make();
  EXPECT_EQ(black->getK1(), 0.0);
  EXPECT_EQ(black->getK2(), 0.0);
  EXPECT_EQ(black->objSigToPow(123.0), 100000.0);
  EXPECT_EQ(black->tempToImg(300.0), 65535);
  EXPECT_EQ(black->tempToImg(27.0, &status, ETempType::Celsius), 65535);
  EXPECT_EQ(status, 4);
}

TEST(OspMeasConv, RadianceFit) {
  SCal equal;
  equal.cal.calTempMax = equal.cal.calTempMin;
  SCal nanLimit;
  nanLimit.cal.calTempMin = std::numeric_limits<float>::quiet_NaN();
  for (const SCal* refused : {&equal, &nanLimit}) {
    const auto c = refused->Make();
    EXPECT_FALSE(c->InitRad(c->CalibPar()->R, c->CalibPar()->B, c->CalibPar()->F));
    EXPECT_EQ(c->imgToRad(static_cast<unsigned short>(4000), nullptr), 0.0);  // no coefficients yet
  }
  auto c = SCal().Make();
  const double L = c->imgToRad(static_cast<unsigned short>(4000), nullptr);
  EXPECT_GT(L, 0.0);
  // The two quadratics invert each other as closely as quadratics over 170 degrees can.
  EXPECT_NEAR(c->radToImg(L, nullptr), 4000, 80);
  // The cache answers before the calibration is looked at.
  c->setCalibPar(nullptr);
  EXPECT_TRUE(c->InitRad(500000.0, 1400.0, 1.0));
  EXPECT_FALSE(c->InitRad(500000.0, 1400.0, 2.0));
  EXPECT_EQ(c->imgToRad(static_cast<unsigned short>(4000), nullptr), L);
  EXPECT_FLOAT_EQ(c->tempToRad(25.0f), static_cast<float>(tqa::reduce::Radiance(25.0, 3.0, 5.0, 1.0)));
}

// Blocks given as null, nothing fitted: every value reads 0 rather than what memory held.
TEST(OspMeasConv, AbsentBlocksAndCopies) {
  COspMeasConv empty;
  EXPECT_EQ(empty.getK1(), 0.0);
  EXPECT_EQ(empty.getPowOverflow(), 0.0);
  EXPECT_EQ(empty.getPowUnderflow(), 0.0);
  EXPECT_EQ(empty.getUsedAtmTao(), 0.0);
  _object_par_t o;
  EXPECT_FALSE(empty.getObjPar(o));
  EXPECT_EQ(empty.imgToRad(static_cast<unsigned short>(9), nullptr), 0.0);
  empty.setAdjPar(nullptr);  // a zero block
  EXPECT_EQ(empty.AdjPar()->mode, 0);
  empty.setDefObjPar();
  ASSERT_TRUE(empty.getObjPar(o));
  EXPECT_EQ(o.emissivity, 1.0f);
  EXPECT_EQ(o.extOpticsTemp, 293.15f);
  EXPECT_EQ(empty.getK1(), 1.0);

  auto c = WithDrift().Make();
  EXPECT_EQ(c->setMeasAmbObjSig(10.0), -1.0);
  EXPECT_EQ(c->getMeasAmbObjSig(), 10.0);
  auto copy = std::make_unique<COspMeasConv>(*c);
  auto moved = std::make_unique<COspMeasConv>(std::move(*copy));
  for (unsigned short v : {1, 500, 9000, 40000}) {
    unsigned char a = 0, b = 0;
    EXPECT_EQ(c->imgToTemp(v, &a, ETempType::Kelvin), moved->imgToTemp(v, &b, ETempType::Kelvin));
    EXPECT_EQ(a, b);
  }
  EXPECT_TRUE(c->setClipOn(false));
  EXPECT_FALSE(c->isClipOn());
  c->setObjPar(nullptr);
  EXPECT_FALSE(c->getObjPar(o));
}

// The range forms are the scalar forms, value for value, status or not.
TEST(OspMeasConv, RangeFormsEqualTheScalarForms) {
  constexpr unsigned kCount = 65535;
  std::vector<float> out(kCount + 1);
  std::vector<unsigned char> status(kCount + 1);
  for (const auto& row : Calibrations()) {
    const auto c = row.cal.Make();
    const auto check = [&](const char* form, auto scalar) {
      for (unsigned v = 1; v <= kCount; ++v) {
        unsigned char want = 0xEE;
        const float value = static_cast<float>(scalar(static_cast<unsigned short>(v), &want));
        if (std::bit_cast<uint32_t>(out[v - 1]) != std::bit_cast<uint32_t>(value) || status[v - 1] != want) {
          ADD_FAILURE() << row.what << ", " << form << ", value " << v << ": " << out[v - 1] << "/"
                        << int(status[v - 1]) << " against " << value << "/" << int(want);
          return;
        }
      }
    };
    c->imgToObjectSignal(1, kCount, out.data(), status.data());
    check("signal", [&](unsigned short v, unsigned char* s) { return c->imgToObjectSignal(v, s); });
    c->imgToRad(1, kCount, out.data(), status.data());
    check("radiance", [&](unsigned short v, unsigned char* s) { return c->imgToRad(v, s); });
    for (int scale : {0, 1, 2, 3, 7, -1}) {
      c->imgToTemp(1, kCount, out.data(), status.data(), static_cast<ETempType>(scale));
      check("temperature", [&](unsigned short v, unsigned char* s) {
        return c->imgToTemp(v, s, static_cast<ETempType>(scale));
      });
    }
    // A scale outside the four gives Kelvin.
    c->imgToTemp(1, kCount, out.data(), nullptr, static_cast<ETempType>(9));
    EXPECT_EQ(out[3999], static_cast<float>(c->imgToTemp(static_cast<unsigned short>(4000), nullptr,
                                                         ETempType::Kelvin)));
    // Without status arrays the values are the same.
    std::vector<float> bare(kCount);
    c->imgToObjectSignal(1, kCount, bare.data(), nullptr);
    c->imgToObjectSignal(1, kCount, out.data(), status.data());
    EXPECT_EQ(std::memcmp(bare.data(), out.data(), kCount * sizeof(float)), 0) << row.what;
  }
}

TEST(OspMeasConv, RangeBelowItsStartWritesNothing) {
  const auto c = SCal().Make();
  float out[4] = {7, 7, 7, 7};
  unsigned char status[4] = {9, 9, 9, 9};
  c->imgToObjectSignal(10, 9, out, status);
  c->imgToRad(65535, 0, out, status);
  c->imgToTemp(3, 2, out, status, ETempType::Celsius);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i], 7.0f);
    EXPECT_EQ(status[i], 9);
  }
  // One value, and the last one of the range.
  c->imgToTemp(65535, 65535, out, status, ETempType::Celsius);
  EXPECT_EQ(out[0], static_cast<float>(c->imgToTemp(static_cast<unsigned short>(65535), nullptr,
                                                    ETempType::Celsius)));
  EXPECT_EQ(out[1], 7.0f);
}
