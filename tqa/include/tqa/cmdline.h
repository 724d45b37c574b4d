#pragma once
// The wide command line of a tool: positional arguments, flags and options declared in
// advance, each with an optional default, and the double-quote tokenizer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tqa/export.h"

namespace tqa {

class TQA_API CCmdLine {
 public:
  struct SOption {
    std::wstring name;
    std::wstring longName;
    std::optional<std::wstring> defaultValue;
    std::optional<std::wstring> value;
    bool takesValue = false;
  };
  struct SArgument {
    std::wstring name;
    std::optional<std::wstring> defaultValue;
    std::optional<std::wstring> value;
  };

  // False, and nothing added, for a null name or one already declared.
  bool AddArg(const wchar_t* name, const wchar_t* defaultValue);
  bool AddFlag(const wchar_t* name, const wchar_t* longName, const wchar_t* defaultValue);
  bool AddOpt(const wchar_t* name, const wchar_t* longName, const wchar_t* defaultValue);
  bool ArgExists(const wchar_t* name) const;

  // Items 1 to count-1 (item 0 is the program). False only for too many positional items
  // while allowExtraArgs is false.
  bool Parse(int count, const wchar_t* const* items);
  // A whole command line whose first token is the program; at most 28 tokens are parsed.
  bool Parse(const wchar_t* text);
  bool Parse(std::vector<std::wstring> items);

  // Value of the argument at index, or null; the pointers stay valid until the object changes.
  const wchar_t* operator[](int index) const;
  // Value of the first argument of that name, else of the first option with either name.
  const wchar_t* operator[](const wchar_t* name) const;
  uint32_t nArgs() const { return nArgs_; }

  bool allowExtraArgs = true;
  bool errorsToStderr = false;

 private:
  bool AddOption(const wchar_t* name, const wchar_t* longName, const wchar_t* defaultValue, bool takesValue);
  void Print(const char* format, ...) const;

  std::vector<SOption> options_;
  std::vector<SArgument> arguments_;
  uint32_t nArgs_ = 0;
  std::wstring buffer_;
};

// The tokens of text, copied. NUL characters are written into text.
TQA_API std::vector<std::wstring> ArgParse(wchar_t* text);
// Stores up to count (the capacity on entry) pointers into text; count becomes the number of
// tokens found, which may exceed the capacity.
TQA_API void ArgParse(wchar_t* text, wchar_t** tokens, int& count);

}  // namespace tqa
