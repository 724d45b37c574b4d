#pragma once
// A non-owning run of elements of one type: a pointer and a 64-bit element count, passed
// by value. Unlike std::span its layout is fixed, so it can cross library boundaries.

#include <cstdint>
#include <type_traits>

namespace tqa {

template <class T>
class Span {
 public:
  constexpr Span() noexcept = default;
  constexpr Span(T* data, uint64_t count) noexcept : data_(data), count_(count) {}
  // From a span of the non-const element type, and from a contiguous container (a
  // std::vector, an array holder) with data() and size().
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  constexpr Span(Span<U> other) noexcept : data_(other.data()), count_(other.size()) {}
  template <class C, class = std::enable_if_t<std::is_convertible_v<decltype(std::declval<C&>().data()), T*>>>
  constexpr Span(C& container) noexcept : data_(container.data()), count_(container.size()) {}

  constexpr T* data() const noexcept { return data_; }
  constexpr uint64_t size() const noexcept { return count_; }
  constexpr bool empty() const noexcept { return count_ == 0; }
  constexpr T& operator[](uint64_t i) const noexcept { return data_[i]; }
  constexpr T* begin() const noexcept { return data_; }
  constexpr T* end() const noexcept { return data_ + count_; }

 private:
  T* data_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace tqa
