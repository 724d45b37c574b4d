#pragma once
// The bodies of the flat functions run under Guarded. Their callers are C and other
// languages, through whose frames no exception may pass; std::string, vector growth,
// text conversion, formatting, first use of a registry and host callbacks can all
// throw, so whatever escapes a body becomes the function's failure result. The try
// costs nothing until something throws. Every library of the kit guards its flat
// functions with it.

#include <type_traits>

#include "tqa/export.h"

namespace tqa::flat {

// Defined with the log, which sits above most areas that use Guarded.
// Writes "<function>: <what the exception says>" to the process log for the exception
// being handled. Never throws: when the log itself cannot take the line (the heap is
// what ran out, most often), the line is dropped.
TQA_API void LogFailure(const char* function) noexcept;

// body(), or failure when it throws; logged under logAs when a name is given (for the
// families that log their failures).
template <class F>
std::invoke_result_t<F&> Guarded(std::type_identity_t<std::invoke_result_t<F&>> failure, F&& body,
                                 const char* logAs = nullptr) noexcept {
  try {
    return body();
  } catch (...) {
    if (logAs != nullptr) LogFailure(logAs);
    return failure;
  }
}

// The same for a body without a result: a throw ends it early.
template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void Guarded(F&& body, const char* logAs = nullptr) noexcept {
  try {
    body();
  } catch (...) {
    if (logAs != nullptr) LogFailure(logAs);
  }
}

}  // namespace tqa::flat
