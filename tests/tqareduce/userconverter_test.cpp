// The user-calibration converter: how Init and Update take a calibration document in
// (pages per preset, temperature method, backgrounds with their CRC cache, scales), the
// per-preset tables against the table builder and the typed temperature forms over every
// count, moves, and the registration with its supported units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "tqa/typedbuffer.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/radiance.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/temperatureconverter.h"
#include "tqareduce/totemperature.h"
#include "tqareduce/userconverter.h"

using tqa::CRCalFile;
using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using tqa::reduce::CConverterFactory;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CRCalReduceObject;
using tqa::reduce::CUserConverter;
using tqa::reduce::IConverter;
using EBg = CRCalFile::EBackgroundType;

namespace {

// The stored background image has this size in every Recording, whatever source size the
// constructor is given. Its six pixels are 1, 11, 21, 31, 41 and 51, so their mean is 156 / 6 =
// 26, the number the background tests look for.
constexpr uint16_t kW = 3, kH = 2;
// One table entry per count: the tests index tables directly by count, from 0 to kN - 1.
constexpr uint32_t kN = CUserConverter::kTableSize;
// Handed to SetLookup as the start of the range, this leaves a page without a usable lookup table,
// which pushes the converter on to its next temperature method.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A recording of counts with presets 0 to 3 available over a calibration of two pages:
// page 0 fitted (value background 5, a lookup table), page 1 with its radiance
// coefficients overridden and a 3 x 2 image as background.
struct Recording {
  // Width and height describe the source alone and do not resize the background image, so
  // Recording(4, 4) is a source for which page 1 has no matching image. The list names the presets
  // marked available; a preset beyond the two pages, such as 2, is one the calibration does not
  // cover.
  Recording(uint16_t width = kW, uint16_t height = kH, std::vector<uint8_t> present = {0, 1, 2, 3}) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    info->imageWidth = width;
    info->imageHeight = height;
    for (auto& p : info->presets) p.available = false;
    for (uint8_t p : present) info->presets[p].available = true;
    params = objects.GetObjectParameters(true);
    // These two values become the converter's scales: temperatureScale is the emissivity widened
    // to double, and radianceScale is 1 / 0.5 = 2. The 2.0 in later radiance checks comes from
    // here.
    params->emissivity = 0.9f;
    params->estAtmosphericTransmission = 0.5f;
    rcal = std::make_shared<CRCalReduceObject>();
    rcal->valid = true;
    objects.push_back(rcal);
    CRCalFile& doc = rcal->calFile;
    doc.SetSpectralResponseTophat(8, 14, 0.05);
    // The two pages differ in their first two points (10 against 11 degrees, 3000 against 3100
    // counts), so their fits differ and a mix-up of presets shows in the comparisons.
    for (int k = 0; k < 2; ++k) {
      auto page = doc.AddPage();
      page->AddPoint(10 + k, 0.98, 1000, true);
      page->AddPoint(60, 0.98, 3000 + 100 * k, true);
      page->AddPoint(110, 0.98, 5200, true);
      // The range includes both ends: 0 to 150 in steps of 1 gives 151 entries, the size checked
      // in the intake test.
      page->SetLookup(0, 150, 1, 1);
    }
    doc.SetBackgroundType(0, EBg::value);
    doc.SetBackgroundValue(0, 5.0);
    // Order 2 takes three coefficients. The override replaces page 1's fit, so the expected
    // numbers of that page are known exactly and not subject to the fitting.
    const double over[3] = {-2.0, 0.004, 1e-7};
    doc.SetOverrideCoefficients(1, 2, over, true);
    doc.SetBackgroundType(1, EBg::file);
    image = tqa::AllocTypedBuffer(EDataType::UInt16, kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) image->uint16()[i] = static_cast<uint16_t>(10 * i + 1);
    doc.AddBackgroundFile(1, kW, kH, image);
  }
  // Gives the document inside the record that the object array also holds, so an edit made through
  // it is what the next Init or Update takes in.
  CRCalFile& doc() { return rcal->calFile; }

  CReduceObjectArray objects;
  std::shared_ptr<tqa::reduce::CObjectParametersReduceObject> params;
  std::shared_ptr<CRCalReduceObject> rcal;
  std::shared_ptr<tqa::ITypedBuffer> image;
};

// Holds the base unit at counts and varies just the requested unit and temperature type. The
// converter keeps state between calls, so a test calls this once and then UpdateAll for later
// changes.
bool InitFor(CUserConverter& c, Recording& r, EUnit unit = EUnit::TemperatureUser,
             ETempType type = ETempType::Kelvin) {
  return c.Init(EUnit::Counts, ETempType::Error, r.objects, unit, type, 0);
}

