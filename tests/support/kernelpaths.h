#pragma once
// Runs a kernel test once per code path: white-box tests (<area>_internal_test.cpp, which
// link the library's objects) mask processor features off and lower the streaming limit
// for the duration of each test, so that one machine runs every path. A path that needs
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

#include "pixels/streamstore.h"
#include "platform/cpu.h"

namespace tqatest {

struct KernelPath {
  const char* name;
  // The features the kernels may use (tqa::platform::CpuFeature bits); 0 is the baseline.
  uint32_t features;
  // Outputs of at least this many bytes are streamed.
  std::size_t streamBytes = tqa::pixels::kStreamBytes;
};

// Small enough that outputs of a few elements go through the streaming buffer.
inline constexpr std::size_t kSmallStream = 64;

// gtest names each instance, and prints its parameter in failures, by the path's name.
inline void PrintTo(const KernelPath& path, std::ostream* os) { *os << path.name; }
inline std::string KernelPathName(const testing::TestParamInfo<KernelPath>& info) { return info.param.name; }

inline void ForcePath(uint32_t features, std::size_t streamBytes) {
  tqa::platform::RestrictCpuFeatures(features);
  tqa::pixels::SetStreamBytes(streamBytes);
}

// The shipping choice: every feature the processor has, the shipping streaming limit.
inline void ReleasePath() { ForcePath(tqa::platform::kCpuAllFeatures, tqa::pixels::kStreamBytes); }

class KernelPathTest : public testing::TestWithParam<KernelPath> {
 protected:
  void SetUp() override {
    const KernelPath& path = GetParam();
    const uint32_t missing = path.features & ~tqa::platform::CpuDetected();
    if (missing != 0) GTEST_SKIP() << "this processor lacks what the " << path.name << " path needs";
    ForcePath(path.features, path.streamBytes);
  }
  void TearDown() override { ReleasePath(); }
};

}  // namespace tqatest
