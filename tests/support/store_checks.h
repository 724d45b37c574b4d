#pragma once
// Helpers of the store tests: the text a store saves, and a text view of a memory
// store's leaves, one "path TAB value" line per leaf, paths joined with "/" from the top
// without a leading one.

#include <gtest/gtest.h>

#include <string>

#include "tqa/memfile.h"
#include "tqa/memstore.h"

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

}  // namespace storetest
