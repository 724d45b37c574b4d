/*
 * Turns bytes into Base64 text and back. Encoding works out the exact output size first, then
 * fills it group by group. Both decoding functions walk the text through ForEachGroup, so the size
 * one counts is what the other writes, given enough capacity. Characters outside the alphabet are
 * passed over, and a NUL ends the text early.
 */
#include "tqa/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tqa {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kSkip = 0xFF;
constexpr uint8_t kPad = 0xFE;
// Groups per line: 19 groups of four characters make 76.
constexpr size_t kGroupsPerLine = 19;

constexpr std::array<uint8_t, 256> MakeIndex() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kSkip;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  table['='] = kPad;
  return table;
}
constexpr std::array<uint8_t, 256> kIndex = MakeIndex();

// Walks the accepted characters of text in groups of four, calling
// group(i0, i1, i2, i3, bytes) for each complete one until it returns false.
template <typename Group>
void ForEachGroup(const std::string& text, Group&& group) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (const void* nul = std::memchr(p, 0, text.size())) end = static_cast<const char*>(nul);
  uint8_t q[4];
  unsigned n = 0;
  for (; p < end; ++p) {
    // Whole groups of four alphabet characters, the common case, in one step.
    while (n == 0 && end - p >= 4) {
      // The casts keep bytes above 0x7F from becoming negative indexes where char is signed.
      const uint8_t a = kIndex[static_cast<uint8_t>(p[0])], b = kIndex[static_cast<uint8_t>(p[1])];
      const uint8_t c = kIndex[static_cast<uint8_t>(p[2])], d = kIndex[static_cast<uint8_t>(p[3])];
      // Alphabet values are below 64, while kSkip and kPad have the top bits set, so one OR finds
      // either; the code below then takes the characters singly.
      if ((a | b | c | d) >= 64) break;
      q[0] = a, q[1] = b, q[2] = c, q[3] = d;
      p += 4;
      if (!group(q, 3)) return;
    }
    // The inner loop may have used up the text, and *p must not be read at end.
    if (p == end) break;
    const uint8_t v = kIndex[static_cast<uint8_t>(*p)];
    if (v == kSkip) continue;
    q[n++] = v;
    if (n < 4) continue;
    n = 0;
    // "TQ==" gives one byte, "TWE=" two and "TWFu" three. Characters of an unfinished last group
    // never get here and are dropped.
    const unsigned bytes = q[2] == kPad ? 1 : q[3] == kPad ? 2 : 3;
    for (auto& c : q)
      if (c == kPad) c = 0;
    if (!group(q, bytes)) return;
  }
}

}  // namespace

std::string Base64Encode(const unsigned char* data, unsigned int count, bool noLineBreaks) {
  const size_t groups = (size_t{count} + 2) / 3;
  // The break goes between lines, not after a full one: 57 bytes make 19 groups and no break, 58
  // make 20 groups and one, so 80 + 2 + 2 = 84 characters with the closing CR LF.
  const size_t breaks = noLineBreaks || groups == 0 ? 0 : (groups - 1) / kGroupsPerLine;
  std::string out(groups * 4 + breaks * 2 + 2, '\0');
  char* o = out.data();
  size_t i = 0;
  for (size_t g = 0; g < groups; ++g, i += 3) {
    if (!noLineBreaks && g != 0 && g % kGroupsPerLine == 0) {
      *o++ = '\r';
      *o++ = '\n';
    }
    const size_t left = count - i;
    const uint32_t b0 = data[i];
    const uint32_t b1 = left > 1 ? data[i + 1] : 0;
    const uint32_t b2 = left > 2 ? data[i + 2] : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = left > 2 ? kAlphabet[v & 63] : '=';
    o += 4;
  }
  o[0] = '\r';
  o[1] = '\n';
  return out;
}

unsigned int Base64DecodedSize(std::string text) {
  unsigned int total = 0;
  ForEachGroup(text, [&](const uint8_t*, unsigned bytes) {
    total += bytes;
    return true;
  });
  return total;
}

void Base64Decode(std::string text, unsigned char* output, unsigned int capacity) {
  unsigned int left = capacity;
  ForEachGroup(text, [&](const uint8_t* q, unsigned bytes) {
    // A group is written whole or not at all: with capacity 4 and six bytes to come, three are
    // written and decoding stops.
    if (bytes > left) return false;
    const uint8_t b[3] = {static_cast<uint8_t>(q[0] << 2 | q[1] >> 4),
                          static_cast<uint8_t>((q[1] & 15) << 4 | q[2] >> 2),
                          static_cast<uint8_t>((q[2] & 3) << 6 | q[3])};
    std::memcpy(output, b, bytes);
    output += bytes;
    left -= bytes;
    return true;
  });
}

}  // namespace tqa
