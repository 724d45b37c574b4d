#pragma once
// Frames of every pair of element types through a converter's one 65,536-entry table,
// whole and by index list, against a gather through the same table in numpy
// (tests/peers/lut_gather.py): each input element picks its entry by the lookup-table
// index rule, the entry goes into the output type by the element casts, and the status
// byte is the entry's, with the invalid bit where a float input is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/typeddata.h"
#include "tqareduce/converter.h"

namespace lutframes {

using tqa::EDataType;
using tqa::STypedData;

// values and statusTable: the converter's tables, which BaseToOutput must already use.
inline void ExpectFramesThroughTable(tqa::reduce::IConverter& c, const float* values, const uint8_t* statusTable) {
  constexpr int kTypes = 10;
  const int widths[kTypes] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
  const std::vector<int64_t> ints{-5, 0, 1, 127, 255, 1199, 1200, 30000, 65535, 65536, 70000, -40000, 1LL << 40};
  const std::vector<double> reals{std::nan(""), -3.5, 0.49, 0.5, 4000.5, 30000.2, 30000.7, 65535.4, 65535.6,
                                  70000.0, 1e30, -1e30};
  tqatest::TempDir dir;
  std::vector<std::string> args{dir.file("table"), "0", "65535"};
  tqatest::WriteFile(args[0], std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(values),
                                                   reinterpret_cast<const uint8_t*>(values + 65536)));
  std::vector<std::vector<uint8_t>> inputs(kTypes);
  for (int t = 0; t < kTypes; ++t) {
    std::vector<uint8_t>& in = inputs[t];
    if (t < 8) {
      for (int64_t v : ints) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);  // the low bytes: the type's own wrap
        in.insert(in.end(), b, b + widths[t]);
      }
    } else {
      for (double v : reals) {
        const float f = static_cast<float>(v);
        const uint8_t* b = t == 8 ? reinterpret_cast<const uint8_t*>(&f) : reinterpret_cast<const uint8_t*>(&v);
        in.insert(in.end(), b, b + widths[t]);
      }
    }
    args.push_back(dir.file("in" + std::to_string(t)));
    tqatest::WriteFile(args.back(), in);
  }
  std::istringstream lines(tqatest::Peer("lut_gather.py", args));
  const auto hex = [](const uint8_t* p, size_t n) {
    std::string h;
    for (size_t i = 0; i < n; ++i) h += "0123456789abcdef"[p[i] >> 4], h += "0123456789abcdef"[p[i] & 15];
    return h;
  };
  for (int t = 0; t < kTypes; ++t) {
    SCOPED_TRACE("input type " + std::to_string(t));
    const uint32_t n = static_cast<uint32_t>(inputs[t].size() / widths[t]);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream words(line);
    std::string indexHex;
    words >> indexHex;
    std::vector<uint32_t> index(n);
    for (uint32_t i = 0; i < n; ++i) index[i] = static_cast<uint32_t>(std::stoul(indexHex.substr(8 * i, 8), nullptr, 16));
    for (uint32_t& k : index) k = __builtin_bswap32(k);  // little-endian hex
    const STypedData in(inputs[t].data(), static_cast<EDataType>(t));
    for (int d = 0; d < kTypes; ++d) {
      SCOPED_TRACE("output type " + std::to_string(d));
      std::string want;
      words >> want;
      std::vector<uint8_t> out(n * widths[d], 0xEE), status(n, 0xEE);
      ASSERT_TRUE(c.BaseToOutput(in, STypedData(out.data(), static_cast<EDataType>(d)), status.data(), n));
      EXPECT_EQ(hex(out.data(), out.size()), want);
      // A stored float that is not finite adds the invalid bit to its entry's status.
      for (uint32_t i = 0; i < n; ++i) {
        const bool uncomputed = t >= 8 && !std::isfinite(t == 8 ? static_cast<float>(reals[i]) : reals[i]);
        EXPECT_EQ(status[i], statusTable[index[i]] | (uncomputed ? 0x20 : 0)) << i;
      }
      // By index list: the elements backwards, packed in list order.
      std::vector<uint32_t> picks(n);
      for (uint32_t i = 0; i < n; ++i) picks[i] = n - 1 - i;
      std::vector<uint8_t> picked(n * widths[d], 0xEE);
      ASSERT_TRUE(c.BaseToOutput(in, picks.data(), n, STypedData(picked.data(), static_cast<EDataType>(d)), nullptr));
      for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(hex(picked.data() + i * widths[d], widths[d]), want.substr(2 * widths[d] * (n - 1 - i), 2 * widths[d]));
    }
  }
}

}  // namespace lutframes