// The four true flags stand for presets 0 to 3, the ones a default Recording makes available. The
// length passed must match the array.
bool UpdateAll(CUserConverter& c, Recording& r) {
  const bool all[8] = {true, true, true, true, false, false, false, false};
  return c.Update(r.objects, all, 8, 0);
}

TEST(UserConverterIntake, RefusesWithoutSourceInfoOrCalibration) {
  CUserConverter fresh;
  EXPECT_EQ(fresh.radianceScale, 0.0);
  EXPECT_TRUE(fresh.canUseLUT());
  const tqa::reduce::SCommonParams common;
  EXPECT_EQ(common.radianceScale, 1.0);
  EXPECT_EQ(common.tempInputScale, 1.0);
  EXPECT_EQ(common.tempType, ETempType::Celsius);
  EXPECT_EQ(common.bandpassEnd, 3.0);
  EXPECT_EQ(common.bandpassStart, 5.0);

  // An array without source information makes Init fail before it takes in even the requested
  // unit, hence unit stays None below.
  CReduceObjectArray empty;
  CUserConverter c;
  EXPECT_FALSE(c.Init(EUnit::Counts, ETempType::Error, empty, EUnit::RadianceUser, ETempType::Celsius, 0));
  EXPECT_EQ(c.unit, EUnit::None);

  Recording r;
  // The Recording still owns the calibration through r.rcal; taking it out of the array is enough,
  // because the converter looks for it there.
  r.objects.RemoveAllObjectsOfType(CRCalReduceObject::typeID);
  EXPECT_FALSE(InitFor(c, r));
  EXPECT_EQ(c.rcal, nullptr);
  for (bool v : c.pageValid) EXPECT_FALSE(v);
  // Nothing else was taken in: the scales are untouched.
  EXPECT_EQ(c.radianceScale, 0.0);
  // A successful Init would have written the estimate of 0.5 here, so the 1.0 shows that the
  // failed call did not touch the caller's parameters either.
  EXPECT_EQ(r.params->atmosphericTransmission, 1.0f);
}

// Presets 0 and 1 have pages, 2 and 3 are available without one. Init still succeeds: a preset
// without a page is marked invalid on its own and does not fail the call.
TEST(UserConverterIntake, TwoPagesForFourPresets) {
  Recording r;
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r));
  EXPECT_EQ(c.rcal, r.rcal);
  const bool wantValid[8] = {true, true, false, false, false, false, false, false};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(c.pageValid[p], wantValid[p]) << p;
    EXPECT_EQ(c.rangeValid[p], wantValid[p]) << p;
  }
  for (int p = 0; p < 2; ++p) {
    std::vector<double> want;
    // Coefficients are compared exactly, not within a tolerance, since the converter must hold the
    // document's own numbers and not recompute them.
    r.doc().GetCoefficients(p, want);
    EXPECT_EQ(c.coefficients[p], want) << p;
    int order = 0;
    r.doc().GetPolyOrder(p, order);
    EXPECT_EQ(c.polyOrder[p], order);
    EXPECT_EQ(c.minTemperature[p], r.doc().page(p)->minTemperature);
    EXPECT_EQ(c.maxCounts[p], r.doc().page(p)->maxCounts);
    EXPECT_EQ(c.lookupRadiance[p].size(), 151u);
    // The parameter records borrow the converter's own copies.
    EXPECT_EQ(c.radianceParams[p].coeffs, c.coefficients[p].data());
    EXPECT_EQ(c.radianceParams[p].order, order);
    EXPECT_EQ(c.temperatureParams[p].radianceTable, c.lookupRadiance[p].data());
    EXPECT_EQ(c.temperatureParams[p].tableSize, 151);
    EXPECT_EQ(c.temperatureParams[p].coeffs, c.tempCoefficients[p].data());
  }
  EXPECT_EQ(c.polyOrder[1], 2);
  EXPECT_EQ(c.coefficients[1], (std::vector<double>{-2.0, 0.004, 1e-7}));
  // Presets without a page must show order 0, a null coefficient pointer and an empty table, so
  // that nothing left in their records can be read as calibration.
  for (int p = 2; p < 4; ++p) {
    EXPECT_EQ(c.polyOrder[p], 0);
    EXPECT_TRUE(c.coefficients[p].empty());
    EXPECT_EQ(c.radianceParams[p].coeffs, nullptr);
    EXPECT_EQ(c.temperatureParams[p].tableSize, 0);
  }
  // The missing pages switch every preset to band Planck.
  EXPECT_FALSE(c.useLookup);
  EXPECT_FALSE(c.useTempPolynomial);
  double lo = 0, hi = 0;
  r.doc().GetBandpass(lo, hi);
  EXPECT_EQ(c.bandLow, lo);
  EXPECT_EQ(c.bandHigh, hi);
  // The start of the band is its lower limit and the end its upper one; the Planck conversions
  // take the upper limit first.
  EXPECT_EQ(c.commonParams.bandpassEnd, hi);
  EXPECT_EQ(c.commonParams.bandpassStart, lo);
  EXPECT_EQ(c.commonParams.tempType, ETempType::Kelvin);

  // Backgrounds: a value on page 0, the image's mean and pixels on page 1.
  EXPECT_EQ(c.backgroundValue[0], 5.0);
  EXPECT_EQ(c.radianceParams[0].background, 5.0);
  EXPECT_EQ(c.radianceParams[0].pixelBackground, nullptr);
  EXPECT_EQ(c.backgroundArray[1], (std::vector<double>{1, 11, 21, 31, 41, 51}));
  EXPECT_EQ(c.backgroundValue[1], 26.0);
  EXPECT_TRUE(c.backgroundLoaded[1]);
  EXPECT_FALSE(c.backgroundZeroed[1]);
  EXPECT_EQ(c.radianceParams[1].pixelBackground, c.backgroundArray[1].data());
  // With an image background the same count gives different radiances at different pixels, so the
  // conversion needs pixel positions and a table indexed by count alone cannot serve. One such
  // page is enough to turn both answers.
  EXPECT_TRUE(c.needIndicies());
  EXPECT_FALSE(c.canUseLUT());
  EXPECT_TRUE(c.canChangeObjectParameters());
  EXPECT_TRUE(c.isReversable());
}

