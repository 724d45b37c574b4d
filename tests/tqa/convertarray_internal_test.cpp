// ConvertArray on each of its paths (the baseline and the AVX2 loop, each with and without
// streaming stores) against one element at a time, for every pair of element types:
// random bits, NaNs, values beyond the truncation intermediates and the edges of the
// types, at every count up to a few vector widths and odd offsets. One element at a time
// is checked against numpy in the area test. convertarray_internal_test.cmake builds
// this test once more with the kernels vectorised for the build machine.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "element_checks.h"
#include "kernelpaths.h"
#include "tqa/convertarray.h"

namespace {

using namespace elementcheck;
using tqatest::KernelPath;
using tqatest::kSmallStream;

class ConvertArrayPaths : public tqatest::KernelPathTest {};

TEST_P(ConvertArrayPaths, WholeArraysEqualOneElementAtATime) {
  std::mt19937_64 rng(31);
  constexpr uint32_t kMaxCount = 80;
  size_t mismatches = 0;
  for (EDataType dt : kTypes) {
    for (EDataType st : kTypes) {
      const size_t dw = Width(dt), sw = Width(st);
      for (uint32_t count = 0; count <= kMaxCount; ++count) {
        // Separate arrays at any byte offset; output bytes beyond the count stay as they were.
        std::vector<uint8_t> src(kMaxCount * 8 + 16), whole(kMaxCount * 8 + 16), single;
        for (auto& x : whole) x = static_cast<uint8_t>(rng());
        single = whole;
        const size_t so = rng() % 16, dof = rng() % 16;
        FillElements(rng, &src[so], st, count);
        tqa::ConvertArray({&whole[dof], dt}, {&src[so], st}, count);
        for (uint32_t i = 0; i < count; ++i)
          tqa::ConvertArray({&single[dof + i * dw], dt}, {&src[so + i * sw], st}, 1);
        if (whole != single && ++mismatches < 10) {
          ADD_FAILURE() << "destination " << int(dt) << " source " << int(st) << " count " << count << " offsets "
                        << so << "," << dof;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, ConvertArrayPaths,
                         testing::Values(KernelPath{"baseline", 0}, KernelPath{"baseline_stream", 0, kSmallStream},
                                         KernelPath{"avx2", tqa::kCpuAvx2},
                                         KernelPath{"avx2_stream", tqa::kCpuAvx2, kSmallStream}),
                         tqatest::KernelPathName);

}  // namespace
