// Conversions over parameter records: the dispatch of the twelve entry points as a table
// (every code pair, each accepted pair reaching its own kernel); every family and pair bit
// for bit against the Python per-pixel model (tests/peers/paramconvert.py, on the scalar
// model of radiometric.py); the worked cases; the slot table of the selector forms
// (disabled slots, enables as bytes, selectors beyond the slots under ASan, count 0); and
// the eight-slot forms of the user converter against the four-slot ones.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/params/paramkernels.h"
#include "peer_checks.h"
#include "tqa/numcast.h"
#include "tqareduce/paramconvert.h"
#include "tqareduce/totemperature.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::STypedData;
using namespace tqa::reduce;

namespace {

// Every output buffer is filled with this byte before a call, and a byte that no longer holds it
// counts as written.
constexpr unsigned char kCanary = 0xA5;

using Sources = std::tuple<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float, double>;

template <class T>
constexpr EDataType Code() {
  // The code is the signedness bit plus twice the size class: uint16_t gives 1 + 2 * 1 = 3,
  // int64_t gives 0 + 2 * 3 = 6. This matches the position of each type in Sources. The lambda is
  // evaluated at compile time.
  constexpr int i = [] {
    if constexpr (std::is_same_v<T, float>)
      return 8;
    else if constexpr (std::is_same_v<T, double>)
      return 9;
    else
      return (std::is_signed_v<T> ? 0 : 1) + 2 * (sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3);
  }();
  return static_cast<EDataType>(i);
}

// f.template operator()<Src, Dst>() for the 20 counts pairs.
template <class F, size_t... I>
void ForEachCountsPairImpl(F&& f, std::index_sequence<I...>) {
  (f.template operator()<std::tuple_element_t<I, Sources>, float>(), ...);
  (f.template operator()<std::tuple_element_t<I, Sources>, double>(), ...);
}
template <class F>
void ForEachCountsPair(F&& f) {
  // The two folds call f for all ten sources into float first, then for all ten into double. f is
  // called twenty times, so it is passed on as an lvalue and never moved from. A callback that
  // draws random numbers depends on this order.
  ForEachCountsPairImpl(f, std::make_index_sequence<std::tuple_size_v<Sources>>{});
}

::testing::AssertionResult Same(double got, double want) {
  // Comparing bits is stricter than ==: 0.0 and -0.0 count as different. NaN is the exception,
  // since any NaN matches any other whatever its sign and payload.
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) || (std::isnan(got) && std::isnan(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (" << peercheck::Bits(got) << ") against " << want << " ("
                                       << peercheck::Bits(want) << ")";
}

// Output of n elements behind canaries.
struct Out {
  EDataType type;
  std::vector<unsigned char> bytes;
  // The buffer has room for n + 2 elements of eight bytes whatever the type, so at least 16 guard
  // bytes follow the output. With n = 3 it holds 40 bytes: doubles use 24 and floats only 12,
  // which leaves 28 to guard.
  Out(EDataType t, size_t n) : type(t), bytes((n + 2) * 8, kCanary) {}
  // The result points into the vector, so it is valid only while this Out lives.
  STypedData typed() { return {bytes.data(), type}; }
  size_t width() const { return type == EDataType::Flt32 ? 4 : 8; }
  // A float is widened to double, which is exact, so float results can go through the same bit
  // comparison as double ones.
  double Got(size_t i) const {
    return type == EDataType::Flt32 ? tqa::num::load<float>(bytes.data() + 4 * i)
                                    : tqa::num::load<double>(bytes.data() + 8 * i);
  }
  // The scan starts right behind the n-th element and runs to the end of the buffer. With n = 0 it
  // covers the whole buffer, which is how the count 0 cases show that nothing was written.
  bool UntouchedFrom(size_t n) const {
    for (size_t b = n * width(); b < bytes.size(); ++b)
      if (bytes[b] != kCanary) return false;
    return true;
  }
};

// Counts of each type with its extremes and small values of both signs.
template <class T>
std::vector<T> Counts(std::mt19937_64& rng, size_t n) {
  // n must be at least 4, because the fixed values below are stored at positions 0 to 3 without a
  // check.
  std::vector<T> v(n);
  for (auto& e : v) {
    if constexpr (std::is_integral_v<T>) {
      // About a third of the elements take a full 64-bit draw cut down to T, which spreads over
      // the whole range of the type. The others stay below 4000, and for the 8-bit types that
      // value wraps, so int8_t gets both signs there too.
      e = static_cast<T>(rng() % 3 == 0 ? rng() : rng() % 4000);
    } else {
      e = static_cast<T>(std::uniform_real_distribution<double>(-50, 4000)(rng));
    }
  }
  v[0] = std::numeric_limits<T>::max();
  // lowest() and not min(), because for float and double min() is the smallest positive normal
  // value rather than the most negative one.
  v[1] = std::numeric_limits<T>::lowest();
  v[2] = 0;
  // Float and double count as signed here, so they get -1 as well. Unsigned types keep the random
  // value at this position.
  if constexpr (std::is_signed_v<T>) v[3] = static_cast<T>(-1);
  return v;
}

// The records the model cases share: a radiance polynomial per slot, temperature records
// of each method, the band 8 to 14 um.
struct Records {
  // Rows shorter than six are filled up with zeros. The orders below decide how much of a row
  // counts: order 2 uses three coefficients, order 5 all six, and the special orders -1 and -2 two
  // each.
  double k[4][6] = {{-0.02, 3e-5, 1e-10}, {0.001, 2e-5}, {-0.05, 2.5e-5, 1e-10, -1e-15, 1e-20, -1e-25}, {0.01, 1e-5}};
  int orders[4] = {2, -1, 5, -2};
  double pixelBg[64];
  double X[5] = {0.001, 0.01, 0.02, 0.05, 0.1}, Y[5] = {-40, 20, 60, 150, 300};
  double q[4] = {-50, 4000, -8000, 20000};
  SRadianceParams radiance[4];
  STemperatureParams temperature[4];  // table, polynomial, neither, table (but disabled)
  // Kept as bytes because a bool could not hold 7. The expected values test these bytes directly,
  // and the bool view from on() is only handed to the converters.
  uint8_t enables[4] = {1, 7, 1, 0};  // any non-zero byte is on
  SCommonParams common;
  // The method each slot takes: table, polynomial, band, band (disabled).
  int method[4] = {0, 1, 2, 2};

  // The records store pointers to this object's own arrays. A copied Records would therefore still
  // point into the one it was copied from, so use a single instance and pass it by reference.
  Records() {
    // Each pixel gets its own background, for example 115 at position 5 and 133 at position 11, so
    // a background read at the wrong position changes the result.
    for (int i = 0; i < 64; ++i) pixelBg[i] = 100 + 3 * i;
    for (int s = 0; s < 4; ++s) radiance[s] = {k[s], orders[s], 50.0 * s, (s % 2) ? pixelBg : nullptr};
    // This record holds both a usable table and a polynomial, and method[0] expects the table, so
    // the table has to win when both are there.
    temperature[0] = {X, Y, 5, q, 3};
    // Without a temperature table the radiance table alone is not usable, so the polynomial of
    // order 3 takes over.
    temperature[1] = {X, nullptr, 5, q, 3};
    // The pointers are set, but a table of one entry and a polynomial of order 0 both count as
    // absent, which leaves the band integral.
    temperature[2] = {X, Y, 1, q, 0};
    // The same contents as slot 0. Only the enable byte of 0 turns it into a band case in the
    // selector forms.
    temperature[3] = {X, Y, 5, q, 3};
    // The radiance scale is 0.5 and the temperature input scale 1.5. They differ from 1 and from
    // each other, so a scale that is left out or swapped shows in the results.
    common = {0.5, 1.5, ETempType::Kelvin, 14, 8};
  }
  const bool* on() const { return reinterpret_cast<const bool*>(enables); }
};

// A model case for one pixel: value, slot records as the slot uses them.
template <class Src>
void AddCase(peercheck::Cases& peer, Src value, bool rad, const SRadianceParams* r, double bg, bool temp, int method,
             const Records& rec, const STemperatureParams* t, EDataType dst) {
  // Add opens a new case, and the calls that follow fill in its fields. Each case gives one
  // result, so every call of this helper must be paired with one entry in the list of computed
  // values.
  peer.Add("chain");
  if constexpr (std::is_integral_v<Src>) {
    // Integers go over as decimal text, because 64-bit counts above 2^53 would lose digits in a
    // double.
    peer.Text("xi", std::to_string(value));
  } else {
    peer.Number("x", value);
  }
  std::vector<double> k, X, Y, q;
  int order = 0, qorder = 0, n = 0;
  if (r) {
    order = r->order;
    // Number of coefficients the order makes use of: 2 for orders -1 and -2, order + 1 for
    // positive ones (6 for order 5), and 0 for anything else. Only that many are copied, so the
    // arrays behind the record need not be longer.
    const int read = order == -1 || order == -2 ? 2 : order > 0 ? order + 1 : 0;
    k.assign(r->coeffs, r->coeffs + read);
  }
  // The method comes from the caller and is not worked out from the record. A disabled slot that
  // holds a table is passed with method 2, so its table stays out of the case and the arrays go
  // over empty.
  if (temp && method == 0) {
    n = t->tableSize;
    X.assign(t->radianceTable, t->radianceTable + n);
    Y.assign(t->temperatureTable, t->temperatureTable + n);
  }
  if (temp && method == 1) {
    qorder = t->order;
    // A polynomial of order 3 has four coefficients, hence the + 1.
    q.assign(t->coeffs, t->coeffs + qorder + 1);
  }
  peer.Int("rad", rad).Numbers("k", k).Int("order", order).Number("b", bg).Number("rs", rec.common.radianceScale);
  peer.Int("temp", temp).Int("method", method).Numbers("X", X).Numbers("Y", Y).Int("n", n).Numbers("q", q);
  peer.Int("qorder", qorder)
      .Number("tis", rec.common.tempInputScale)
      .Int("type", static_cast<int>(rec.common.tempType));
  peer.Number("u", rec.common.bandpassEnd).Number("l", rec.common.bandpassStart).Int("dst", static_cast<int>(dst));
}

}  // namespace

// Every source and destination code from -1 to 15 through the twelve entry points: the
// accepted pairs return true and write the value the per-pixel steps give for the pattern
// read as the source type (so each reached its own kernel), all others return false and
// write nothing.
TEST(ParamConvert, DispatchTable) {
  // Top bits set in bytes 0, 1, 3 and 7: each signed type reads negative, its unsigned
  // partner positive, so no two source types read the same value.
  const unsigned char pattern[8] = {0x90, 0xA7, 0x00, 0xC1, 0x00, 0x00, 0xA0, 0xBF};
  // Gives the pattern's value in a source type as a double. It is only called for accepted pairs,
  // so the default branch stands for code 9 alone.
  const auto valueAs = [&](int code) -> double {
    switch (code) {
      case 0:
        return tqa::num::load<int8_t>(pattern);
      case 1:
        return tqa::num::load<uint8_t>(pattern);
      case 2:
        return tqa::num::load<int16_t>(pattern);
      case 3:
        return tqa::num::load<uint16_t>(pattern);
      case 4:
        return tqa::num::load<int32_t>(pattern);
      case 5:
        return tqa::num::load<uint32_t>(pattern);
      case 6:
        // A 64-bit integer may not fit a double exactly, so the rounding is left to the library's
        // own conversion instead of an implicit one.
        return tqa::num::convert<double>(tqa::num::load<int64_t>(pattern));
      case 7:
        return tqa::num::convert<double>(tqa::num::load<uint64_t>(pattern));
      case 8:
        return tqa::num::load<float>(pattern);
      default:
        return tqa::num::load<double>(pattern);
    }
  };
  const double k[] = {0.001, 1e-5};
  const SRadianceParams r{k, 1, 0, nullptr};
  // An empty temperature record has neither table nor polynomial, so every temperature entry point
  // takes the band integral, as the model below does.
  const STemperatureParams t{};
  const SCommonParams c{1, 1, ETempType::Kelvin, 14, 8};
  // All four slots hold the same record and are on, and the selector and the index are both 0. The
  // selector and index forms must therefore give the same value as the plain form, and one model
  // serves them all.
  const SRadianceParams rs[4] = {r, r, r, r};
  const STemperatureParams ts[4] = {};
  const bool on[4] = {true, true, true, true};
  const uint8_t sel[1] = {0};
  const uint32_t at0[1] = {0};
  const auto radiance = [&](double x) { return ToRadiance(x, k, 1, 0, 1); };
  const auto temperature = [&](double L) { return ToTemperaturePlanck(L, 14, 8, 1, ETempType::Kelvin); };
  // counts tells whether the entry point accepts all ten source types or only float and double.
  // model maps the source value to the expected result in double.
  struct Entry {
    const char* name;
    bool counts;
    std::function<bool(STypedData, STypedData)> call;
    std::function<double(double)> model;
  };
  // The radiance stays in double between the two steps. Since the results are compared byte by
  // byte, a kernel that rounds it to float on the way would not match.
  const auto c2t = [&](double x) { return temperature(radiance(x)); };
  const Entry entries[] = {
      {"CountsToRadiance", true, [&](auto s, auto d) { return CountsToRadiance(s, d, 1, r, c); }, radiance},
      {"CountsToRadiance selector", true, [&](auto s, auto d) { return CountsToRadiance(s, d, sel, 1, on, rs, c); },
       radiance},
      {"CountsToRadiance selector index", true,
       [&](auto s, auto d) { return CountsToRadiance(s, d, sel, at0, 1, on, rs, c); }, radiance},
      {"CountsToRadiance index", true, [&](auto s, auto d) { return CountsToRadiance(s, d, at0, 1, r, c); }, radiance},
      {"CountsToTemperature", true, [&](auto s, auto d) { return CountsToTemperature(s, d, 1, r, t, c); }, c2t},
      {"CountsToTemperature selector", true,
       [&](auto s, auto d) { return CountsToTemperature(s, d, sel, 1, on, rs, ts, c); }, c2t},
      {"CountsToTemperature selector index", true,
       [&](auto s, auto d) { return CountsToTemperature(s, d, sel, at0, 1, on, rs, ts, c); }, c2t},
      {"CountsToTemperature index", true, [&](auto s, auto d) { return CountsToTemperature(s, d, at0, 1, r, t, c); },
       c2t},
      {"RadianceToTemperature", false, [&](auto s, auto d) { return RadianceToTemperature(s, d, 1, t, c); },
       temperature},
      {"RadianceToTemperature selector", false,
       [&](auto s, auto d) { return RadianceToTemperature(s, d, sel, 1, on, ts, c); }, temperature},
      {"RadianceToTemperature selector index", false,
       [&](auto s, auto d) { return RadianceToTemperature(s, d, sel, at0, 1, on, ts, c); }, temperature},
      {"RadianceToTemperature index", false, [&](auto s, auto d) { return RadianceToTemperature(s, d, at0, 1, t, c); },
       temperature},
  };
  for (const Entry& e : entries) {
    std::vector<double> seen;
    // The range runs one code below and six above the valid ones. Of the 289 pairs per entry
    // point, 20 are accepted for a counts source and 4 for a radiance source.
    for (int s = -1; s <= 15; ++s) {
      for (int d = -1; d <= 15; ++d) {
        unsigned char dst[16];
        std::memset(dst, kCanary, sizeof dst);
        // The cast only satisfies the non-const pointer in STypedData. The pattern is eight bytes
        // long, enough for the widest source type.
        const bool ok =
            e.call({const_cast<unsigned char*>(pattern), static_cast<EDataType>(s)}, {dst, static_cast<EDataType>(d)});
        const bool accepted = (e.counts ? s >= 0 && s <= 9 : s == 8 || s == 9) && (d == 8 || d == 9);
        // The expected buffer starts as canaries too and gets only the bytes a correct call
        // writes. One comparison over 16 bytes then checks both the value and the untouched rest,
        // and for a rejected pair that nothing was written at all.
        unsigned char want[16];
        std::memset(want, kCanary, sizeof want);
        if (accepted) {
          const double v = e.model(valueAs(s));
          if (d == 8) {
            // The model value is rounded to float once, at the very end.
            tqa::num::store<float>(want, tqa::num::convert<float>(v));
          } else {
            tqa::num::store<double>(want, v);
          }
          // Each source adds the same value twice, once for each destination type, so entries 2m
          // and 2m + 1 belong together. That is why the loops after this one step by two and start
          // the inner index at i + 2.
          seen.push_back(v);
        }
        EXPECT_EQ(ok, accepted) << e.name << ", source " << s << ", destination " << d;
        EXPECT_EQ(std::memcmp(dst, want, sizeof dst), 0) << e.name << ", source " << s << ", destination " << d;
      }
    }
    // The pattern reads as a different value in every source type: every entry is its own.
    for (size_t i = 0; i < seen.size(); i += 2)
      for (size_t j = i + 2; j < seen.size(); j += 2) EXPECT_NE(seen[i], seen[j]) << e.name << " " << i << " " << j;
  }
}

// Every family and pair per pixel against the Python model: plain and index forms with
// each method and both background kinds, selector forms over the four slots of Records.
TEST(ParamConvert, FamiliesAgainstPythonModel) {
  // A fixed seed makes the inputs repeatable. All type pairs draw from this one generator, so
  // changing the order of the runs changes the data.
  std::mt19937_64 rng(87);
  const Records rec;
  // The cases are collected here and sent to Python in one go at the end. got and what grow in
  // step with them: entry i of each belongs to case i, so every AddCase needs one push to both.
  peercheck::Cases peer;
  std::vector<double> got;
  std::vector<std::string> what;
  // The list is out of order and repeats 5, which tells output positions from source positions.
  // Its largest entry must stay below the 16 source pixels.
  const uint32_t index[] = {5, 0, 5, 11, 2, 7};
  std::vector<uint8_t> sel(16);
  // Only selectors 0 to 3 are drawn, since the model has no case for a selector without a record.
  for (auto& s : sel) s = static_cast<uint8_t>(rng() % 4);
  auto run = [&]<class Src, class Dst>(bool counts) {
    const std::vector<Src> src = counts ? Counts<Src>(rng, 16) : [&] {
      std::vector<Src> v(16);
      // Radiances are spread evenly in the logarithm from about 0.0003 to 0.37. That reaches past
      // both ends of the table in Records, which runs from 0.001 to 0.1, also after the division
      // by the input scale of 1.5. A zero is placed among them below.
      for (auto& e : v) e = static_cast<Src>(std::exp(std::uniform_real_distribution<double>(-8, -1)(rng)));
      v[3] = 0;
      return v;
    }();
    const STypedData in{const_cast<Src*>(src.data()), Code<Src>()};
    const EDataType dt = Code<Dst>();
    const std::string pair =
        std::to_string(static_cast<int>(Code<Src>())) + "->" + std::to_string(static_cast<int>(dt));
    // Plain and index: slot s's records as the one record, for each temperature method.
    for (int s = 0; s < 3; ++s) {
      // Slot 3 is left out because only its enable byte sets it apart, and the plain and index
      // forms have no enables.
      for (bool listed : {false, true}) {
        const uint32_t n = listed ? 6 : 16;
        const SRadianceParams& r = rec.radiance[s];
        const STemperatureParams& t = rec.temperature[s];
        Out c2r(dt, n), c2t(dt, n), r2t(dt, n);
        bool ok = true;
        if (counts) {
          ok &= listed ? CountsToRadiance(in, c2r.typed(), index, n, r, rec.common)
                       : CountsToRadiance(in, c2r.typed(), n, r, rec.common);
          ok &= listed ? CountsToTemperature(in, c2t.typed(), index, n, r, t, rec.common)
                       : CountsToTemperature(in, c2t.typed(), n, r, t, rec.common);
        } else {
          ok &= listed ? RadianceToTemperature(in, r2t.typed(), index, n, t, rec.common)
                       : RadianceToTemperature(in, r2t.typed(), n, t, rec.common);
        }
        // A failed assertion here leaves only this lambda, so the remaining pairs still run. It
        // comes before anything is pushed for this round, which keeps got, what and the cases in
        // step.
        ASSERT_TRUE(ok);
        for (uint32_t i = 0; i < n; ++i) {
          // The output is dense, while value and background are read at the listed position.
          // Output 3 of the index form takes source pixel 11 and, in slot 1, background 100 + 3 *
          // 11 = 133.
          const size_t p = listed ? index[i] : i;
          // A per-pixel background, where there is one, replaces the scalar. Odd slots have both,
          // so using the wrong one shows.
          const double bg = r.pixelBackground ? r.pixelBackground[p] : r.background;
          const std::string name = pair + (listed ? " index" : " plain") + " slot " + std::to_string(s);
          if (counts) {
            got.push_back(c2r.Got(i));
            what.push_back("CountsToRadiance " + name);
            // The radiance case switches the temperature step off, so its method number plays no
            // part.
            AddCase(peer, src[p], true, &r, bg, false, 0, rec, &t, dt);
            got.push_back(c2t.Got(i));
            what.push_back("CountsToTemperature " + name);
            AddCase(peer, src[p], true, &r, bg, true, rec.method[s], rec, &t, dt);
          } else {
            got.push_back(r2t.Got(i));
            what.push_back("RadianceToTemperature " + name);
            AddCase(peer, src[p], false, nullptr, 0, true, rec.method[s], rec, &t, dt);
          }
        }
        if (counts) {
          EXPECT_TRUE(c2r.UntouchedFrom(n) && c2t.UntouchedFrom(n)) << pair;
        } else {
          EXPECT_TRUE(r2t.UntouchedFrom(n)) << pair;
        }
      }
    }
    // Selector and selector + index forms over the four slots.
    for (bool listed : {false, true}) {
      const uint32_t n = listed ? 6 : 16;
      Out c2r(dt, n), c2t(dt, n), r2t(dt, n);
      if (counts) {
        // The enables, selectors and all four records go in together, so disabled slot 3 is
        // exercised next to the enabled ones in the same call.
        ASSERT_TRUE(listed ? CountsToRadiance(in, c2r.typed(), sel.data(), index, n, rec.on(), rec.radiance, rec.common)
                           : CountsToRadiance(in, c2r.typed(), sel.data(), n, rec.on(), rec.radiance, rec.common));
        ASSERT_TRUE(listed ? CountsToTemperature(in, c2t.typed(), sel.data(), index, n, rec.on(), rec.radiance,
                                                 rec.temperature, rec.common)
                           : CountsToTemperature(in, c2t.typed(), sel.data(), n, rec.on(), rec.radiance,
                                                 rec.temperature, rec.common));
      } else {
        ASSERT_TRUE(
            listed ? RadianceToTemperature(in, r2t.typed(), sel.data(), index, n, rec.on(), rec.temperature, rec.common)
                   : RadianceToTemperature(in, r2t.typed(), sel.data(), n, rec.on(), rec.temperature, rec.common));
      }
      for (uint32_t i = 0; i < n; ++i) {
        const size_t p = listed ? index[i] : i;
        // The selector belongs to the source pixel, not to the output: in the index form output 1
        // uses sel[0], because index[1] is 0.
        const int s = sel[p];
        const SRadianceParams& r = rec.radiance[s];
        // A disabled slot (3) keeps its scalar background.
        const double bg = r.pixelBackground && rec.enables[s] ? r.pixelBackground[p] : r.background;
        const std::string name = pair + (listed ? " selector index" : " selector") + " slot " + std::to_string(s);
        const STemperatureParams* t = &rec.temperature[s];
        if (counts) {
          got.push_back(c2r.Got(i));
          what.push_back("CountsToRadiance " + name);
          AddCase(peer, src[p], true, &r, bg, false, 0, rec, t, dt);
          got.push_back(c2t.Got(i));
          what.push_back("CountsToTemperature " + name);
          AddCase(peer, src[p], true, &r, bg, true, rec.method[s], rec, t, dt);
        } else {
          got.push_back(r2t.Got(i));
          what.push_back("RadianceToTemperature " + name);
          AddCase(peer, src[p], false, nullptr, 0, true, rec.method[s], rec, t, dt);
        }
      }
    }
  };
  // The lambda takes its types as template parameters only, with nothing to deduce them from, so
  // they have to be named through template operator().
  ForEachCountsPair([&]<class Src, class Dst>() { run.template operator()<Src, Dst>(true); });
  run.template operator()<float, float>(false);
  run.template operator()<float, double>(false);
  run.template operator()<double, float>(false);
  run.template operator()<double, double>(false);
  // The model runs once for all cases: 20 counts pairs with 176 cases each and 4 radiance pairs
  // with 88 each, 3872 in total.
  const auto want = peer.Run("paramconvert.py");
  // The sizes must agree before the loop indexes both lists with one counter.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(want[i].size(), 1u) << what[i];
    EXPECT_TRUE(Same(got[i], want[i][0])) << what[i] << " (case " << i << ")";
  }
}

TEST(ParamConvert, WorkedCases) {
  const double k102[] = {10, 2};
  // Within the table the temperature is ten times the radiance, so the expected values can be read
  // off directly.
  const double X[] = {1, 2, 4}, Y[] = {10, 20, 40};
  // With radiance scale 0.5 and coefficients 10 and 2, the counts 0, 1 and 2 give (10 + 2x) * 0.5
  // = 5, 6 and 7.
  const SCommonParams half{0.5, 1, ETempType::Celsius, 14, 8};
  const uint16_t u16[] = {0, 1, 2, 3};
  // Each row fixes everything but the destination, so one loop can run rows of different entry
  // points. Its want list also sets the size of the output.
  struct Row {
    const char* what;
    std::function<bool(STypedData)> call;
    std::vector<double> want;
    double tolerance;
  };
  // The values are chosen for the table: 3 and 2 lie in it and give 30 and 20, while 0.5 and 5 lie
  // outside and are held at the end values 10 and 40. The value 6 is for the scaled row and 0.001
  // for the band rows.
  const std::vector<double> radiances{3, 0.5, 5, 2, 6, 0.001};
  // 2^64 - 1 has no exact double and rounds up to 2^64. Its square is exactly 2^128, so that row
  // can ask for equality.
  const uint64_t top[] = {~uint64_t{0}};
  const double square[] = {0, 0, 1};
  const double bg4[] = {100, 200, 300, 400};
  // The radiance scale stays at 1 here, and the scale argument is the one applied to the input of
  // the temperature step.
  const auto table = [&](double scale, ETempType type) { return SCommonParams{1, scale, type, 14, 8}; };
  const STemperatureParams tableRec{X, Y, 3, nullptr, 0};
  const STemperatureParams none{};
  const Row rows[] = {
      {"order 1 into float: 5, 6, 7",
       [&](STypedData d) {
         return CountsToRadiance({const_cast<uint16_t*>(u16), EDataType::UInt16}, d, 3, {k102, 1}, half);
       },
       {5, 6, 7},
       0},
      {"order -1 with background 1: 9",
       [&](STypedData d) {
         return CountsToRadiance({const_cast<uint16_t*>(u16), EDataType::UInt16}, d, 1, {k102, -1, 1.0}, half);
       },
       {9},
       0},
      {"2^64 - 1 squared",
       [&](STypedData d) {
         return CountsToRadiance({const_cast<uint64_t*>(top), EDataType::UInt64}, d, 1, {square, 2}, SCommonParams{});
       },
       {18446744073709551616.0 * 18446744073709551616.0},
       0},
      {"index 3, 0, 3 with the per-pixel background",
       [&](STypedData d) {
         // The background is read at the listed position, like the count: output 0 gives (3 - 400)
         // * 2 + 10 = -784 and output 1 gives (0 - 100) * 2 + 10 = -190.
         const uint32_t list[] = {3, 0, 3};
         return CountsToRadiance({const_cast<uint16_t*>(u16), EDataType::UInt16}, d, list, 3, {k102, -2, 0, bg4},
                                 SCommonParams{});
       },
       {(3 - 400.0) * 2 + 10, (0 - 100.0) * 2 + 10, (3 - 400.0) * 2 + 10},
       0},
      {"table at scale 1",
       [&](STypedData d) {
         return RadianceToTemperature({const_cast<double*>(radiances.data()), EDataType::Flt64}, d, 4, tableRec,
                                      table(1, ETempType::Celsius));
       },
       {30, 10, 40, 20},
       1e-12},
      {"table in Kelvin",
       [&](STypedData d) {
         // The table itself is in Celsius, so the 30 found for radiance 3 comes out as 30 + 273.15
         // in Kelvin.
         return RadianceToTemperature({const_cast<double*>(radiances.data()), EDataType::Flt64}, d, 1, tableRec,
                                      table(1, ETempType::Kelvin));
       },
       {303.15},
       1e-12},
      {"table at scale 2",
       [&](STypedData d) {
         // Element 4 is 6. The input scale divides it, 6 / 2 = 3, and the table gives 30 for that.
         const uint32_t at4[] = {4};
         return RadianceToTemperature({const_cast<double*>(radiances.data()), EDataType::Flt64}, d, at4, 1, tableRec,
                                      table(2, ETempType::Celsius));
       },
       {30},
       1e-12},
      {"index 2, 2, 0",
       [&](STypedData d) {
         const uint32_t list[] = {2, 2, 0};
         return RadianceToTemperature({const_cast<double*>(radiances.data()), EDataType::Flt64}, d, list, 3, tableRec,
                                      table(1, ETempType::Celsius));
       },
       {40, 40, 30},
       1e-12},
      {"band Planck 0.001 over 8 to 14 um in Kelvin",
       [&](STypedData d) {
         const uint32_t at5[] = {5};
         return RadianceToTemperature({const_cast<double*>(radiances.data()), EDataType::Flt64}, d, at5, 1, none,
                                      table(1, ETempType::Kelvin));
       },
       {214.519},
       1e-3},
      {"band Planck 0.001 in Celsius",
       [&](STypedData d) {
         // The same radiance as in the Kelvin row, so the two results differ by 273.15: 214.519 -
         // 273.15 = -58.631.
         const uint32_t at5[] = {5};
         return RadianceToTemperature({const_cast<double*>(radiances.data()), EDataType::Flt64}, d, at5, 1, none,
                                      table(1, ETempType::Celsius));
       },
       {-58.631},
       1e-3},
  };
  for (const Row& r : rows) {
    Out out(EDataType::Flt64, r.want.size());
    ASSERT_TRUE(r.call(out.typed())) << r.what;
    // A tolerance of 0 asks for the exact value.
    for (size_t i = 0; i < r.want.size(); ++i) EXPECT_NEAR(out.Got(i), r.want[i], r.tolerance) << r.what << " " << i;
    EXPECT_TRUE(out.UntouchedFrom(r.want.size())) << r.what;
  }
  // Into float: 5, 6, 7 as floats.
  Out f(EDataType::Flt32, 3);
  ASSERT_TRUE(CountsToRadiance({const_cast<uint16_t*>(u16), EDataType::UInt16}, f.typed(), 3, {k102, 1}, half));
  EXPECT_EQ(f.Got(2), 7);
  // Count 0 writes nothing and is true.
  Out empty(EDataType::Flt64, 0);
  // The buffer for zero elements still holds 16 canary bytes, so a stray write would be seen and
  // would stay inside the allocation.
  EXPECT_TRUE(CountsToRadiance({const_cast<uint16_t*>(u16), EDataType::UInt16}, empty.typed(), 0, {k102, 1}, half));
  EXPECT_TRUE(empty.UntouchedFrom(0));
}

// The slot table: a disabled slot with usable tables and a per-pixel background gets band
// Planck and its scalar background; a slot is on for any non-zero byte; selectors beyond
// the slots read no record and give NaN, even when the arrays hold exactly four records
// (heap arrays, so that ASan sees a read past them); count 0 writes nothing.
TEST(ParamConvert, SelectorSlots) {
  const double k[] = {1, 2};
  const double X[] = {0, 100}, Y[] = {0, 1000};
  // The per-pixel background of 7 differs from the scalar 1 in the records. Count 10 gives 19 with
  // the scalar and would give 7 with this array, so the result tells which one was used.
  const double bg[] = {7, 7, 7, 7};
  const int16_t counts[] = {10, 20, 30, 40};
  const STypedData in{const_cast<int16_t*>(counts), EDataType::Int16};
  const SCommonParams common{1, 1, ETempType::Celsius, 14, 8};
  auto radiance = std::make_unique<SRadianceParams[]>(4);
  auto temperature = std::make_unique<STemperatureParams[]>(4);
  for (int s = 0; s < 4; ++s) {
    // All four slots get equal records, so any difference between the outputs comes from the
    // enable bytes and the selectors alone.
    radiance[s] = {k, -2, 1.0, bg};
    temperature[s] = {X, Y, 2, k, 1};
  }
  auto enables = std::make_unique<unsigned char[]>(4);
  const unsigned char bytes[4] = {0, 2, 0x80, 1};
  std::memcpy(enables.get(), bytes, 4);
  const bool* on = reinterpret_cast<const bool*>(enables.get());
  auto selectors = std::make_unique<uint8_t[]>(4);
  // Slot 0 is disabled and slot 1 is on. 4 is the first selector past the slots and 255 the
  // largest a byte can hold.
  const uint8_t sel[4] = {0, 1, 4, 255};
  std::memcpy(selectors.get(), sel, 4);
  Out c2t(EDataType::Flt64, 4), c2r(EDataType::Flt64, 4), r2t(EDataType::Flt64, 4);
  ASSERT_TRUE(CountsToTemperature(in, c2t.typed(), selectors.get(), 4, on, radiance.get(), temperature.get(), common));
  ASSERT_TRUE(CountsToRadiance(in, c2r.typed(), selectors.get(), 4, on, radiance.get(), common));
  const double L0 = (10 - 1.0) * 2 + 1;  // disabled: scalar background 1
  const double L1 = (20 - 7.0) * 2 + 1;  // enabled (byte 2): the per-pixel background
  // These are small whole numbers, exact in double, so equality is the right test.
  EXPECT_EQ(c2r.Got(0), L0);
  EXPECT_EQ(c2r.Got(1), L1);
  EXPECT_EQ(c2t.Got(0), ToTemperaturePlanck(L0, 14, 8, 1, ETempType::Celsius));  // band, not the table
  // L1 is 27, and the table maps 0 to 100 onto 0 to 1000, so 270 is expected. The small tolerance
  // leaves room for rounding in the interpolation.
  EXPECT_NEAR(c2t.Got(1), L1 * 10, 1e-9);                                        // the table
  for (int i = 2; i < 4; ++i) {
    EXPECT_TRUE(std::isnan(c2t.Got(i))) << i;
    EXPECT_TRUE(std::isnan(c2r.Got(i))) << i;
  }
  const std::vector<double> L{5, 6, 7, 8};
  ASSERT_TRUE(RadianceToTemperature({const_cast<double*>(L.data()), EDataType::Flt64}, r2t.typed(), selectors.get(), 4,
                                    on, temperature.get(), common));
  EXPECT_EQ(r2t.Got(0), ToTemperaturePlanck(5, 14, 8, 1, ETempType::Celsius));
  EXPECT_NEAR(r2t.Got(1), 60, 1e-9);
  EXPECT_TRUE(std::isnan(r2t.Got(2)) && std::isnan(r2t.Got(3)));
  // The selector + index form reads selector and value at the listed position.
  const uint32_t list[] = {1, 1, 0};
  Out listed(EDataType::Flt32, 3);
  ASSERT_TRUE(RadianceToTemperature({const_cast<double*>(L.data()), EDataType::Flt64}, listed.typed(), selectors.get(),
                                    list, 3, on, temperature.get(), common));
  // Equality works here although the double form above needs a tolerance: floats near 60 are about
  // 4e-6 apart, so an error below 1e-9 disappears when rounding to float.
  EXPECT_EQ(listed.Got(0), 60);
  EXPECT_EQ(listed.Got(1), 60);
  EXPECT_EQ(listed.Got(2), tqa::num::convert<float>(ToTemperaturePlanck(5, 14, 8, 1, ETempType::Celsius)));
  // Count 0: true, nothing written, in every selector form.
  Out none(EDataType::Flt64, 0);
  EXPECT_TRUE(CountsToTemperature(in, none.typed(), selectors.get(), 0, on, radiance.get(), temperature.get(), common));
  EXPECT_TRUE(CountsToRadiance(in, none.typed(), selectors.get(), list, 0, on, radiance.get(), common));
  EXPECT_TRUE(RadianceToTemperature({const_cast<double*>(L.data()), EDataType::Flt64}, none.typed(), selectors.get(), 0,
                                    on, temperature.get(), common));
  EXPECT_TRUE(none.UntouchedFrom(0));
}

// The four enables are read before the count is looked at: a count of 0 with enables
// that cannot be read fails there.
TEST(ParamConvertDeathTest, CountZeroStillReadsEnables) {
  const SRadianceParams radiance[4] = {};
  const SCommonParams common;
  float out[1];
  const uint8_t sel[1] = {0};
  // Address 8 is not null, so a null test would let it through. It lies in the lowest page, which
  // common platforms leave unmapped, so reading it ends the process.
  const bool* unreadable = reinterpret_cast<const bool*>(uintptr_t{8});
  // The call dies before it has a result.
  EXPECT_DEATH(
      (void)CountsToRadiance({out, EDataType::Flt32}, {out, EDataType::Flt32}, sel, 0, unreadable, radiance, common),
      "");
}

// The user converter's eight slots: equal to the four-slot forms on selectors 0 to 3,
// serving 4 to 7 from their own records, NaN from 8 on.
TEST(ParamConvert, EightSlotsForTheUserConverter) {
  std::mt19937_64 rng(8);
  double k[8][3];
  SRadianceParams radiance[8];
  STemperatureParams temperature[8];
  const double X[] = {0, 50, 100}, Y[] = {-10, 40, 300};
  bool on[8];
  for (int s = 0; s < 8; ++s) {
    // Every slot gets its own polynomial, s + (0.5 + s) * x + 1e-4 * s * x * x, so a value served
    // from the wrong slot does not match.
    k[s][0] = s;
    k[s][1] = 0.5 + s;
    k[s][2] = 1e-4 * s;
    radiance[s] = {k[s], 2, 0, nullptr};
    // The methods alternate over the slots: 0, 3 and 6 hold a table, 1, 4 and 7 a polynomial, 2
    // and 5 nothing. Each method thus occurs among slots 0 to 3 and again among 4 to 7.
    temperature[s] = s % 3 == 0   ? STemperatureParams{X, Y, 3}
                     : s % 3 == 1 ? STemperatureParams{nullptr, nullptr, 0, k[s], 2}
                                  : STemperatureParams{};
    on[s] = s != 6;  // a disabled slot that holds a table
  }
  std::vector<uint16_t> counts(64);
  std::vector<uint8_t> sel(64);
  std::vector<uint32_t> index(40);
  for (auto& c : counts) c = static_cast<uint16_t>(rng() % 200);
  // Selectors run from 0 to 9, so 8 and 9 fall beyond even the eight slots.
  for (auto& s : sel) s = static_cast<uint8_t>(rng() % 10);
  for (auto& i : index) i = static_cast<uint32_t>(rng() % 64);
  const SCommonParams common{0.25, 2, ETempType::Fahrenheit, 12, 8};
  const STypedData in{counts.data(), EDataType::UInt16};
  for (bool listed : {false, true}) {
    const uint32_t n = listed ? 40 : 64;
    Out eight(EDataType::Flt32, n), four(EDataType::Flt32, n), eightR(EDataType::Flt64, n), fourR(EDataType::Flt64, n);
    if (listed) {
      // kUserSlots selects the eight-slot layout, which reads all eight enables and records. The
      // four-slot call gets the same arrays and serves only selectors 0 to 3 from them.
      ASSERT_TRUE(params::CountsToTemperatureSlots(params::kUserSlots, in, eight.typed(), sel.data(), index.data(), n,
                                                   on, radiance, temperature, common));
      ASSERT_TRUE(
          CountsToTemperature(in, four.typed(), sel.data(), index.data(), n, on, radiance, temperature, common));
      ASSERT_TRUE(params::CountsToRadianceSlots(params::kUserSlots, in, eightR.typed(), sel.data(), index.data(), n, on,
                                                radiance, common));
      ASSERT_TRUE(CountsToRadiance(in, fourR.typed(), sel.data(), index.data(), n, on, radiance, common));
    } else {
      ASSERT_TRUE(params::CountsToTemperatureSlots(params::kUserSlots, in, eight.typed(), sel.data(), n, on, radiance,
                                                   temperature, common));
      ASSERT_TRUE(CountsToTemperature(in, four.typed(), sel.data(), n, on, radiance, temperature, common));
      ASSERT_TRUE(
          params::CountsToRadianceSlots(params::kUserSlots, in, eightR.typed(), sel.data(), n, on, radiance, common));
      ASSERT_TRUE(CountsToRadiance(in, fourR.typed(), sel.data(), n, on, radiance, common));
    }
    for (uint32_t i = 0; i < n; ++i) {
      const size_t p = listed ? index[i] : i;
      const int s = sel[p];
      if (s < 4) {
        EXPECT_TRUE(Same(eight.Got(i), four.Got(i))) << i;
        EXPECT_TRUE(Same(eightR.Got(i), fourR.Got(i))) << i;
      } else {
        // Selectors 4 to 7 have records in these arrays, yet the four-slot forms must still answer
        // NaN for them.
        EXPECT_TRUE(std::isnan(four.Got(i)) && std::isnan(fourR.Got(i))) << i;
      }
      if (s >= 8) {
        EXPECT_TRUE(std::isnan(eight.Got(i)) && std::isnan(eightR.Got(i))) << i;
      } else {
        // Slot s alone through the plain form gives the same value.
        const STemperatureParams t = on[s] ? temperature[s] : STemperatureParams{};
        // The plain form has no enables, so a disabled slot is imitated with an empty temperature
        // record, which leads to the band integral. For slot 6 this checks that its table is
        // ignored. The pixel is converted alone, at position 0.
        const uint16_t one[] = {counts[p]};
        Out plain(EDataType::Flt32, 1), plainR(EDataType::Flt64, 1);
        ASSERT_TRUE(CountsToTemperature({const_cast<uint16_t*>(one), EDataType::UInt16}, plain.typed(), 1, radiance[s],
                                        t, common));
        ASSERT_TRUE(
            CountsToRadiance({const_cast<uint16_t*>(one), EDataType::UInt16}, plainR.typed(), 1, radiance[s], common));
        EXPECT_TRUE(Same(eight.Got(i), plain.Got(0))) << "slot " << s << " output " << i;
        EXPECT_TRUE(Same(eightR.Got(i), plainR.Got(0))) << "slot " << s << " output " << i;
      }
    }
  }
  // The radiance-to-temperature forms too.
  std::vector<double> L(64);
  // The radiances are kept above zero, so that slots 4 to 7 can be expected to give a number
  // whichever method they use.
  for (auto& v : L) v = std::uniform_real_distribution<double>(0.001, 120)(rng);
  Out eight(EDataType::Flt64, 64), four(EDataType::Flt64, 64);
  ASSERT_TRUE(params::RadianceToTemperatureSlots(params::kUserSlots, {L.data(), EDataType::Flt64}, eight.typed(),
                                                 sel.data(), 64, on, temperature, common));
  ASSERT_TRUE(
      RadianceToTemperature({L.data(), EDataType::Flt64}, four.typed(), sel.data(), 64, on, temperature, common));
  for (size_t i = 0; i < 64; ++i) {
    if (sel[i] < 4) {
      EXPECT_TRUE(Same(eight.Got(i), four.Got(i))) << i;
    } else if (sel[i] < 8) {
      // These slots have no four-slot counterpart to compare with, so only the presence of a
      // number is checked here.
      EXPECT_FALSE(std::isnan(eight.Got(i))) << i;
    } else {
      EXPECT_TRUE(std::isnan(eight.Got(i))) << i;
    }
  }
}
