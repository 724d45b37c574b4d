/*
 * Splits command lines into tokens and assigns them to declared arguments and options. Names are
 * declared first with the Add methods; the text and vector forms of Parse then reduce their input
 * to an array of pointers for the main Parse, which skips item 0, the program's place. Options are
 * matched by name and arguments by position, and defaults fill what is left without a value. The
 * index operators read the results.
 */
#include "tqa/cmdline.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "tqa/ascii.h"
#include "tqa/strings.h"

namespace tqa {
namespace {

constexpr int kMaxTextTokens = 28;

bool IsDelimiter(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Keeps "no default" (null) apart from an empty default, which counts as a value.
std::optional<std::wstring> Optional(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  return std::wstring(text);
}

// Whether body names the given name: the whole name (case ignored), then the end or '='.
// inlineValue receives the text after '='.
bool NamesOption(std::wstring_view body, std::wstring_view name, std::optional<std::wstring_view>& inlineValue,
                 bool& startsWith) {
  // startsWith is reported on failure too: for the name "out", the body "output" gives false with
  // startsWith true, while "out=3" gives true with the inline value "3". "out=" gives an empty
  // value, not a missing one.
  startsWith = ascii_case_starts_with(body, name);
  if (!startsWith) return false;
  const std::wstring_view rest = body.substr(name.size());
  if (rest.empty()) {
    inlineValue.reset();
    return true;
  }
  if (rest.front() != L'=') return false;
  inlineValue = rest.substr(1);
  return true;
}

}  // namespace

// Cuts text in place: delimiters become NULs and the tokens point into text, which must outlive
// them. count goes in as the capacity of tokens and comes out as the number found, which can be
// larger; those beyond the capacity are counted but not stored. Text that starts with a delimiter
// yields an empty first token.
void ArgParse(wchar_t* text, wchar_t** tokens, int& count) {
  const int capacity = count;
  count = 0;
  if (text == nullptr || *text == 0) return;
  wchar_t* p = text;
  for (;;) {
    wchar_t* start = p;
    bool quoted = false;
    // Delimiters inside quotes belong to the token, so "a b" in quotes is one token; an unclosed
    // quote runs to the end of text.
    while (*p != 0 && (quoted || !IsDelimiter(*p))) {
      if (*p == L'"') quoted = !quoted;
      ++p;
    }
    wchar_t* const end = p;
    // Must be noted before the NUL is written, since afterwards a delimiter and the end of text
    // look alike.
    const bool atDelimiter = *p != 0;
    if (atDelimiter) *p++ = 0;
    if (end > start && end[-1] == L'"') end[-1] = 0;
    if (*start == L'"') ++start;
    if (count < capacity) tokens[count] = start;
    ++count;
    if (!atDelimiter) return;
    while (IsDelimiter(*p)) ++p;
    if (*p == 0) return;
  }
}

// The strings returned are copies, but text itself is still cut up by the call.
std::vector<std::wstring> ArgParse(wchar_t* text) {
  if (text == nullptr) return {};
  // A token takes at least one character, or one delimiter for the empty first token.
  std::vector<wchar_t*> pointers(std::wstring_view(text).size() + 1);
  int count = static_cast<int>(pointers.size());
  ArgParse(text, pointers.data(), count);
  return std::vector<std::wstring>(pointers.begin(), pointers.begin() + count);
}

bool CCmdLine::AddArg(const wchar_t* name, const wchar_t* defaultValue) {
  if (name == nullptr || ArgExists(name)) return false;
  arguments_.push_back({name, Optional(defaultValue), std::nullopt});
  return true;
}

bool CCmdLine::AddOption(const wchar_t* name, const wchar_t* longName, const wchar_t* defaultValue,
                         bool takesValue) {
  // Empty names are refused because NamesOption would find one at the start of any body, so a lone
  // "-" would match it.
  if (name == nullptr || longName == nullptr || *name == 0 || *longName == 0) return false;
  if (ArgExists(name) || ArgExists(longName)) return false;
  options_.push_back({name, longName, Optional(defaultValue), std::nullopt, takesValue});
  return true;
}

bool CCmdLine::AddFlag(const wchar_t* name, const wchar_t* longName, const wchar_t* defaultValue) {
  return AddOption(name, longName, defaultValue, false);
}

bool CCmdLine::AddOpt(const wchar_t* name, const wchar_t* longName, const wchar_t* defaultValue) {
  return AddOption(name, longName, defaultValue, true);
}

bool CCmdLine::ArgExists(const wchar_t* name) const {
  if (name == nullptr) return false;
  for (const auto& a : arguments_)
    if (ascii_case_equals(a.name, name)) return true;
  for (const auto& o : options_)
    if (ascii_case_equals(o.name, name) || ascii_case_equals(o.longName, name)) return true;
  return false;
}

void CCmdLine::Print(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::vfprintf(errorsToStderr ? stderr : stdout, format, args);
  va_end(args);
}

// Returns false only for too many arguments, and then before the defaults are filled in; values
// assigned up to that point stay.
bool CCmdLine::Parse(int count, const wchar_t* const* items) {
  size_t next = 0;
  for (int i = 1; i < count; ++i) {
    const wchar_t* item = items[i];
    if (item == nullptr) continue;
    const std::wstring_view whole(item);
    SOption* match = nullptr;
    std::optional<std::wstring_view> inlineValue;
    if (!whole.empty() && whole.front() == L'-') {
      const bool twoDashes = whole.size() > 1 && whole[1] == L'-';
      const std::wstring_view body = whole.substr(twoDashes ? 2 : 1);
      // Within an option the long name is tried first, and the short name only after a single
      // dash. An item that matches no option, such as "-5", is taken as an argument further down.
      for (auto& o : options_) {
        bool startsWith = false;
        if (NamesOption(body, o.longName, inlineValue, startsWith)) {
          match = &o;
          break;
        }
        if (startsWith || twoDashes) continue;
        if (NamesOption(body, o.name, inlineValue, startsWith)) {
          match = &o;
          break;
        }
      }
    }
    if (match != nullptr) {
      const std::string longName = toutf8(match->longName);
      const std::string name = toutf8(match->name);
      std::optional<std::wstring> candidate;
      if (inlineValue) {
        if (!match->takesValue) Print("Warning: Flag %s(%s) cannot take a value.\n", longName.c_str(), name.c_str());
        candidate = std::wstring(*inlineValue);
      } else if (!match->takesValue) {
        candidate = L"true";
      } else if (i + 1 < count && items[i + 1] != nullptr) {
        // The next item is taken whatever it looks like, even with a leading dash, and the
        // increment keeps it from being read again as an argument.
        candidate = std::wstring(items[++i]);
      } else {
        // Nothing follows: the option keeps what it had (or gets its default below).
        Print("Warning: Option %s(%s) needs a value; none given.\n", longName.c_str(), name.c_str());
        continue;
      }
      // The first value wins: "-o a -o b" keeps "a", and "b" is used up with its option.
      if (match->value) {
        Print("Warning: Option %s(%s) redefined; already defined as %s.\n", longName.c_str(), name.c_str(),
              toutf8(*match->value).c_str());
      } else {
        match->value = std::move(candidate);
      }
      continue;
    }
    if (next == arguments_.size()) {
      if (!allowExtraArgs) {
        Print("Error: Too many arguments.\n");
        return false;
      }
      // Extra arguments all share this name, so a lookup by name finds the first one; the others
      // are reached by index.
      arguments_.push_back({L"Unnamed", std::nullopt, std::nullopt});
    }
    arguments_[next++].value = std::wstring(whole);
  }
  // Defaults come after all items, because a value set earlier would make an option that is given
  // look redefined.
  for (auto& o : options_)
    if (!o.value && o.defaultValue) o.value = o.defaultValue;
  for (auto& a : arguments_)
    if (!a.value && a.defaultValue) a.value = a.defaultValue;
  // Counts the arguments given, extras included, not those filled from defaults.
  nArgs_ = static_cast<uint32_t>(next);
  return true;
}

bool CCmdLine::Parse(const wchar_t* text) {
  if (text == nullptr || *text == 0) return true;
  buffer_ = text;
  wchar_t* tokens[kMaxTextTokens];
  int count = kMaxTextTokens;
  ArgParse(buffer_.data(), tokens, count);
  // count may exceed the array, so it is capped before Parse reads tokens. With the first token
  // skipped, at most 27 take effect.
  return Parse(count < kMaxTextTokens ? count : kMaxTextTokens, tokens);
}

bool CCmdLine::Parse(std::vector<std::wstring> items) {
  std::vector<const wchar_t*> pointers;
  pointers.reserve(items.size());
  for (const auto& s : items) pointers.push_back(s.c_str());
  return Parse(static_cast<int>(pointers.size()), pointers.data());
}

// Null means either an index out of range or an argument without a value. The pointer leads into
// the stored value, so it must not be kept across changes to the arguments.
const wchar_t* CCmdLine::operator[](int index) const {
  if (index < 0 || static_cast<size_t>(index) >= arguments_.size()) return nullptr;
  const auto& v = arguments_[static_cast<size_t>(index)].value;
  return v ? v->c_str() : nullptr;
}

const wchar_t* CCmdLine::operator[](const wchar_t* name) const {
  if (name == nullptr) return nullptr;
  for (const auto& a : arguments_)
    if (ascii_case_equals(a.name, name)) return a.value ? a.value->c_str() : nullptr;
  for (const auto& o : options_)
    if (ascii_case_equals(o.name, name) || ascii_case_equals(o.longName, name))
      return o.value ? o.value->c_str() : nullptr;
  return nullptr;
}

}  // namespace tqa
