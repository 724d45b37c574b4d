#pragma once
// Helpers of the indexed-container tests (QRX and KQE): containers over memory streams,
// an entry's data read whole, and the hex a Python layout peer prints.

#include <memory>
#include <string>

#include "bytes.h"
#include "support.h"
#include "tqa/memfile.h"

namespace tqatest {

// A memory stream owned by the container, holding the bytes, at its start.
inline std::unique_ptr<tqa::IFile> OwnedFileOf(const Bytes& bytes) {
  auto f = tqa::CMemFile::Create();
  Fill(*f, bytes);
  return f;
}

// The whole data of an entry, through its data file.
template <class Index>
std::string EntryData(Index& e) {
  std::string out(static_cast<size_t>(e.size), '\0');
  e.dataFile.SeekToBegin();
  out.resize(e.dataFile.Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

// The bytes of a peer's one line of hex.
inline Bytes PeerHex(std::string hex) {
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return FromHex(hex);
}

}  // namespace tqatest
