// Path text operations, written once over the character type and instantiated for
// UTF-8 bytes and UTF-16 units.

#include "tqa/path.h"

#include <type_traits>

#include "tqa/ascii.h"
#include "tqa/strings.h"

#include <cstdint>
#include <utility>

namespace tqa::path {

namespace {

// Both separators count whatever the platform, so "a\b/c" splits into the same parts as "a/b/c".
template <class C>
constexpr bool IsSep(C c) {
  return c == C('/') || c == C('\\');
}

template <class C>
constexpr bool IsAsciiLetter(C c) {
  return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z'));
}

// ASCII folding only: the C locale is never consulted. Units are folded as unsigned
// values, so no byte or unit above 0x7F can turn into a letter.
template <class C>
constexpr C Fold(C c) {
  using U = std::make_unsigned_t<C>;
  const U u = static_cast<U>(c);
  return u < 0x80 ? static_cast<C>(ascii_tolower(static_cast<int>(u))) : c;
}

template <class S>
bool FoldedEqual(const S& a, const S& b) {
  return ascii_case_equals(a, b);
}

template <class S>
size_t LastSep(const S& p) {
  // The index is tested before it is decremented, so position 0 is still looked at and the
  // unsigned value is not used after it wraps. An empty path falls through to npos.
  for (size_t i = p.size(); i-- > 0;) {
    if (IsSep(p[i])) return i;
  }
  return S::npos;
}

template <class S>
bool UnixPath(const S& p) {
  return (p.size() == 1 && IsSep(p[0])) || (p.size() >= 2 && IsSep(p[0]) && !IsSep(p[1]));
}

template <class S>
bool UncPath(const S& p) {
  return p.size() >= 2 && IsSep(p[0]) && IsSep(p[1]);
}

// No separator is required after the colon, so "C:" and "C:file" count as well as "C:\file".
template <class S>
bool WindowsPath(const S& p) {
  return p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == typename S::value_type(':');
}

template <class S>
bool Url(const S& p) {
  size_t n = 0;
  while (n < p.size() && IsAsciiLetter(p[n])) ++n;
  return n >= 1 && p.size() >= n + 3 && p[n] == typename S::value_type(':') && IsSep(p[n + 1]) &&
         IsSep(p[n + 2]);
}

// Runs of separators act as one and a trailing separator adds nothing: "/usr//lib/" gives "/",
// "usr", "lib". The two leading separators of a UNC path leave no component behind, so "//srv/a"
// gives "srv", "a", and a caller that needs them has to put them back, as Expand does.
template <class S>
std::vector<S> Components(const S& p) {
  using C = typename S::value_type;
  std::vector<S> out;
  // The root is stored as '/' even when it was written '\', so both spellings compare equal in
  // CommonCount.
  if (UnixPath(p)) out.push_back(S(1, C('/')));
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && IsSep(p[i])) ++i;
    const size_t start = i;
    while (i < p.size() && !IsSep(p[i])) ++i;
    if (i > start) out.push_back(p.substr(start, i - start));
  }
  return out;
}

template <class S>
S Make(S dir, const S& name, char sep) {
  // An empty dir gets no separator, so joining does not turn a relative path into a rooted one.
  // Only the end of dir is checked: a name that brings its own leading separator keeps it, and "a"
  // with "/b" gives "a//b".
  if (!dir.empty() && !IsSep(dir.back())) dir.push_back(typename S::value_type(sep));
  dir += name;
  return dir;
}

template <class S>
S Join(const std::vector<S>& parts, char sep) {
  S out;
  // A root component already ends in a separator, so Make adds none after it: "/", "usr", "lib"
  // becomes "/usr/lib". Moving out through Make reuses its storage from one part to the next.
  for (const S& part : parts) out = Make(std::move(out), part, sep);
  return out;
}

// Number of leading components equal in both lists, ASCII case ignored.
template <class S>
size_t CommonCount(const std::vector<S>& a, const std::vector<S>& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && FoldedEqual(a[n], b[n])) ++n;
  return n;
}

