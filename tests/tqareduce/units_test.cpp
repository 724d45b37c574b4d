// Unit texts and kinds, and the in-band radiance: bit for bit against a Python rendering
// of its grid and trapezoid rule, and against scipy's adaptive quadrature of Planck's law.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "text_checks.h"
#include "tqareduce/units.h"

using tqa::EUnit;
using tqa::reduce::Radiance;

namespace {

// The index is the numeric value of the unit, so the order must follow the enumeration: text 5,
// "Temperature (Factory)", belongs to Unit(5).
const char* const kTexts[] = {"Counts",       "Radiance (User)", "Temperature (User)", "Object Signal",
                              "Radiance (Factory)", "Temperature (Factory)", "RGB (24-bit)", "RGB (48-bit)",
                              "Red Channel",  "Green Channel",   "Blue Channel",       "RGB Average"};

// Converts without a range check, which lets the tests pass values that have no text, such as 12
// or -1.
EUnit Unit(int32_t v) { return static_cast<EUnit>(v); }

using textcheck::AsciiLower;
using textcheck::AsciiUpper;

// The temperature is in degrees Celsius; both the scripts and the reference formula below add
// 273.15 to it.
struct Band {
  double temperature, low, high, factor;
};

// Runs a Python script once for a list of bands: the script defines value(t, low, high,
// factor) after the given imports; one number per band comes back, read exactly.
std::vector<double> PythonPerBand(const std::vector<Band>& bands, const std::string& definitions) {
  std::ostringstream lines;
  // Seventeen significant digits are enough for Python to read back the identical double. With the
  // default of six, 13.25 would survive but many values would not, and the exact comparison would
  // fail on the input.
  lines.precision(17);
  for (const Band& b : bands) lines << b.temperature << ' ' << b.low << ' ' << b.high << ' ' << b.factor << '\n';
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("bands"), lines.str());
  // The script is joined from the imports, the caller's value function and a loop that prints one
  // repr per line. repr gives digits that read back to the same double, so nothing is lost on the
  // way back either.
  const std::string output = tqatest::Python("import math, sys\n" + definitions +
                                                 "for line in open(sys.argv[1]).read().splitlines():\n"
                                                 "    print(repr(value(*map(float, line.split()))))\n",
                                             {dir.file("bands")});
  std::istringstream in(output);
  std::vector<double> out;
  std::string word;
  while (in >> word) {
    double v = 0;
    // Reads the number independently of the locale; a word that is no number leaves v at 0.
    std::from_chars(word.data(), word.data() + word.size(), v);
    out.push_back(v);
  }
  EXPECT_EQ(out.size(), bands.size()) << output;
  // The callers index the result by band, so a script that printed too little must still yield one
  // entry per band. The missing ones become 0 and the failure is already reported above.
  out.resize(bands.size());
  return out;
}

}  // namespace

TEST(Units, TextsBothWays) {
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_STREQ(tqa::reduce::UnitToString(Unit(i)), kTexts[i]);
    // Case is ignored when parsing, but the text that comes back is the canonical one.
    for (const std::string& spelling : {std::string(kTexts[i]), AsciiLower(kTexts[i]), AsciiUpper(kTexts[i])}) {
      EXPECT_EQ(tqa::reduce::ParseUnit(spelling.c_str()), Unit(i)) << spelling;
      EXPECT_STREQ(tqa::reduce::UnitToString(tqa::reduce::ParseUnit(spelling.c_str())), kTexts[i]);
    }
  }
  // The first value past the table, its neighbour, and the negative and extreme ones, which a
  // lookup that only tests the upper bound would get wrong.
  for (int32_t v : {12, 13, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    EXPECT_STREQ(tqa::reduce::UnitToString(Unit(v)), "Error") << v;
  }
  // Whole texts only: nothing trimmed, no prefix, no missing blank.
  for (const char* text : {"Error", "error", "", " Counts", "Counts ", "Count", "Countss", "Temperature(Factory)",
                           "Temperature  (Factory)", "RGB (24 bit)"}) {
    // "Error" is in the list because it is what UnitToString returns for unknown values; it does
    // not parse back to one.
    EXPECT_EQ(tqa::reduce::ParseUnit(text), EUnit::None) << '"' << text << '"';
  }
  EXPECT_EQ(tqa::reduce::ParseUnit("temperature (factory)"), EUnit::TemperatureFactory);
  EXPECT_EQ(tqa::reduce::ParseUnit(nullptr), EUnit::None);
}

TEST(Units, FactoryAndUserKinds) {
  // Runs two steps past both ends of the table, so values without a text are shown to belong to
  // neither kind.
  for (int32_t v = -2; v <= 14; ++v) {
    EXPECT_EQ(tqa::reduce::IsFactoryCalUnit(Unit(v)), v == 3 || v == 4 || v == 5) << v;
    EXPECT_EQ(tqa::reduce::IsUserCalUnit(Unit(v)), v == 1 || v == 2) << v;
  }
}

