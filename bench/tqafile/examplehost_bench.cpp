// The example host (examples/imagerfile_stats.c) on the frame road's recording, 500
// frames of 640 x 512 UInt16 with a user calibration, in "Temperature (User)" (Celsius)
// and in Counts, each run in turn with cat of the same file, both writing to /dev/null.
// Counters: the host's and cat's frames per second, and the host's rate over cat's, by
// the wall clock (x_cat_rate) and by the processor time each used (x_cat_cpu_rate), which
// other work on a shared machine leaves alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "roadrecording.h"
#include "smoke.h"

extern char** environ;

namespace {

struct STimes {
  double wall = -1;
  double cpu = -1;  // user and system time of the child
};

// Runs the program with its arguments, output to /dev/null; the seconds it took, negative
// when it could not run or failed.
STimes Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  STimes t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto seconds = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return t;
}

void Host(benchmark::State& state, const char* unit) {
  const roadbench::SRecording& r = roadbench::Recording();
  if (!r.ok) {
    state.SkipWithError("no recording");
    return;
  }
  const std::vector<std::string> host = {TQA_EXAMPLE_HOST, r.path, unit};
  const std::vector<std::string> cat = {"cat", r.path};
  // Once each outside the clocks: the file in the page cache, the libraries loaded.
  if (Run(host).wall < 0 || Run(cat).wall < 0) {
    state.SkipWithError("the host or cat failed");
    return;
  }
  STimes hostTotal{0, 0}, catTotal{0, 0};
  for (auto _ : state) {
    const STimes h = Run(host), c = Run(cat);
    if (h.wall < 0 || c.wall < 0) {
      state.SkipWithError("the host or cat failed");
      return;
    }
    state.SetIterationTime(h.wall);
    hostTotal.wall += h.wall;
    hostTotal.cpu += h.cpu;
    catTotal.wall += c.wall;
    catTotal.cpu += c.cpu;
  }
  const double frames = double(roadbench::kSize.frames) * double(state.iterations());
  state.counters["host_fps"] = frames / hostTotal.wall;
  state.counters["cat_fps"] = frames / catTotal.wall;
  state.counters["x_cat_rate"] = catTotal.wall / hostTotal.wall;
  if (hostTotal.cpu > 0) state.counters["x_cat_cpu_rate"] = catTotal.cpu / hostTotal.cpu;
}

void BM_HostTemperature(benchmark::State& state) { Host(state, "Temperature (User)"); }
void BM_HostCounts(benchmark::State& state) { Host(state, "Counts"); }

BENCHMARK(BM_HostTemperature)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqabench::Iterations(20));
BENCHMARK(BM_HostCounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqabench::Iterations(20));

}  // namespace