// Position of the '.' that starts the extension, or npos.
template <class S>
size_t ExtensionDot(const S& p) {
  const size_t dot = p.rfind(typename S::value_type('.'));
  if (dot == S::npos) return S::npos;
  const size_t sep = LastSep(p);
  // A dot before the last separator belongs to a folder: in "a.b/c" the dot is at 1 and the
  // separator at 3, so there is no extension. A leading dot does count, which makes all of
  // ".profile" an extension.
  return (sep == S::npos || dot > sep) ? dot : S::npos;
}

// Everything before the last separator, with runs of separators reduced to one: "a//b/c.txt" gives
// "a/b", and "a/b/" also gives "a/b". A path directly under the root, such as "/file", gives an
// empty string; Folder in sidefile.cpp relies on this to spot that case.
template <class S>
S Directory(const S& p) {
  S prefix;
  size_t i = 0;
  if (UncPath(p)) {
    // The UNC lead is set aside because the loop below would otherwise reduce its two separators
    // to one.
    prefix = p.substr(0, 2);
    i = 2;
    while (i < p.size() && IsSep(p[i])) ++i;
  }
  S copy;
  copy.reserve(p.size());
  for (; i < p.size(); ++i) {
    // The first separator of a run is the one kept, so "a/\b" continues as "a/b".
    if (IsSep(p[i]) && !copy.empty() && IsSep(copy.back())) continue;
    copy.push_back(p[i]);
  }
  const size_t last = LastSep(copy);
  // Also taken for a UNC path with only a server name: "//srv" has no separator left in copy, and
  // the result is empty, without the prefix.
  if (last == S::npos) return S();
  return prefix + copy.substr(0, last);
}

template <class S>
S Common(const std::vector<S>& paths) {
  if (paths.empty()) return S();
  // A single path keeps its own separators, whereas the result for several paths is rebuilt with
  // '/'.
  if (paths.size() == 1) return Directory(paths[0]);
  std::vector<S> kept = Components(Directory(paths[0]));
  for (size_t k = 1; k < paths.size(); ++k) {
    // CommonCount is at most kept.size(), so the list only ever shrinks and keeps the first path's
    // spelling. "a/b/x" and "a/B/y" leave "a", "b", giving "a/b". Once it is empty it stays empty.
    kept.resize(CommonCount(kept, Components(Directory(paths[k]))));
  }
  return Join(kept, '/');
}

template <class S>
bool IsDot(const S& c) {
  return c.size() == 1 && c[0] == typename S::value_type('.');
}

template <class S>
bool IsDotDot(const S& c) {
  using C = typename S::value_type;
  return c.size() == 2 && c[0] == C('.') && c[1] == C('.');
}

template <class S>
S Expand(const S& base, const S& relative, char sep) {
  const std::vector<S> start = Components(base);
  std::vector<S> kept = start;
  for (S& c : Components(relative)) {
    if (IsDot(c)) {
      kept = start;
    } else if (IsDotDot(c)) {
      // Each ".." removes one component, so "a/b" with "../c" gives "a/c". On an empty list it has
      // no effect. Dots inside base itself are not resolved, because only the components of
      // relative pass through this loop.
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(std::move(c));
    }
  }
  S out = Join(kept, sep);
  // Components dropped the two leading separators of a UNC base, so they are put back here in the
  // requested style: "//srv/a" with "b" and '\' is joined as "srv\a\b" and becomes "\\srv\a\b".
  if (UncPath(base) && !UncPath(out)) out.insert(0, 2, typename S::value_type(sep));
  return out;
}