TEST(Radiance, GridAndTrapezoidRuleBitForBitWithPython) {
  // The list mixes ordinary bands with edge cases: 8.005 and 8.009 both truncate to 8.00 and leave
  // no width, 14 to 8 is inverted, and negative limits truncate towards zero.
  const std::vector<Band> bands = {
      {30, 8, 14, 1},         {30, 8, 8, 1},         {30, 7.999, 8.011, 1}, {30, 8, 8.02, 1},
      {30, 8, 8.01, 1},       {30, 14, 8, 1},        {30, 8.005, 8.009, 1}, {100, 3, 5, 1},
      {100, 3, 5, 2},         {-40, 2, 2.5, 0.37},   {1500, 0.7, 1.1, 1},   {20, 0.3, 30, 1},
      {30, -0.5, -0.2, 1},    {27.5, 7.5, 13.25, 1e-3}};
  // The grid and sum exactly as the algorithm states them, in Python's doubles.
  const std::vector<double> expected = PythonPerBand(bands,
                                                     "def value(t, low, high, factor):\n"
                                                     "    T = t + 273.15\n"
                                                     "    low = int(low / 0.01) * 0.01\n"
                                                     "    high = int(high / 0.01) * 0.01\n"
                                                     "    n = int(math.ceil((high - low) / 0.01))\n"
                                                     "    s = 0.0\n"
                                                     "    if n <= 0:\n"
                                                     "        return s\n"
                                                     "    L = [11910.7 / ((math.exp(14388.4 / ((i * 0.01 + low) * T)) - 1)\n"
                                                     "                    * (i * 0.01 + low) ** 5) * factor for i in range(n + 1)]\n"
                                                     "    for i in range(1, n + 1):\n"
                                                     "        s += (L[i - 1] + L[i]) * 0.5 * 0.01\n"
                                                     "    return s\n");
  for (size_t i = 0; i < bands.size(); ++i) {
    const Band& b = bands[i];
    // Exact equality holds only while both sides do the same operations in the same order.
    // Rearranging a product, or computing a grid point as (i + 800) * 0.01 instead of i * 0.01 +
    // low, can change the last bit.
    EXPECT_EQ(Radiance(b.temperature, b.low, b.high, b.factor), expected[i])
        << b.temperature << " " << b.low << " " << b.high << " " << b.factor;
  }
}

TEST(Radiance, CasesOfTheGrid) {
  // One grid point has no width.
  EXPECT_EQ(Radiance(30, 8.0, 8.0, 1), 0.0);
  EXPECT_EQ(Radiance(30, 8.0, 7.0, 1), 0.0);
  // The factor scales every point, so doubling it doubles the sum exactly.
  EXPECT_EQ(Radiance(35, 8, 14, 2), 2 * Radiance(35, 8, 14, 1));
  // 7.999 and 8.011 snap to 7.99 and 8.01: two trapezoid steps.
  const auto planck = [](double lambda, double celsius) {
    return 11910.7 / ((std::exp(14388.4 / (lambda * (celsius + 273.15))) - 1.0) * std::pow(lambda, 5.0));
  };
  // The points are written as the grid forms them, offset plus lower limit, since 800 * 0.01 need
  // not equal 1 * 0.01 + 799 * 0.01 in the last bit.
  const double p0 = planck(799 * 0.01, 30), p1 = planck(1 * 0.01 + 799 * 0.01, 30),
               p2 = planck(2 * 0.01 + 799 * 0.01, 30);
  double expected = 0;
  // Added one trapezoid at a time, because each addition rounds and the result is compared
  // exactly.
  expected += (p0 + p1) * 0.5 * 0.01;
  expected += (p1 + p2) * 0.5 * 0.01;
  EXPECT_EQ(Radiance(30, 7.999, 8.011, 1), expected);
  // 8.02 / 0.01 lies just below 802 and truncates to 801.
  EXPECT_EQ(Radiance(30, 8, 8.02, 1), Radiance(30, 8, 8.01, 1));
  // A fixed number, so that an error shared by the formula here and the library would still be
  // noticed.
  EXPECT_NEAR(Radiance(30, 8, 14, 1), 0.00576, 0.000001);
}

TEST(Radiance, LimitsOffTheGridGiveZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Not finite, beyond the 32-bit grid index, or a band too wide to count in 32 bits.
  const Band bands[] = {{30, nan, 14, 1},     {30, 8, nan, 1},      {30, 8, inf, 1},         {30, -inf, 14, 1},
                        {30, 8, 2.2e7, 1},    {30, -2.2e7, 14, 1},  {30, -2.1e7, 2.1e7, 1},  {30, 8, 1e300, 1}};
  // The grid index is the limit divided by 0.01: 2.2e7 gives 2.2e9, above the 32-bit maximum of
  // 2147483647. For -2.1e7 to 2.1e7 each index fits at 2.1e9, but the step count of 4.2e9 does
  // not.
  for (const Band& b : bands) {
    EXPECT_EQ(Radiance(b.temperature, b.low, b.high, b.factor), 0.0) << b.low << " " << b.high;
  }
}

TEST(Radiance, WithinATenthOfAPercentOfScipyQuadrature) {
  // The limits are multiples of the 0.01 step. One lost to truncation would cost a whole step,
  // about 2 percent of the band from 8 to 8.5, far more than the tolerance.
  const std::vector<Band> bands = {{30, 8, 14, 1},   {100, 3, 5, 1},     {-20, 7.5, 13, 1},
                                   {500, 2, 5.5, 1}, {1500, 0.7, 1.1, 1}, {0, 8, 8.5, 1}};
  const std::vector<double> expected =
      PythonPerBand(bands,
                    "from scipy.integrate import quad\n"
                    "def planck(l, T):\n"
                    "    return 11910.7 / ((math.exp(14388.4 / (l * T)) - 1) * l ** 5)\n"
                    "def value(t, low, high, factor):\n"
                    "    return quad(planck, low, high, args=(t + 273.15,), epsabs=0, epsrel=1e-10)[0] * factor\n");
  for (size_t i = 0; i < bands.size(); ++i) {
    const Band& b = bands[i];
    // Compared as a ratio because the radiances differ widely in size between the bands; it needs
    // a nonzero reference, which each band here has.
    EXPECT_NEAR(Radiance(b.temperature, b.low, b.high, b.factor) / expected[i], 1.0, 1e-3)
        << b.temperature << " " << b.low << " " << b.high;
  }
}