// The method is chosen once for all presets: a lookup table or polynomial is used when every
// available preset has one. A single gap switches the rest too, so neighbouring presets are not
// converted by different methods.
TEST(UserConverterIntake, OnePresetSwitchesTheTemperatureMethodOfAll) {
  struct Case {
    const char* what;
    std::vector<uint8_t> present;
    bool dropLookupOfPage1;     // a lookup table that cannot be sampled
    bool noTempPolyOnPage1;     // the temperature override of order 0
    bool useLookup, useTempPolynomial;
  };
  // In the fourth case page 1 lacks both table and polynomial, yet both flags stay true, because
  // an unavailable preset has no say. In the last, preset 2 has no page at all and clears both.
  const Case cases[] = {
      {"both pages complete", {0, 1}, false, false, true, true},
      {"no table on page 1", {0, 1}, true, false, false, true},
      {"no polynomial on page 1", {0, 1}, false, true, true, false},
      {"page 1 not available", {0}, true, true, true, true},
      {"a missing page", {0, 1, 2}, false, false, false, false},
  };
  for (const Case& k : cases) {
    Recording r(kW, kH, k.present);
    if (k.dropLookupOfPage1) r.doc().page(1)->SetLookup(kNaN, 20, 1, 1);
    // Order 0 with the override switched on states that the page has no temperature polynomial;
    // the fitted one is not used in its place.
    if (k.noTempPolyOnPage1) r.doc().SetOverrideTempCoefficients(1, 0, nullptr, true);
    CUserConverter c;
    ASSERT_TRUE(InitFor(c, r)) << k.what;
    EXPECT_EQ(c.useLookup, k.useLookup) << k.what;
    EXPECT_EQ(c.useTempPolynomial, k.useTempPolynomial) << k.what;
  }
}

