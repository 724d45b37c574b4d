#pragma once
// The bodies of this library's flat functions run under Guarded: their callers are C and
// other languages, through whose frames no exception may pass. Allocation, text copies
// and the first use of the factory can throw; whatever escapes a body becomes the
// function's neutral result. The try costs nothing until something throws.
//
// The foundation library keeps a logging form of the same guard for its own flat
// functions; the families here log nothing, and its failure logger is internal to it.

#include <type_traits>

namespace tqa::reduce::flat {

// body(), or failure when it throws.
template <class F>
std::invoke_result_t<F&> Guarded(std::type_identity_t<std::invoke_result_t<F&>> failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// The same for a body without a result: a throw ends it early.
template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace tqa::reduce::flat
