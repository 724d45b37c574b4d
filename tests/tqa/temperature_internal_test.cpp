// Whole-array temperature conversion on each of its paths (SSE2 blocks, AVX2, the SSE4.1
// sign extensions, each with and without streaming stores) against its own element loop,
// which calls of one element take; the element loop itself is checked against Python in
// the area test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "element_checks.h"
#include "kernelpaths.h"
#include "tqa/cmath.h"
#include "tqa/temptype.h"

namespace {

using namespace elementcheck;
using tqa::CMath;
using tqa::ETempType;
using tqa::STypedData;
using tqatest::KernelPath;
using tqatest::kSmallStream;
using namespace tqa;

ETempType Scale(int32_t v) { return static_cast<ETempType>(v); }

class TemperaturePaths : public tqatest::KernelPathTest {};

// Whole arrays against the element loop (calls of one element in index order), for every
// pair and scale pair, counts 0 to 40, odd offsets, overlapping arrays and one array.
TEST_P(TemperaturePaths, WholeArraysEqualElementLoop) {
  std::mt19937_64 rng(12);
  const int32_t scalePairs[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 1},
                                   {2, 3}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {4, 4}, {0, 4}};
  size_t runs = 0;
  for (EDataType dt : kTypes) {
    for (EDataType st : kTypes) {
      const size_t dw = Width(dt), sw = Width(st);
      for (const auto& sp : scalePairs) {
        for (uint32_t count = 0; count <= 40; ++count) {
          // Layout: 0 separate arrays, 1 overlapping within one buffer, 2 the same start address.
          const int layout = static_cast<int>(rng() % 3);
          const size_t span = 40 * 8 + 64;
          std::vector<uint8_t> a(2 * span), b;
          for (auto& x : a) x = static_cast<uint8_t>(rng());
          size_t so, dof;
          if (layout == 0) {
            so = rng() % 16;
            dof = span + rng() % 16;
          } else if (layout == 1) {
            so = 32 + rng() % 64;
            dof = so + rng() % (count * sw + 1) - (rng() % 2 ? 0 : std::min<size_t>(so, rng() % (count * dw + 1)));
          } else {
            so = dof = 1 + rng() % 15;
          }
          FillElements(rng, &a[so], st, count);
          b = a;
          CMath::ConvertTemperature(STypedData(&a[dof], dt), STypedData(&a[so], st), count, Scale(sp[0]),
                                    Scale(sp[1]));
          // Equal start addresses on the same scale are left alone altogether. Otherwise
          // element i is read just before it is written: through a copy, since a call of
          // one element whose two addresses coincide would write nothing.
          if (sp[0] != sp[1] || so != dof) {
            for (uint32_t i = 0; i < count; ++i) {
              uint64_t element = 0;
              std::memcpy(&element, &b[so + i * sw], sw);
              CMath::ConvertTemperature(STypedData(&b[dof + i * dw], dt), STypedData(&element, st), 1,
                                        Scale(sp[0]), Scale(sp[1]));
            }
          }
          if (a != b) {
            ADD_FAILURE() << "dst " << int(dt) << " src " << int(st) << " scales " << sp[0] << "->" << sp[1]
                          << " count " << count << " layout " << layout << " offsets " << so << "," << dof;
            return;
          }
          ++runs;
        }
      }
    }
  }
  EXPECT_EQ(runs, 81u * 15u * 41u);
}

// Separate arrays of many whole blocks, where the vector paths do nearly all the work,
// every pair and every formula, random bits (integer extremes, NaN and infinities among them).
TEST_P(TemperaturePaths, LongArraysEqualElementLoop) {
  std::mt19937_64 rng(13);
  constexpr uint32_t kCount = 32 * 9 + 5;
  for (EDataType dt : kTypes) {
    for (EDataType st : kTypes) {
      const size_t dw = Width(dt), sw = Width(st);
      for (int32_t from = 0; from < 4; ++from) {
        for (int32_t to = 0; to < 4; ++to) {
          if (from == to) continue;
          std::vector<uint8_t> src(kCount * sw + 16), got(kCount * dw + 16), want(kCount * dw + 16);
          const size_t so = rng() % 8, dof = rng() % 8;
          FillElements(rng, &src[so], st, kCount);
          CMath::ConvertTemperature(STypedData(&got[dof], dt), STypedData(&src[so], st), kCount, Scale(from),
                                    Scale(to));
          for (uint32_t i = 0; i < kCount; ++i) {
            CMath::ConvertTemperature(STypedData(&want[dof + i * dw], dt), STypedData(&src[so + i * sw], st), 1,
                                      Scale(from), Scale(to));
          }
          ASSERT_EQ(got, want) << "dst " << int(dt) << " src " << int(st) << " scales " << from << "->" << to;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TemperaturePaths,
                         testing::Values(KernelPath{"sse2", 0}, KernelPath{"sse2_stream", 0, kSmallStream},
                                         KernelPath{"sse41", kCpuSse41}, KernelPath{"avx2", kCpuAvx2},
                                         KernelPath{"avx2_stream", kCpuAvx2, kSmallStream}),
                         tqatest::KernelPathName);

}  // namespace
