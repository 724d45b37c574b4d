// Run after every other test of a build: nothing a test program mounted or attached under
// the build's scratch folder outlives the tests. A program that died mid-run (a signal, a
// kill at its time-out) cannot undo its mounts; its next run would, but a clean clone's
// one run has none, so that they are undone here, and named, and the run fails.
//   tqa_scratch_check <scratch folder>

#include <iostream>

#include "scratchmount.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tqa_scratch_check <scratch folder>\n";
    return 2;
  }
  const size_t left = tqatest::ReleaseMountsUnder(argv[1]);
  if (left == 0) return 0;
  std::cerr << left << " mounts and loop devices of the tests were left under " << argv[1] << "\n";
  return 1;
}