// Follows one page through three changes: pixels altered in place, a replaced image, and a switch
// to a plain value. The storage address is compared each time an image stays in use, since the
// parameter records point into it.
TEST(UserConverterIntake, BackgroundImagesFollowTheirCrc) {
  Recording r;
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r));
  const double* storage = c.backgroundArray[1].data();
  const uint32_t crc = c.backgroundCrc[1];
  // Zero is what the converter holds when it has loaded no image, as the test of absent images
  // shows, so a loaded one must differ from it.
  EXPECT_NE(crc, 0u);

  // The document keeps the CRC with the image, so an image changed in place is not read
  // again: the copy and its mean stay, in the same storage.
  r.image->uint16()[0] = 1001;
  // Had the changed pixel been read, the mean would be (156 + 1000) / 6, about 192.7, and not the
  // 26 checked below.
  ASSERT_TRUE(UpdateAll(c, r));
  EXPECT_EQ(c.backgroundArray[1].data(), storage);
  EXPECT_EQ(c.backgroundArray[1][0], 1.0);
  EXPECT_EQ(c.backgroundValue[1], 26.0);
  EXPECT_TRUE(c.needIndicies());

  // A new image of that size is read, into the same storage.
  auto other = tqa::AllocTypedBuffer(EDataType::UInt16, kW * kH);
  for (uint32_t i = 0; i < kW * kH; ++i) other->uint16()[i] = 7;
  // The old image of this size is removed first, so the document has a single candidate and
  // computes a new CRC for it, which is what makes Update read again.
  r.doc().RemoveBackgroundFile(1, kW, kH);
  r.doc().AddBackgroundFile(1, kW, kH, other);
  ASSERT_TRUE(UpdateAll(c, r));
  EXPECT_NE(c.backgroundCrc[1], crc);
  EXPECT_EQ(c.backgroundArray[1].data(), storage);
  EXPECT_EQ(c.backgroundValue[1], 7.0);

  // A page that turns to a value background keeps its last image, but nothing points at
  // it any more; the value is in force.
  r.doc().SetBackgroundType(1, EBg::value);
  r.doc().SetBackgroundValue(1, 3.5);
  ASSERT_TRUE(UpdateAll(c, r));
  EXPECT_EQ(c.backgroundArray[1].size(), 6u);
  EXPECT_EQ(c.radianceParams[1].pixelBackground, nullptr);
  EXPECT_EQ(c.radianceParams[1].background, 3.5);
  // Page 1 held the one image in use, so once it has a plain value a count maps to one radiance
  // again and tables are allowed.
  EXPECT_FALSE(c.needIndicies());
  EXPECT_TRUE(c.canUseLUT());
}

TEST(UserConverterIntake, AbsentAndOversizedImages) {
  // No image of the source's size: the zero image, made once.
  Recording r(4, 4);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r));
  // 4 x 4 source pixels give 16 zeros. The preset stays valid with a mean of 0, so a calibration
  // without a fitting image converts as if there were no background.
  EXPECT_EQ(c.backgroundArray[1], std::vector<double>(16, 0.0));
  EXPECT_TRUE(c.backgroundZeroed[1]);
  EXPECT_FALSE(c.backgroundLoaded[1]);
  EXPECT_EQ(c.backgroundCrc[1], 0u);
  EXPECT_EQ(c.backgroundValue[1], 0.0);
  EXPECT_TRUE(c.pageValid[1]);
  EXPECT_TRUE(c.needIndicies());
  const double* storage = c.backgroundArray[1].data();
  ASSERT_TRUE(UpdateAll(c, r));
  // The second pass finds the zeros in place and does not allocate again, so pointers to them stay
  // good.
  EXPECT_EQ(c.backgroundArray[1].data(), storage);

  // A source far larger than any image a calibration holds gets no image, and the preset
  // is refused rather than given gigabytes of zeros.
  Recording huge(65535, 65535);
  CUserConverter h;
  // 65535 x 65535 pixels as doubles would take about 34 GB. Init itself still succeeds, because
  // the refusal concerns preset 1 alone and preset 0 needs no image.
  ASSERT_TRUE(InitFor(h, huge));
  EXPECT_TRUE(h.backgroundArray[1].empty());
  EXPECT_FALSE(h.backgroundZeroed[1]);
  EXPECT_FALSE(h.pageValid[1]);
  EXPECT_TRUE(h.pageValid[0]);
  EXPECT_EQ(h.radianceParams[1].pixelBackground, nullptr);
}

