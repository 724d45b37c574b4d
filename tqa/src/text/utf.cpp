// UTF-8 <-> UTF-16 codec. Invalid input is repaired the way Unicode recommends
// (one U+FFFD per maximal subpart of an ill-formed sequence), never rejected.

#include <cstdint>
#include <cstring>

#include "tqa/strings.h"

namespace tqa {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x00-0x7F run straight through; test eight of them at a time.
inline size_t AsciiRun(const unsigned char* p, size_t n) noexcept {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Decodes one sequence starting at p[i] (p[i] >= 0x80); advances i past it, or past
// its maximal valid prefix when it is ill-formed (returning U+FFFD).
inline char32_t DecodeOne(const unsigned char* p, size_t n, size_t& i) noexcept {
  const unsigned char b = p[i];
  int need;
  unsigned lower = 0x80, upper = 0xBF;
  char32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lower = 0xA0;       // overlong
    else if (b == 0xED) upper = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lower = 0x90;       // overlong
    else if (b == 0xF4) upper = 0x8F;  // beyond U+10FFFF
  } else {
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= n || p[j] < lower || p[j] > upper) {
      i = j;  // the offending byte starts the next sequence
      return kReplacement;
    }
    cp = cp << 6 | (p[j] & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  i = j;
  return cp;
}

template <class Unit>
inline char32_t NextUnit(const Unit* p, size_t n, size_t& i) noexcept {
  const char32_t u = static_cast<char32_t>(p[i++]);
  if (u < 0xD800) return u;
  if (u <= 0xDBFF) {
    if (i < n) {
      const char32_t v = static_cast<char32_t>(p[i]);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        ++i;
        return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
      }
    }
    return kReplacement;
  }
  if (u <= 0xDFFF || u > 0xFFFF) return kReplacement;
  return u;
}

inline size_t Utf8Length(char32_t cp) noexcept {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

inline char* PutUtf8(char* out, char32_t cp) noexcept {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | cp >> 18);
    *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Measures, then writes into a string of exactly that length.
template <class Unit>
std::string ToUtf8(const Unit* p, size_t n) {
  size_t len = 0;
  for (size_t i = 0; i < n;) {
    if (static_cast<uint32_t>(p[i]) < 0x80) {
      ++len;
      ++i;
      continue;
    }
    len += Utf8Length(NextUnit(p, n, i));
  }
  std::string out(len, '\0');
  char* o = out.data();
  for (size_t i = 0; i < n;) {
    const uint32_t u = static_cast<uint32_t>(p[i]);
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
      ++i;
      continue;
    }
    o = PutUtf8(o, NextUnit(p, n, i));
  }
  return out;
}

}  // namespace

std::string toutf8(std::wstring_view text) { return ToUtf8(text.data(), text.size()); }
std::string toutf8(std::u16string_view text) { return ToUtf8(text.data(), text.size()); }

std::wstring towide(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // A UTF-16 result never has more units than the UTF-8 text has bytes.
  std::wstring out(n, L'\0');
  wchar_t* o = out.data();
  for (size_t i = 0; i < n;) {
    const size_t run = AsciiRun(p + i, n - i);
    for (size_t k = 0; k < run; ++k) o[k] = static_cast<wchar_t>(p[i + k]);
    o += run;
    i += run;
    if (i >= n) break;
    const char32_t cp = DecodeOne(p, n, i);
    if (cp >= 0x10000) {
      *o++ = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      *o++ = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *o++ = static_cast<wchar_t>(cp);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace tqa
