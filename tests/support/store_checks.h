#pragma once
// Helpers of the store tests: the text a store saves, and a text view of a memory
// store's leaves, one "path TAB value" line per leaf, paths joined with "/" from the top
// without a leading one.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "logcapture.h"
#include "tqa/memfile.h"
#include "tqa/memstore.h"
#include "tqa/strings.h"

namespace storetest {

// What the store writes to a fresh memory stream (and that the write succeeds).
template <class Store>
std::string Saved(Store& s) {
  tqa::CMemFile f;
  EXPECT_TRUE(s.Save(&f));
  return std::string(reinterpret_cast<const char*>(f.data()), f.size());
}

// leavesFirst lists the leaves of a node before its inner nodes (the order of INI
// sections); otherwise every child in list order (the order of XML entries).
inline void DumpLeaves(const tqa::CMemStore& s, int32_t index, const std::string& path, bool leavesFirst,
                       std::string& out) {
  for (int pass = 0; pass < (leavesFirst ? 2 : 1); ++pass) {
    for (int32_t i = s.nodes[index].firstChild; i >= 0; i = s.nodes[i].nextSibling) {
      const bool leaf = s.nodes[i].firstChild < 0;
      if (leavesFirst && leaf != (pass == 0)) continue;
      const std::string p = path.empty() ? s.nodes[i].name : path + "/" + s.nodes[i].name;
      if (leaf) {
        out += p + "\t" + s.nodes[i].value + "\n";
      } else {
        DumpLeaves(s, i, p, leavesFirst, out);
      }
    }
  }
}

inline std::string DumpLeaves(const tqa::CMemStore& s, bool leavesFirst) {
  std::string out;
  DumpLeaves(s, 0, "", leavesFirst, out);
  return out;
}


// One process's turn on the store's file: load it, set the key name, save it.
template <class Store>
bool SetAndSave(const std::string& path, const std::string& name, unsigned pauseUs = 0) {
  Store s;
  if (!s.Load(tqa::towide(path))) return false;
  s.SetString(name, "set");
  if (pauseUs != 0) ::usleep(pauseUs);
  return s.Save(tqa::towide(path));
}

template <class Store>
bool HasKey(const std::string& path, const std::string& name) {
  Store s;
  return s.Load(tqa::towide(path)) && s.GetString(name, "") == "set";
}

// Two processes change one store file. A save over a file another process has saved since
// it was loaded is refused, with one log line, and the other's keys stay; the store loaded
// again takes the change. Then both load, set a key of their own and save four times at
// once: every save that said true is in the file at the end.
template <class Store>
void CheckTwoProcessesLoseNoReportedSave(const std::string& path) {
  {
    Store empty;
    ASSERT_TRUE(empty.Save(tqa::towide(path)));
  }
  Store mine;
  ASSERT_TRUE(mine.Load(tqa::towide(path)));
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(SetAndSave<Store>(path, "Theirs/first") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  mine.SetString("Mine/first", "set");
  {
    tqatest::LogCapture log;
    EXPECT_FALSE(mine.Save(tqa::towide(path)));
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  }
  EXPECT_TRUE(HasKey<Store>(path, "Theirs/first"));
  EXPECT_TRUE(SetAndSave<Store>(path, "Mine/first"));
  EXPECT_TRUE(HasKey<Store>(path, "Theirs/first") && HasKey<Store>(path, "Mine/first"));
  // Saves that follow their own need no new load.
  mine = Store();
  ASSERT_TRUE(mine.Load(tqa::towide(path)));
  for (const char* name : {"Mine/again", "Mine/and again"}) {
    mine.SetString(name, "set");
    EXPECT_TRUE(mine.Save(tqa::towide(path)));
  }

  constexpr int kRounds = 4;
  const auto rounds = [&](const char* who) {
    unsigned done = 0;
    for (int r = 0; r < kRounds; ++r)
      if (SetAndSave<Store>(path, std::string(who) + "/k" + std::to_string(r), 2000)) done |= 1u << r;
    return done;
  };
  const pid_t racer = ::fork();
  if (racer == 0) ::_exit(static_cast<int>(rounds("Theirs")));
  const unsigned ours = rounds("Mine");
  ASSERT_EQ(::waitpid(racer, &status, 0), racer);
  ASSERT_TRUE(WIFEXITED(status));
  const auto theirs = static_cast<unsigned>(WEXITSTATUS(status));
  EXPECT_NE(ours | theirs, 0u);
  for (int r = 0; r < kRounds; ++r) {
    SCOPED_TRACE(r);
    if ((ours >> r) & 1) {
      EXPECT_TRUE(HasKey<Store>(path, "Mine/k" + std::to_string(r)));
    }
    if ((theirs >> r) & 1) {
      EXPECT_TRUE(HasKey<Store>(path, "Theirs/k" + std::to_string(r)));
    }
  }
}

}  // namespace storetest