// The radiance scale is the inverse of the estimated transmission, and an estimate of 0 counts as
// no estimate: scale 1, and 1 written back. Without a parameter record both scales are 1.
TEST(UserConverterIntake, ScalesFromTheObjectParameters) {
  struct Case {
    bool parameters;
    float estimate;
    double radianceScale, temperatureScale;
    float written;
  };
  const Case cases[] = {
      {true, 0.0f, 1.0, static_cast<double>(0.9f), 1.0f},
      {true, 0.5f, 2.0, static_cast<double>(0.9f), 0.5f},
      {true, 0.8f, 1.0 / static_cast<double>(0.8f), static_cast<double>(0.9f), 0.8f},
      {false, 0.0f, 1.0, 1.0, 0.0f},
  };
  for (const Case& k : cases) {
    Recording r;
    r.params->estAtmosphericTransmission = k.estimate;
    // A value none of the cases expects, so the check at the end proves that Init wrote the field.
    r.params->atmosphericTransmission = 0.25f;
    // Removes the record from the array while r.params keeps the object alive, so reading it
    // afterwards would still be valid.
    if (!k.parameters) r.objects.RemoveAllObjectsOfType(r.params->GetTypeID());
    CUserConverter c;
    ASSERT_TRUE(InitFor(c, r));
    // Exact comparison works because the expected values are widened from float in the same way: 1
    // / double(0.8f) is not the same double as 1 / 0.8.
    EXPECT_EQ(c.radianceScale, k.radianceScale) << k.estimate;
    EXPECT_EQ(c.temperatureScale, k.temperatureScale) << k.estimate;
    EXPECT_EQ(c.commonParams.radianceScale, k.radianceScale);
    EXPECT_EQ(c.commonParams.tempInputScale, k.temperatureScale);
    if (k.parameters) {
      EXPECT_EQ(r.params->atmosphericTransmission, k.written) << k.estimate;
    }
  }
}

TEST(UserConverterIntake, ReversePolynomialsFollowEveryChange) {
  Recording r;
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r));
  std::vector<double> want;
  ASSERT_TRUE(r.doc().GetReverseCoefficients(1, want));
  EXPECT_EQ(c.reverseCoefficients[1], want);
  // A refit of realistic size: the quadratic term moves by 5e-9, below any 1e-8 tolerance.
  const double over[3] = {-2.0, 0.004, 1.05e-7};
  r.doc().SetOverrideCoefficients(1, 2, over, true);
  ASSERT_TRUE(r.doc().GetReverseCoefficients(1, want));
  // Guards the test itself: if the refit left the reverse polynomial as it was, the comparison
  // after Update would pass without proving anything.
  ASSERT_NE(c.reverseCoefficients[1], want);
  ASSERT_TRUE(UpdateAll(c, r));
  EXPECT_EQ(c.reverseCoefficients[1], want);
  std::vector<double> temp;
  ASSERT_TRUE(r.doc().page(0)->CalcReverseTempCoefficients(temp));
  EXPECT_EQ(c.reverseTempCoefficients[0], temp);
}

// The parameter records hold raw pointers into the converter's own vectors. Moving a vector hands
// over its storage, so those pointers stay right in the target, whereas copied vectors would leave
// them pointing into the source.
TEST(UserConverterIntake, MovesKeepTheRecordsValid) {
  Recording r;
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser));
  ASSERT_TRUE(c.UpdateLUT(0));
  const double* coeffs = c.coefficients[1].data();
  const float* table = c.lut.values[0];
  CUserConverter moved(std::move(c));
  EXPECT_EQ(moved.coefficients[1].data(), coeffs);
  EXPECT_EQ(moved.radianceParams[1].coeffs, coeffs);
  EXPECT_EQ(moved.radianceParams[1].pixelBackground, moved.backgroundArray[1].data());
  EXPECT_EQ(moved.lut.values[0], table);
  EXPECT_TRUE(moved.lut.valid[0]);
  // The source must let go of the calibration and the table, so that the table has one owner and
  // is not released twice.
  EXPECT_EQ(c.rcal, nullptr);
  EXPECT_EQ(c.lut.values[0], nullptr);
  CUserConverter assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.radianceParams[1].coeffs, coeffs);
  EXPECT_EQ(assigned.lut.values[0], table);
  EXPECT_EQ(assigned.rcal, r.rcal);
}

// ---- Tables ----------------------------------------------------------------------------

std::vector<float> Builder(const CUserConverter& c, int p) {
  // Computes the expected radiances directly from the converter's coefficients, background value
  // and scale. The status bytes are just working space here; expected statuses come from BandBits
  // or default to 0.
  std::vector<float> want(kN, 0.0f);
  std::vector<uint8_t> flags(kN, 9);
  tqa::reduce::CountsToRadiance(0, kN - 1, want.data(), flags.data(), false, 0, 0, 0, 0,
                                c.coefficients[p].empty() ? nullptr : c.coefficients[p].data(), c.polyOrder[p],
                                c.backgroundValue[p], c.radianceScale);
  return want;
}

// The statuses of a band-Planck table over these radiances: an entry whose radiance is
// not positive has no temperature, flagged below the range (2) and invalid (32).
std::vector<uint8_t> BandBits(const std::vector<float>& radiance) {
  // Writing the test as not greater than 0 also flags a NaN, which a comparison with <= 0 would
  // let through. The flagged value is 2 + 32 = 34.
  std::vector<uint8_t> bits(radiance.size(), 0);
  for (size_t i = 0; i < radiance.size(); ++i)
    if (!(radiance[i] > 0.0f)) bits[i] = 2 | 32;
  return bits;
}

