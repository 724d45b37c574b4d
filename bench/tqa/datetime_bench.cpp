// Per-frame time work: the IRIG column writer and reader beside the C library's
// strftime and strptime doing the same field work.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "tqa/datetime.h"

namespace {

// Times the formatting and parsing of one fixed moment, 09:05:01 on day 185, each beside a C
// library call on the same day and time. The parsed IRIG text also carries the fraction .042007,
// while the C peers stop at whole seconds.
const tqa::CDateTime kFrame(tqa::CIrigDate(std::nullopt, 185), tqa::CTime(9, 5, 1, 42, 7), tqa::CDateTime::Unknown, {});

void BM_Format_irig(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kFrame.Format("%j:%(irig)"));
}

void BM_strftime_peer(benchmark::State& state) {
  std::tm tm{};
  // tm_yday counts from 0 and %j prints it plus one, so 184 comes out as 185.
  tm.tm_yday = 184;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 1;
  char buf[64];
  for (auto _ : state) {
    const size_t n = std::strftime(buf, sizeof buf, "%j:%H:%M:%S", &tm);
    benchmark::DoNotOptimize(std::string(buf, n));
  }
}

void BM_ParseIrig(benchmark::State& state) {
  const std::string text = "185:09:05:01.042007";
  for (auto _ : state) benchmark::DoNotOptimize(tqa::CDateTime::ParseIrig(text));
}

void BM_strptime_peer(benchmark::State& state) {
  const std::string text = "185:09:05:01";
  for (auto _ : state) {
    // Cleared in each pass, since strptime sets only the fields its format names.
    std::tm tm{};
    benchmark::DoNotOptimize(strptime(text.c_str(), "%j:%H:%M:%S", &tm));
    benchmark::DoNotOptimize(tm);
  }
}

}  // namespace

BENCHMARK(BM_Format_irig);
BENCHMARK(BM_strftime_peer);
BENCHMARK(BM_ParseIrig);
BENCHMARK(BM_strptime_peer);
