#pragma once
// The conversion states of the converters that serve every count through one table of
// 65,536 values and status bytes: the current state, the stack of states set aside by
// a push of object parameters, and the spare states pops leave behind, whose tables the
// next push reuses. A state is any type with the members values, status (owned
// arrays), valid and conv (the platform's measurement object, copyable).

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

namespace tqa::reduce::convert {

inline constexpr uint32_t kTableSize = 65536;
// Ranges of more than this many counts plus one are worth a table fill.
inline constexpr uint32_t kTableRange = 0x8000;

// Fills the tables unless they are valid: fill(conv, values, status) → bool, false
// leaving them invalid.
template <class State, class Fill>
bool FillTables(State& s, Fill&& fill) {
  if (s.valid) return true;
  if (!s.values) s.values = std::make_unique<float[]>(kTableSize);
  if (!s.status) s.status = std::make_unique<uint8_t[]>(kTableSize);
  if (!fill(s.conv, s.values.get(), s.status.get())) return false;
  s.valid = true;
  return true;
}

// Counts first to last (first <= last) from the tables when they are valid, filling them
// first for a long range; else direct(conv, first, last, output, status) → bool.
template <class State, class Fill, class Direct>
bool TableRange(State& s, uint16_t first, uint16_t last, float* output, uint8_t* status, Fill&& fill,
                Direct&& direct) {
  if (!s.valid && uint32_t{last} - first > kTableRange) FillTables(s, fill);
  if (!s.valid) return direct(s.conv, first, last, output, status);
  const size_t n = size_t{last} - first + 1;
  std::memcpy(output, s.values.get() + first, n * sizeof(float));
  if (status) std::memcpy(status, s.status.get() + first, n);
  return true;
}

// Sets the current state aside; the new current state has the measurement object the old
// one had and no valid tables. A spare state lends its tables only: its measurement object
// may be one an Update has since replaced.
template <class State>
void PushState(State& current, std::deque<State>& saved, std::deque<State>& spare) {
  auto conv = current.conv;
  saved.push_back(std::move(current));
  current = State{};
  if (!spare.empty()) {
    current.values = std::move(spare.back().values);
    current.status = std::move(spare.back().status);
    spare.pop_back();
  }
  current.conv = std::move(conv);
}

// Back to the state of the matching push, its tables as they were; false when nothing
// was pushed.
template <class State>
bool PopState(State& current, std::deque<State>& saved, std::deque<State>& spare) {
  if (saved.empty()) return false;
  spare.push_back(std::move(current));
  current = std::move(saved.back());
  saved.pop_back();
  return true;
}

}  // namespace tqa::reduce::convert
