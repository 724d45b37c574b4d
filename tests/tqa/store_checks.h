#pragma once
// A text view of a memory store's leaves, for the store tests: one "path TAB value"
// line per leaf, paths joined with "/" from the top without a leading one.

#include <string>

#include "tqa/memstore.h"

namespace storetest {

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
