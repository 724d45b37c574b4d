#pragma once
// Cases shared by the tests of the Ospren measurement kernels: chain settings that name
// exact gains, limits and constants (OspChain::Assign, white-box), typed buffers, and
// source elements of every numeric type that tell the types apart.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convert/elementtypes.h"
#include "peer_checks.h"
#include "platforms/ospren/math/ospchain.h"
#include "support.h"
#include "tqa/typeddata.h"
#include "tqareduce/ospmeasconv.h"

namespace ospcases {

using tqa::EDataType;
using tqa::STypedData;
using tqa::reduce::COspMeasConv;
using tqa::reduce::OspChain;
using Settings = OspChain::Settings;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr size_t kSizes[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

// K1 = 1, K2 = 0, nothing applied: the object signal is the working value.
inline Settings Plain() {
  Settings s{};
  s.driftGain = 1.0;
  s.adjustGain = 1.0f;
  s.K1 = 1.0;
  return s;
}
inline Settings DriftAdjust() {
  Settings s = Plain();
  s.driftMode = 1;
  s.driftGain = 1.5;
  s.driftOffset = -3.25;
  s.adjustMode = 2;
  s.adjustGain = 0.75f;
  s.adjustOffset = 10.5f;
  s.K1 = 2.5;
  s.K2 = 100.0;
  return s;
}
inline Settings Clipping() {
  Settings s = Plain();
  s.clipOn = 1;
  s.lowLimit = 100.0;
  s.highLimit = 16000.0;
  s.clipMin = 50.0;
  s.clipMax = 16100.0;
  return s;
}

// Results past 2^63: drift on, K1 = 1e15.
inline Settings Huge() {
  Settings s = Plain();
  s.driftMode = 1;
  s.driftOffset = 0.5;
  s.K1 = 1e15;
  return s;
}
// Negative results through the adjustment and a negative K1.
inline Settings Negative() {
  Settings s = Plain();
  s.adjustMode = 2;
  s.adjustGain = 1.25f;
  s.adjustOffset = 3.5f;
  s.K1 = -7.3;
  s.K2 = 0.25;
  return s;
}

// An object with these settings and Planck constants (a calibration that computes
// nothing: no object parameters are given).
inline void Set(COspMeasConv& object, const Settings& s, float R, float B, float F) {
  _cal_param_t cal = {};
  cal.R = R;
  cal.B = B;
  cal.F = F;
  object.setCalibPar(&cal);
  OspChain::Assign(object, s);
}

template <class T>
constexpr EDataType CodeOf() {
  using L = tqa::reduce::convert::ElementTypes;
  return [&]<size_t... I>(std::index_sequence<I...>) {
    int code = 0;
    (void)((std::is_same_v<T, std::tuple_element_t<I, L>> ? (code = static_cast<int>(I), true) : false) || ...);
    return static_cast<EDataType>(code);
  }(std::make_index_sequence<10>{});
}

template <class T>
STypedData Typed(std::vector<T>& v) {
  return {v.data(), CodeOf<T>()};
}

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Source elements of every type: integers from wrapped 64-bit values (each type sees its
// own signs, limits and values past 16,383), floats with the invalid, truncated and
// clamped cases; kSourceCount of each.
inline constexpr unsigned kSourceCount = 24;
inline std::vector<std::vector<uint8_t>> Sources() {
  const std::vector<uint64_t> ints = {0,         1,          7,          100,        101,
                                      255,       16382,      16383,      16384,      20000,
                                      32767,     65535,      65536,      ~0ull,      ~4ull,
                                      ~127ull,   ~32767ull,  2147483647, 2147483648, 4294967295,
                                      (1ull << 40) + 5,      1ull << 63, (1ull << 63) - 1, 3000};
  const std::vector<double> floats = {kNaN,    -0.0,    0.0,  0.5,  1.0,   1.99,     100.7,    16382.9,
                                      16383.0, 16383.5, 1e30, kInf, -kInf, -1.0,     4.9e-324, 7.9999,
                                      250.5,   3000.25, 12000.75, 15999.5, 101.0, 20.0, 80.5, -kNaN};
  std::vector<std::vector<uint8_t>> out(10);
  auto put = [&](int code, auto v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out[code].insert(out[code].end(), b, b + sizeof v);
  };
  for (uint64_t v : ints) {
    put(0, static_cast<int8_t>(v));
    put(1, static_cast<uint8_t>(v));
    put(2, static_cast<int16_t>(v));
    put(3, static_cast<uint16_t>(v));
    put(4, static_cast<int32_t>(v));
    put(5, static_cast<uint32_t>(v));
    put(6, static_cast<int64_t>(v));
    put(7, v);
  }
  for (double v : floats) {
    put(8, static_cast<float>(v));
    put(9, v);
  }
  return out;
}

// Every pair of type codes, with the pair in the trace of a failure.
template <class Check>
void ForEveryPair(Check check) {
  for (int d = 0; d < 10; ++d) {
    for (int s = 0; s < 10; ++s) {
      SCOPED_TRACE(::testing::Message() << "dst " << d << " src " << s);
      check(EDataType(d), EDataType(s));
    }
  }
}

// The objects the per-pixel forms pick for kSourceCount elements out of n: presets in a
// mixed order, an index list into a longer map with one position listed twice.
struct SPicks {
  std::vector<uint8_t> presets;   // per element
  std::vector<uint32_t> indices;  // per element, into map
  std::vector<uint8_t> map;
};
inline SPicks ModelPicks(uint32_t n) {
  SPicks p;
  for (uint32_t i = 0; i < kSourceCount; ++i) p.presets.push_back(static_cast<uint8_t>((i * 7 + i / 6) % n));
  for (uint32_t j = 0; j < 40; ++j) p.map.push_back(static_cast<uint8_t>((j * 5 + 3) % n));
  for (uint32_t i = 0; i < kSourceCount; ++i) p.indices.push_back((i * 13 + 7) % 40);
  p.indices[3] = p.indices[4];
  return p;
}

// What a form wrote: kSourceCount elements and status bytes and 4 canaries after them.
struct SOut {
  std::vector<uint8_t> dst, status;
  bool operator==(const SOut&) const = default;
};
inline constexpr uint8_t kCanary = 0xA5;

// run(dst, src, status or null) over the elements of Sources() of type s into canaries.
template <class RunFn>
SOut RunIntoCanaries(EDataType d, EDataType s, bool withStatus, RunFn run) {
  std::vector<uint8_t> src = Sources()[static_cast<int>(s)];
  SOut out{std::vector<uint8_t>((kSourceCount + 4) * kSizes[static_cast<int>(d)], kCanary),
           std::vector<uint8_t>(kSourceCount + 4, kCanary)};
  run(STypedData{out.dst.data(), d}, STypedData{src.data(), s}, withStatus ? out.status.data() : nullptr);
  return out;
}

// ---- The Python models of the kernels (tests/peers/ospren_*.py).

// One object of the models' document: the hex bits of its chain settings, then of
// `extra` fields of the family.
inline std::string ModelObject(const Settings& s, std::initializer_list<double> extra = {}) {
  std::vector<double> fields = {double(s.driftMode), double(s.adjustMode), double(s.clipOn), s.driftGain,
                                s.driftOffset,       s.adjustGain,         s.adjustOffset,   s.lowLimit,
                                s.highLimit,         s.clipMax,            s.clipMin,        s.K1,
                                s.K2};
  fields.insert(fields.end(), extra);
  std::string json = "[";
  for (size_t i = 0; i < fields.size(); ++i) json += (i ? ", \"" : "\"") + peercheck::Bits(fields[i]) + "\"";
  return json + "]";
}

template <class T>
std::string JsonList(const std::vector<T>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

// The model of `script` over the objects, the sources of Sources() and the runs (JSON
// objects); then run(r, dst, src, status) for every run r and pair of types, into buffers
// of kSourceCount elements, whose bytes must equal the model's.
template <class RunFn>
void ExpectModel(const char* script, const std::vector<std::string>& objects, const std::vector<std::string>& runs,
                 RunFn run) {
  const std::vector<std::vector<uint8_t>> sources = Sources();
  std::ostringstream json;
  json << "{\"objects\": [";
  for (size_t k = 0; k < objects.size(); ++k) json << (k ? ", " : "") << objects[k];
  json << "], \"sources\": [";
  for (int c = 0; c < 10; ++c) json << (c ? ", \"" : "\"") << Hex(sources[c].data(), sources[c].size()) << "\"";
  json << "], \"runs\": [";
  for (size_t r = 0; r < runs.size(); ++r) json << (r ? ", " : "") << runs[r];
  json << "]}";

  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("input.json"), json.str());
  std::map<std::string, std::pair<std::string, std::string>> want;
  std::istringstream lines(tqatest::Peer(script, {dir.file("input.json")}));
  for (std::string name, data, status; lines >> name >> data >> status;) want[name] = {data, status};
  ASSERT_EQ(want.size(), runs.size() * 100);

  int mismatches = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    for (int d = 0; d < 10; ++d) {
      for (int s = 0; s < 10; ++s) {
        std::vector<uint8_t> src = sources[s], dst(kSourceCount * kSizes[d]), status(kSourceCount);
        run(r, STypedData{dst.data(), EDataType(d)}, STypedData{src.data(), EDataType(s)}, status.data());
        const std::string name = std::to_string(r) + "." + std::to_string(d) + "." + std::to_string(s);
        const auto& w = want[name];
        if (Hex(dst.data(), dst.size()) != w.first || Hex(status.data(), status.size()) != w.second) {
          if (++mismatches <= 5) {
            ADD_FAILURE() << name << "\n got " << Hex(dst.data(), dst.size()) << " "
                          << Hex(status.data(), status.size()) << "\nwant " << w.first << " " << w.second;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace ospcases