// Treats from as a directory: one ".." for each of its components beyond the shared ones, then
// what remains of to. From "a/b/c" to "a/d" one component is shared, so two ".." and "d" give
// "../../d". Equal paths give an empty string.
template <class S>
S Relative(const S& from, const S& to, char sep) {
  using C = typename S::value_type;
  const std::vector<S> a = Components(from);
  const std::vector<S> b = Components(to);
  if (a.empty() || b.empty()) return to;
  const size_t common = CommonCount(a, b);
  const auto rooted = [](const S& p) { return WindowsPath(p) || UncPath(p) || Url(p); };
  // No number of ".." leads from one drive, server or URL scheme to another, so to is returned
  // whole, as from "C:/a" to "D:/b". Two Unix paths do not get here, since they share at least the
  // "/" component.
  if (common == 0 && (rooted(from) || rooted(to))) return to;
  std::vector<S> pieces(a.size() - common, S(2, C('.')));
  pieces.insert(pieces.end(), b.begin() + static_cast<std::ptrdiff_t>(common), b.end());
  return Join(pieces, sep);
}

template <class S>
bool Same(const S& x, const S& y) {
  const std::vector<S> a = Components(x);
  const std::vector<S> b = Components(y);
  // The size test is needed because CommonCount stops at the shorter list and would accept "a"
  // against "a/b". Separator style, doubled separators and ASCII case make no difference: "A//b/"
  // equals "a\B".
  return a.size() == b.size() && CommonCount(a, b) == a.size();
}

// The path has `extra` more components than the directory (or at least one more when
// extra is 0) and starts with all of the directory's.
template <class S>
bool Below(const S& directory, const S& path, size_t extra) {
  // Comparing components rather than characters keeps "a/bc" from counting as below "a/b". The
  // directory itself never passes, as its count is not larger than its own.
  const std::vector<S> d = Components(directory);
  const std::vector<S> p = Components(path);
  if (extra ? p.size() != d.size() + extra : p.size() <= d.size()) return false;
  return CommonCount(d, p) == d.size();
}

template <class S>
S Convert(S p, char sep) {
  for (auto& c : p) {
    if (IsSep(c)) c = typename S::value_type(sep);
  }
  return p;
}

// The dot is replaced as well, so an extension has to be added afterwards: "a.txt" becomes
// "a_txt". Each character is replaced by one other, so the length stays the same and an empty name
// stays empty.
template <class S>
S SafeName(S name) {
  using C = typename S::value_type;
  for (auto& c : name) {
    switch (c) {
      case C('"'): case C('*'): case C('.'): case C('/'): case C(':'):
      case C('<'): case C('>'): case C('?'): case C('\\'): case C('|'):
        c = C('_');
        break;
      default:
        break;
    }
  }
  return name;
}

// One alternative matched as a set of reachable pattern positions: each name character
// is looked at once against at most k+1 positions, so there is no backtracking and no
// exponential case. Position p carries the test that moves to p+1 and whether a '*'
// keeps it reachable.
template <class C>
struct SPosition {
  // Already folded by Compile. It stays 0 at the end position, which has no test, and the matchers
  // must therefore not try that position against a name character.
  C ch = 0;
  bool any = false;
  bool star = false;
};

// The character must have gone through Fold, as ch did, or upper-case letters in names would fail
// to match.
template <class C>
bool Accepts(const SPosition<C>& at, C folded) {
  return at.any || at.ch == folded;
}

// Compiles the pattern into positions 0..k; returns k.
template <class C, class Out>
size_t Compile(const C* pat, size_t patLen, Out& pos) {
  // A '*' marks the current position instead of taking a new one, so repeated stars merge. "a*?"
  // gives position 0 testing 'a', position 1 with star and any set, and position 2 as the end, so
  // k is 2. The output needs room for one position per other character plus the end.
  size_t k = 0;
  pos[0] = SPosition<C>();
  for (size_t i = 0; i < patLen; ++i) {
    if (pat[i] == C('*')) {
      pos[k].star = true;
    } else {
      if (pat[i] == C('?')) pos[k].any = true;
      else pos[k].ch = Fold(pat[i]);
      pos[++k] = SPosition<C>();
    }
  }
  return k;
}

