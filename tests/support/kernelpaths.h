#pragma once
// Runs a kernel test once per code path: tests mask processor features off for the
// duration of each test, and white-box tests of the foundation (which see its streaming
// store) also lower the streaming limit, so that one machine runs every path. A path that needs
// a feature the processor lacks is skipped, with a message.
//
//   class CrcPaths : public tqatest::KernelPathTest {};
//   TEST_P(CrcPaths, ...) { ... }
//   INSTANTIATE_TEST_SUITE_P(Paths, CrcPaths, testing::Values(tqatest::KernelPath{"baseline", 0}, ...),
//                            tqatest::KernelPathName);

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "tqa/cpufeatures.h"

#if __has_include("pixels/streamstore.h")
#include "pixels/streamstore.h"
#define TQATEST_STREAM_LIMIT 1
#endif

namespace tqatest {

struct KernelPath {
  const char* name;
  // The features the kernels may use (tqa::ECpuFeature bits); 0 is the baseline.
  uint32_t features;
  // Outputs of at least this many bytes are streamed (0: the shipping limit).
  std::size_t streamBytes = 0;
};

// Small enough that outputs of a few elements go through the streaming buffer.
inline constexpr std::size_t kSmallStream = 64;

// gtest names each instance, and prints its parameter in failures, by the path's name.
inline void PrintTo(const KernelPath& path, std::ostream* os) { *os << path.name; }
inline std::string KernelPathName(const testing::TestParamInfo<KernelPath>& info) { return info.param.name; }

inline void ForcePath(uint32_t features, std::size_t streamBytes) {
  tqa::RestrictCpuFeatures(features);
#ifdef TQATEST_STREAM_LIMIT
  tqa::pixels::SetStreamBytes(streamBytes != 0 ? streamBytes : tqa::pixels::kStreamBytes);
#else
  (void)streamBytes;
#endif
}

// The shipping choice: every feature the processor has, the shipping streaming limit.
inline void ReleasePath() { ForcePath(tqa::kCpuAllFeatures, 0); }

class KernelPathTest : public testing::TestWithParam<KernelPath> {
 protected:
  void SetUp() override {
    const KernelPath& path = GetParam();
    const uint32_t missing = path.features & ~tqa::CpuDetected();
    if (missing != 0) GTEST_SKIP() << "this processor lacks what the " << path.name << " path needs";
    ForcePath(path.features, path.streamBytes);
  }
  void TearDown() override { ReleasePath(); }
};

}  // namespace tqatest