// The table of preset p holds want, with the statuses given (all 0 when none are).
void ExpectTable(const CUserConverter& c, int p, const std::vector<float>& want, const char* what,
                 const std::vector<uint8_t>& status = {}) {
  // A fatal check in a helper ends the helper, not the calling test; it is here to keep the loop
  // from reading through a null table.
  ASSERT_NE(c.lut.values[p], nullptr) << what;
  EXPECT_TRUE(c.lut.valid[p]) << what;
  // Mismatches are counted and reported once, since a separate check per entry could print a
  // failure for every count. An entry wrong in both value and status adds 2.
  uint32_t bad = 0;
  for (uint32_t i = 0; i < kN; ++i) {
    // Compares bit patterns, so 0.0 and -0.0 differ, and a NaN matches if its bits are the same.
    bad += std::memcmp(&c.lut.values[p][i], &want[i], sizeof(float)) != 0;
    bad += c.lut.status[p][i] != (status.empty() ? 0 : status[i]);
  }
  EXPECT_EQ(bad, 0u) << what << " preset " << p;
}

TEST(UserConverterTables, EveryCountByEachMethod) {
  enum Method { kRadiance, kLookup, kPolynomial, kPlanck };
  struct Case {
    const char* what;
    std::vector<uint8_t> present;
    Method method;
    ETempType type;
  };
  const Case cases[] = {
      {"radiance", {0, 1}, kRadiance, ETempType::Celsius},
      {"lookup", {0, 1}, kLookup, ETempType::Fahrenheit},
      {"polynomial", {0, 1}, kPolynomial, ETempType::Kelvin},
      {"band Planck", {0, 1, 2}, kPlanck, ETempType::Celsius},
  };
  for (const Case& k : cases) {
    Recording r(kW, kH, k.present);
    // Breaking page 1's lookup table rules out lookup for both presets and leaves the polynomials,
    // the next choice. With both available, as in the lookup case, the table wins.
    if (k.method == kPolynomial) r.doc().page(1)->SetLookup(kNaN, 20, 1, 1);
    CUserConverter c;
    ASSERT_TRUE(InitFor(c, r, k.method == kRadiance ? EUnit::RadianceUser : EUnit::TemperatureUser, k.type));
    for (uint8_t p : k.present) {
      ASSERT_TRUE(c.UpdateLUT(p));
      std::vector<float> want = Builder(c, p);
      // Has to come before the conversions below: they overwrite want, and the statuses depend on
      // the radiances still in it.
      const std::vector<uint8_t> bits = k.method == kPlanck ? BandBits(want) : std::vector<uint8_t>{};
      // Source and destination are the same buffer, so want turns from radiances into temperatures
      // in place. For the radiance method no branch applies and it stays as built.
      const STypedData t(want.data(), EDataType::Flt32);
      if (k.method == kLookup) {
        EXPECT_TRUE(tqa::reduce::ToTemperatureLookup(
            t, t, kN, c.lookupRadiance[p].data(), c.lookupTemperature[p].data(),
            static_cast<int32_t>(c.lookupRadiance[p].size()), true, c.temperatureScale, k.type));
      } else if (k.method == kPolynomial) {
        EXPECT_TRUE(tqa::reduce::ToTemperatureCoeffs(t, t, kN, c.tempCoefficients[p].data(), c.tempPolyOrder[p],
                                                     c.temperatureScale, k.type));
      } else if (k.method == kPlanck) {
        EXPECT_TRUE(tqa::reduce::ToTemperaturePlanck(t, t, kN, c.bandHigh, c.bandLow, c.temperatureScale, k.type));
      }
      ExpectTable(c, p, want, k.what, bits);
    }
  }
}