// Patterns of up to 63 characters besides '*' (every file-name pattern): the set is a
// 64-bit mask and nothing is allocated.
template <class C>
bool MatchSmall(const C* pat, size_t patLen, const C* name, size_t nameLen) {
  // MatchOne sends at most 63 tests here, so k is at most 63 and the end position still has a slot
  // and a bit.
  SPosition<C> pos[64];
  const size_t k = Compile(pat, patLen, pos);
  uint64_t stars = 0;
  for (size_t p = 0; p <= k; ++p) stars |= uint64_t{pos[p].star} << p;
  // Bit p is set when the characters read so far can lead to position p. For "a*c" against "abc",
  // k is 2 and stars is binary 010. The set starts as 001, becomes 010 after 'a', stays 010 after
  // 'b' through the star, and becomes 110 after 'c'. Bit 2 is set, so the name matches.
  uint64_t cur = 1;
  for (size_t n = 0; n < nameLen && cur; ++n) {
    const C ch = Fold(name[n]);
    uint64_t next = cur & stars;
    // The end position is masked out: its ch of 0 would accept a zero character in the name and
    // step past k. Clearing the lowest set bit each round visits just the reachable positions.
    for (uint64_t rest = cur & ~(uint64_t{1} << k); rest; rest &= rest - 1) {
      const int p = __builtin_ctzll(rest);
      // Sets bit p + 1. Since p is below k, it is at most 62 and the shift stays within 64 bits.
      if (Accepts(pos[p], ch)) next |= uint64_t{2} << p;
    }
    cur = next;
  }
  // Reaching the end position counts only after the whole name is read. An empty name leaves the
  // set at position 0, so it matches just when k is 0: an empty pattern or one made of stars.
  return (cur >> k) & 1;
}

// Longer patterns: the same walk over position lists, a generation stamp per position
// keeping the next list free of repeats without searching it.
template <class C>
bool MatchLarge(const C* pat, size_t patLen, const C* name, size_t nameLen) {
  std::vector<SPosition<C>> pos(patLen + 1);
  const size_t k = Compile(pat, patLen, pos);
  std::vector<uint32_t> cur{0}, next;
  std::vector<uint32_t> stamp(k + 1, 0);
  uint32_t generation = 0;
  for (size_t n = 0; n < nameLen && !cur.empty(); ++n) {
    const C ch = Fold(name[n]);
    // Raised before the first add, so the initial stamps of 0 never look like positions already
    // added.
    ++generation;
    next.clear();
    const auto add = [&](uint32_t p) {
      // A position can be reached twice for one character, by its own star and by the test of the
      // position before it. Without the stamp such repeats would pile up in the lists.
      if (stamp[p] != generation) {
        stamp[p] = generation;
        next.push_back(p);
      }
    };
    for (const uint32_t p : cur) {
      if (pos[p].star) add(p);
      // The bound does the work of the mask in MatchSmall: the end position has no test to pass.
      if (p < k && Accepts(pos[p], ch)) add(p + 1);
    }
    cur.swap(next);
  }
  for (const uint32_t p : cur) {
    if (p == k) return true;
  }
  return false;
}

template <class C>
bool MatchOne(const C* pat, size_t patLen, const C* name, size_t nameLen) {
  size_t tests = 0;
  for (size_t i = 0; i < patLen; ++i) tests += pat[i] != C('*');
  // The end position takes one of the 64 bits, so 63 tests still go to MatchSmall and 64 go to
  // MatchLarge.
  return tests < 64 ? MatchSmall(pat, patLen, name, nameLen) : MatchLarge(pat, patLen, name, nameLen);
}

template <class S>
bool Wildcard(const S& patterns, const S& name) {
  using C = typename S::value_type;
  // Alternatives are the pieces between '|', empty ones included.
  const C bar[] = {C('|')};
  // The view over bar is given its length because the array has no terminating zero.
  for (const auto& alternative : SplitView(std::basic_string_view<C>(patterns), std::basic_string_view<C>(bar, 1))) {
    if (MatchOne(alternative.data(), alternative.size(), name.data(), name.size())) return true;
  }
  return false;
}

}  // namespace

