// The processor features the kernels see: what Linux reports in /proc/cpuinfo, and the
// test switch that masks them.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/cpu.h"

namespace {

using namespace tqa::platform;

// The flags of the first processor in /proc/cpuinfo (the kernel leaves out AVX2 where
// it does not save the wide registers).
std::set<std::string> CpuInfoFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) flags.insert(w);
    break;
  }
  return flags;
}

TEST(Cpu, DetectedFeaturesAreThoseLinuxReports) {
  const auto flags = CpuInfoFlags();
  if (flags.empty()) GTEST_SKIP() << "no flags in /proc/cpuinfo";
  const struct {
    CpuFeature feature;
    const char* flag;
  } cases[] = {{kCpuSse41, "sse4_1"}, {kCpuSsse3, "ssse3"}, {kCpuAvx2, "avx2"}, {kCpuPclmul, "pclmulqdq"}};
  for (const auto& c : cases) {
    EXPECT_EQ((CpuDetected() & c.feature) != 0, flags.count(c.flag) != 0) << c.flag;
    EXPECT_EQ(CpuHas(c.feature), flags.count(c.flag) != 0) << c.flag;
  }
  EXPECT_EQ(CpuDetected() & ~kCpuAllFeatures, 0u);
}

TEST(Cpu, RestrictionMasksAndRestores) {
  const uint32_t detected = CpuDetected();
  RestrictCpuFeatures(0);
  for (uint32_t f : {kCpuSse41, kCpuSsse3, kCpuAvx2, kCpuPclmul}) EXPECT_FALSE(CpuHas(f)) << f;
  EXPECT_TRUE(CpuHas(0));
  for (uint32_t f : {kCpuSse41, kCpuSsse3, kCpuAvx2, kCpuPclmul}) {
    RestrictCpuFeatures(f);
    for (uint32_t g : {kCpuSse41, kCpuSsse3, kCpuAvx2, kCpuPclmul})
      EXPECT_EQ(CpuHas(g), g == f && (detected & f) != 0) << f << " " << g;
    EXPECT_FALSE(CpuHas(f | (f == kCpuAvx2 ? kCpuSse41 : kCpuAvx2)));  // all of them, not any
  }
  RestrictCpuFeatures(kCpuAllFeatures);
  for (uint32_t f : {kCpuSse41, kCpuSsse3, kCpuAvx2, kCpuPclmul}) EXPECT_EQ(CpuHas(f), (detected & f) != 0) << f;
  // A mask never grants what the processor lacks, nor bits beyond the known features.
  RestrictCpuFeatures(~0u);
  EXPECT_TRUE(CpuHas(detected));
  EXPECT_FALSE(CpuHas(1u << 30));
  EXPECT_EQ(CpuDetected(), detected);
  RestrictCpuFeatures(kCpuAllFeatures);
}

}  // namespace