// A page without points has no fitted temperature polynomial to use: its table comes from
// the band's Planck inverse, not from the default order's zeros (0 degrees everywhere);
// an override still stands.
TEST(UserConverterTables, APageWithoutPointsConvertsByPlanck) {
  // Runs the same pageless-fit setup twice, with and without a temperature override, to separate a
  // polynomial the user gave from one that was never fitted.
  for (const bool overridden : {false, true}) {
    Recording r(kW, kH, {0});
    CRCalFile doc;
    doc.SetSpectralResponseTophat(8, 14, 0.05);
    doc.SetOverrideBandpass(8, 14, true);
    doc.AddPage();
    // The line crosses zero just above count 1118: there -7.2e-4 + 6.44e-7 * 1118 is about -8e-9,
    // while 1119 gives about +6.4e-7. That puts the first valid entry of the Planck table at 1119.
    const double radiance[2] = {-7.2e-4, 6.44e-7};
    doc.SetOverrideCoefficients(0, 1, radiance, true);
    const double temperature[2] = {10.0, 2.0};
    if (overridden) doc.SetOverrideTempCoefficients(0, 1, temperature, true);
    // Replaces the Recording's whole two-page calibration, so its points and lookup tables cannot
    // supply a temperature method.
    r.rcal->calFile = doc;
    CUserConverter c;
    ASSERT_TRUE(InitFor(c, r, EUnit::TemperatureUser, ETempType::Celsius));
    EXPECT_EQ(c.useTempPolynomial, overridden);
    ASSERT_TRUE(c.UpdateLUT(0));
    std::vector<float> want = Builder(c, 0);
    // Counts up to 1118 give a radiance not above 0, which the band has no temperature for.
    const std::vector<uint8_t> bits = overridden ? std::vector<uint8_t>{} : BandBits(want);
    if (!overridden) {
      EXPECT_EQ(bits[1117], 2 | 32);
      EXPECT_EQ(bits[1119], 0);
    }
    const STypedData t(want.data(), EDataType::Flt32);
    if (overridden) {
      EXPECT_TRUE(tqa::reduce::ToTemperatureCoeffs(t, t, kN, temperature, 1, c.temperatureScale, ETempType::Celsius));
    } else {
      EXPECT_TRUE(
          tqa::reduce::ToTemperaturePlanck(t, t, kN, c.bandHigh, c.bandLow, c.temperatureScale, ETempType::Celsius));
      EXPECT_GT(want[12000], 20.0f);  // counts of the sample's range lie well above 0 degrees
    }
    ExpectTable(c, 0, want, overridden ? "overridden" : "without points", bits);
  }
}

TEST(UserConverterTables, BuiltOnceAndRebuiltInPlace) {
  Recording r;
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser));
  ASSERT_TRUE(c.UpdateLUT(0));
  // The address is kept to show that a rebuild reuses the storage, and it is writable so that the
  // test can plant a marker in the table.
  float* table = c.lut.values[0];
  const uint8_t* status = c.lut.status[0];
  const float entry = table[1000];
  EXPECT_EQ(entry, static_cast<float>(tqa::reduce::ToRadiance(1000, c.coefficients[0].data(), c.polyOrder[0], 5.0,
                                                               2.0)));
  // A valid table is left alone.
  table[1000] = -1.0f;
  // The planted -1 survives only if the call does not refill the table, since a real entry for
  // this count would overwrite it.
  ASSERT_TRUE(c.UpdateLUT(0));
  EXPECT_EQ(table[1000], -1.0f);
  // An Update that takes in the same calibration keeps it; one that changes what it
  // was built from invalidates it, and the next build refills the same storage.
  ASSERT_TRUE(UpdateAll(c, r));
  EXPECT_TRUE(c.lut.valid[0]);
  ASSERT_TRUE(c.UpdateLUT(0));
  EXPECT_EQ(table[1000], -1.0f);
  // Emissivity feeds the temperature scale, which a radiance table does not use, so this change
  // must not cost a rebuild.
  r.params->emissivity = 0.5f;
  ASSERT_TRUE(UpdateAll(c, r));
  EXPECT_TRUE(c.lut.valid[0]) << "a radiance table does not read the emissivity";
  // The radiance scale goes from 1 / 0.5 = 2 to 1 / 0.25 = 4, which is the last argument of the
  // expected value below.
  r.params->estAtmosphericTransmission = 0.25f;
  ASSERT_TRUE(UpdateAll(c, r));
  // Update marks the table as out of date but does not refill it; that waits for the next
  // UpdateLUT, so the flag has to be checked between the two calls.
  EXPECT_FALSE(c.lut.valid[0]);
  ASSERT_TRUE(c.UpdateLUT(0));
  EXPECT_EQ(c.lut.values[0], table);
  EXPECT_EQ(c.lut.status[0], status);
  EXPECT_EQ(table[1000], static_cast<float>(tqa::reduce::ToRadiance(1000, c.coefficients[0].data(), c.polyOrder[0],
                                                                    5.0, 4.0)));
  EXPECT_NE(table[1000], entry);
}

