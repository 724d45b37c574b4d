#pragma once
// A view of a pointer and an element count, passed by value.

#include <span>

namespace tqa {

template <class T>
using Span = std::span<T>;

}  // namespace tqa