#define TQA_PATH_BOTH(DEFINE) \
  DEFINE(std::string)         \
  DEFINE(std::wstring)

// The public functions for one string type. Extensions include their dot: GetExtension returns
// ".txt", and ChangeExtension of "a.txt" needs ".png" to give "a.png". The slash functions leave
// an empty path empty, and the removing ones take off a single separator, so "a//" becomes "a/". A
// // comment inside the macro would swallow the lines after it, because continued lines are
// spliced before comments are removed.
#define TQA_PATH_DEFINE(S)                                                                         \
  void SplitPath(std::vector<S>& components, S path) { components = Components(path); }            \
  S JoinPath(const std::vector<S>& components, char sep) { return Join(components, sep); }         \
  S MakePath(S directory, S name, char sep) { return Make(std::move(directory), name, sep); }      \
  S MakeFilename(S name, S extension) { return name + extension; }                                 \
  S GetDirectory(S path) { return Directory(path); }                                               \
  S GetFilename(S path) {                                                                          \
    const size_t sep = LastSep(path);                                                              \
    return sep == S::npos ? path : path.substr(sep + 1);                                           \
  }                                                                                                \
  S GetExtension(S path) {                                                                         \
    const size_t dot = ExtensionDot(path);                                                         \
    return dot == S::npos ? S() : path.substr(dot);                                                \
  }                                                                                                \
  S RemoveExtension(S path) {                                                                      \
    const size_t dot = ExtensionDot(path);                                                         \
    if (dot != S::npos) path.resize(dot);                                                          \
    return path;                                                                                   \
  }                                                                                                \
  S ChangeExtension(S path, S extension) { return RemoveExtension(std::move(path)) + extension; } \
  S GetFirstPathItem(S path) {                                                                     \
    std::vector<S> c = Components(path);                                                           \
    return c.empty() ? S() : std::move(c.front());                                                 \
  }                                                                                                \
  S CommonParent(const std::vector<S>& paths) { return Common(paths); }                            \
  S ExpandRelativePath(S base, S relative, char sep) { return Expand(base, relative, sep); }       \
  S RelativePath(S from, S to, char sep) { return Relative(from, to, sep); }                       \
  bool IsSamePath(S a, S b) { return Same(a, b); }                                                 \
  bool InDirectory(S directory, S path) { return Below(directory, path, 1); }                      \
  bool IsChildOfDirectory(S directory, S path) { return Below(directory, path, 0); }               \
  bool IsUNCPath(S path) { return UncPath(path); }                                                 \
  bool IsUnixPath(S path) { return UnixPath(path); }                                               \
  bool IsWindowsPath(S path) { return WindowsPath(path); }                                         \
  bool IsURL(S path) { return Url(path); }                                                         \
  S ConvertSlashes(S path, char sep) { return Convert(std::move(path), sep); }                     \
  S AppendLeadingSlash(S path, char sep) {                                                         \
    if (!path.empty() && !IsSep(path.front())) path.insert(path.begin(), S::value_type(sep));      \
    return path;                                                                                   \
  }                                                                                                \
  S AppendTrailingSlash(S path, char sep) {                                                        \
    if (!path.empty() && !IsSep(path.back())) path.push_back(S::value_type(sep));                  \
    return path;                                                                                   \
  }                                                                                                \
  S RemoveLeadingSlash(S path) {                                                                   \
    if (!path.empty() && IsSep(path.front())) path.erase(0, 1);                                    \
    return path;                                                                                   \
  }                                                                                                \
  S RemoveTrailingSlash(S path) {                                                                  \
    if (!path.empty() && IsSep(path.back())) path.pop_back();                                      \
    return path;                                                                                   \
  }                                                                                                \
  S MakeSafeFilename(S name) { return SafeName(std::move(name)); }                                 \
  bool WildcardMatch(S patterns, S name) { return Wildcard(patterns, name); }

TQA_PATH_BOTH(TQA_PATH_DEFINE)

#undef TQA_PATH_DEFINE
#undef TQA_PATH_BOTH

}  // namespace tqa::path
