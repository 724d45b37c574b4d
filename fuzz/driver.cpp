// Replays fuzz inputs without libFuzzer: the program's target named first on the command
// line runs once over every file named after it, and every file inside every folder
// named there (sorted).

#include "driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  size_t count = 0;
  const tqafuzz::STarget* targets = tqafuzz::Targets(count);
  const tqafuzz::STarget* target = nullptr;
  for (size_t i = 0; argc > 1 && i < count; ++i)
    if (std::strcmp(targets[i].name, argv[1]) == 0) target = &targets[i];
  if (target == nullptr) {
    std::fprintf(stderr, "usage: %s <target> <input or folder>...; targets:", argv[0]);
    for (size_t i = 0; i < count; ++i) std::fprintf(stderr, " %s", targets[i].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    const fs::path p = argv[i];
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else {
      inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  for (const auto& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that reads past the end hit ASan's redzone.
    std::vector<uint8_t> exact(bytes);
    target->run(exact.empty() ? nullptr : exact.data(), exact.size());
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