TEST(UserConverterTables, OrdersBelowMinusTwoGiveZero) {
  Recording r;
  // No coefficients accompany this order, so the table must be filled without reading any: zeros
  // with status 0, and a build that still reports success.
  r.doc().SetOverrideCoefficients(0, -3, nullptr, true);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser));
  EXPECT_EQ(c.polyOrder[0], -3);
  ASSERT_TRUE(c.UpdateLUT(0));
  ExpectTable(c, 0, std::vector<float>(kN, 0.0f), "order -3");
}

// ---- Registration ----------------------------------------------------------------------

TEST(UserConverterRegistry, SupportedUnits) {
  struct Case {
    const char* what;
    EUnit base;
    std::vector<EUnit> before;
    int setup;  // 0 as built, 1 unflagged, 2 only a preset-0 record, 3 no coefficients
    bool result;
    std::vector<EUnit> after;
  };
  using U = EUnit;
  const Case cases[] = {
      {"counts", U::Counts, {}, 0, true, {U::Counts, U::RadianceUser, U::TemperatureUser}},
      {"user radiance", U::RadianceUser, {}, 0, true, {U::RadianceUser, U::TemperatureUser}},
      {"appends", U::Counts, {U::ObjectSignal}, 0, true,
       {U::ObjectSignal, U::Counts, U::RadianceUser, U::TemperatureUser}},
      {"base 2", U::TemperatureUser, {U::ObjectSignal}, 0, false, {U::ObjectSignal}},
      {"base 5", U::TemperatureFactory, {}, 0, false, {}},
      {"unflagged", U::Counts, {}, 1, false, {}},
      {"preset 0 only", U::Counts, {}, 2, false, {}},
      {"no coefficients", U::Counts, {}, 3, false, {}},
  };
  for (const Case& k : cases) {
    Recording r;
    if (k.setup == 1) r.rcal->valid = false;
    if (k.setup == 2) r.rcal->preset = 0;
    if (k.setup == 3) {
      // Coefficients can come from fitted points or from an override, so both sources are switched
      // off: the points of both pages here, page 1's override after the loop.
      for (int p = 0; p < 2; ++p)
        for (size_t i = 0; i < r.doc().page(p)->pointCount(); ++i) r.doc().page(p)->point(i)->setEnabled(false);
      r.doc().SetOverrideCoefficients(1, 2, nullptr, false);
      ASSERT_FALSE(r.doc().HasCoefficients());
    }
    std::vector<EUnit> units = k.before;
    EXPECT_EQ(CUserConverter::SupportedUnits(units, k.base, r.objects), k.result) << k.what;
    EXPECT_EQ(units, k.after) << k.what;
  }
}

TEST(UserConverterRegistry, RegisteredOnceAtItsPlace) {
  CConverterFactory* f = tqa::reduce::converterFactory();
  // The class is already registered when the test runs, so a second attempt is refused and the
  // name must still be listed once.
  EXPECT_FALSE(CUserConverter::Register());
  std::vector<std::string> names;
  f->GetNames(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "UserConverter"), 1);
  const auto user = std::find(names.begin(), names.end(), "UserConverter");
  const auto temperature = std::find(names.begin(), names.end(), "TemperatureConverter");
  // Both iterators have to be valid before they are subtracted. A difference of 1 means the user
  // converter stands directly behind the temperature converter.
  ASSERT_NE(user, names.end());
  ASSERT_NE(temperature, names.end());
  EXPECT_EQ(user - temperature, 1);
  EXPECT_EQ(f->GetGUIDFromName("UserConverter"), CUserConverter::ID);

  auto made = f->CreateByName("UserConverter");
  ASSERT_NE(dynamic_cast<CUserConverter*>(made.get()), nullptr);
  EXPECT_EQ(made->name(), "UserConverter");
  EXPECT_EQ(made->id(), CUserConverter::ID);

  Recording r;
  // Here the factory picks by the recording's contents and the wanted unit, not by name, so this
  // also exercises the supported-units rule above.
  auto chosen = f->ConverterForUnit(r.objects, EUnit::TemperatureUser);
  ASSERT_NE(dynamic_cast<CUserConverter*>(chosen.get()), nullptr);

  // The destroy function leaves null and other classes alone.
  const auto destroy = &CConverterFactory::DestroyInstance<CUserConverter>;
  destroy(nullptr);
  auto* other = new tqa::reduce::CTemperatureConverter();
  // Passing an object of another class must not delete it. The name is read afterwards to show it
  // is still alive, and the test then deletes it itself.
  destroy(other);
  EXPECT_EQ(other->name(), "TemperatureConverter");
  delete other;
}

}  // namespace
