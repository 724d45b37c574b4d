// Arbitrary bytes through every string and array reader of a stream, over a memory file
// and over a window onto it that claims far more than the bytes there. Nothing read may
// be larger than the input.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tqa/boundedfile.h"
#include "tqa/memfile.h"

namespace {

void Check(bool ok, size_t got, size_t limit) {
  (void)ok;
  if (got > limit) std::abort();
}

void Drive(tqa::IFile& f, const uint8_t* ops, size_t opCount, size_t limit) {
  std::string s;
  std::vector<uint8_t> buffer;
  char line[64];
  for (size_t k = 0; k < opCount * 4 && f.GetRemaining() > 0; ++k) {
    const uint8_t op = ops[k % opCount];
    f.swapBytes = (op & 0x80) != 0;
    switch (op % 10) {
      case 0: Check(f.GetString(s), s.size(), limit); break;
      case 1: Check(f.GetArchiveString(s), s.size(), limit); break;
      case 2: Check(f.GetFixedLengthString(s, f.GetUInt16()), s.size(), limit); break;
      case 3: (void)f.GetString(line, 1 + op % 63); break;
      case 4: (void)f.GetLine(line, 1 + op % 63); break;
      case 5: (void)f.GetUTF8Character(); break;
      case 6: (void)f.SkipString(); (void)f.SkipArchiveString(); break;
      case 7: {
        const uint32_t width = 1 + (op >> 3) % 9;
        const uint32_t count = f.GetUInt8();
        buffer.resize(size_t{count} * width);
        (void)f.ReadArray(buffer.data(), count, width);
        break;
      }
      case 8: {
        tqa::SGuid g;
        (void)f.GetGUID(g);
        (void)f.GetDouble();
        break;
      }
      default: {
        char fixed[33];
        (void)f.GetFixedLengthString(fixed, op % 33);
        (void)f.ReadString(fixed, (op >> 2) % 33);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t opCount = 1 + data[0] % 16;
  if (size < 1 + opCount) return 0;
  const uint8_t* ops = data + 1;
  uint8_t* body = const_cast<uint8_t*>(data + 1 + opCount);  // read in place, never written
  const size_t bodySize = size - 1 - opCount;

  tqa::CMemFile f;
  f.Attach(body, bodySize, false);
  Drive(f, ops, opCount, bodySize);
  if (f.data() != body) std::abort();  // a reader wrote or grew the caller's memory

  // A window whose size a header claims: much larger than its inner file.
  auto inner = std::make_shared<tqa::CMemFile>();
  inner->Attach(body, bodySize, false);
  tqa::CBoundedFile window(inner, ops[0] % 8, int64_t{1} << (ops[0] % 62));
  Drive(window, ops, opCount, bodySize);
  if (inner->data() != body) std::abort();
  return 0;
}
