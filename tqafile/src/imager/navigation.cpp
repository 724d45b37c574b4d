// Frame navigation over stream 0: which frame belongs to a selection, found from the
// presets the stream reports, without loading any frame.
//
// Frame numbers are added and subtracted in 64 bits: a cycle test near the last frame, a
// step from a frame near 0xFFFFFFFF, or a superframe list that reaches back beyond frame 0
// must fail, never wrap to a frame at the other end.

#include <array>
#include <cstdint>

#include "state.h"

namespace tqa::file {

namespace {

constexpr int kEvery = -1;
constexpr int kSuperframes = -2;
constexpr int kCycles = -3;

class CNavigator {
 public:
  explicit CNavigator(const CImagerFile::SState& s)
      : stream_(s.stream0()),
        n_(stream_ != nullptr ? stream_->numFrames() : 0),
        cycle_(s.availablePresets),
        cycleLength_(s.numAvailablePresets) {}

  bool attached() const { return stream_ != nullptr; }
  uint64_t n() const { return n_; }

  // The number of frames of the superframe of frame up to it (backwards) or from it on;
  // 0 when the stream cannot tell.
  uint32_t Subframes(uint32_t frame, bool backwards) {
    std::array<uint32_t, 8> frames{};
    uint8_t count = 0;
    if (!stream_->GetSubframeNumbers(frame, Span<uint32_t>(frames.data(), frames.size()), count, backwards)) return 0;
    return count;
  }

  bool StartsCycle(uint64_t f) {
    if (cycleLength_ == 0 || f >= n_ || !Is(f, int(cycle_[0]))) return false;
    for (uint32_t k = 1; k < cycleLength_; ++k)
      if (f + k >= n_ || !Is(f + k, int(cycle_[k]))) return false;
    return true;
  }

  bool Is(uint64_t f, int preset) { return stream_->GetPreset(uint32_t(f)) == preset; }

  bool Matches(uint64_t f, int preset) {
    if (preset == kEvery) return true;
    if (preset == kCycles) return StartsCycle(f);
    return Is(f, preset);
  }

  // Upward from f (64 bits: may lie beyond the frames).
  bool Up(uint64_t f, int preset, uint32_t& frame, bool& atEnd, uint32_t maxSteps) {
    for (uint64_t steps = 0;;) {
      if (f >= n_) {
        frame = uint32_t(n_);
        atEnd = true;
        return false;
      }
      if (Matches(f, preset)) {
        frame = uint32_t(f);
        return true;
      }
      ++f;
      if (++steps > maxSteps) {
        frame = uint32_t(f);
        return false;
      }
    }
  }

  // Downward from f, which lies below n.
  bool Down(uint64_t f, int preset, uint32_t& frame, bool& atStart, uint32_t maxSteps) {
    for (uint64_t steps = 0;;) {
      if (Matches(f, preset)) {
        frame = uint32_t(f);
        return true;
      }
      if (f == 0) {
        frame = 0;
        atStart = true;
        return false;
      }
      --f;
      if (++steps > maxSteps) {
        frame = uint32_t(f);
        return false;
      }
    }
  }

  // The nearest start of a cycle: two sides walking away from f, each with its own
  // step count; the lower side goes first at equal counts.
  bool NearestCycle(uint64_t f, uint32_t& result, uint32_t maxSteps) {
    struct SSide {
      bool running;
      uint64_t at;
      uint64_t steps;
    };
    result = uint32_t(f);
    SSide lower{f > 0, f, 0};
    SSide upper{f + 1 < n_, f, 0};
    while (lower.running || upper.running) {
      const bool down = lower.running && (!upper.running || lower.steps == upper.steps);
      SSide& side = down ? lower : upper;
      if (Is(side.at, int(cycle_[0]))) {
        result = uint32_t(side.at);
        if (StartsCycle(side.at)) return true;
      }
      if (down ? side.at == 0 : side.at + 1 >= n_) {
        side.running = false;
        continue;
      }
      side.at = down ? side.at - 1 : side.at + 1;
      if (++side.steps > maxSteps) side.running = false;
    }
    return false;
  }

  bool Nearest(uint64_t f, int preset, uint32_t& result, uint32_t maxSteps) {
    result = uint32_t(f);
    if (Matches(f, preset)) return true;
    bool lowerRunning = f > 0, upperRunning = f + 1 < n_;
    uint64_t d = f, u = f;
    for (uint64_t steps = 0; lowerRunning || upperRunning;) {
      // Each round moves both sides once; like the other searches, the bound stops the
      // search before the frames of the move that passes it are tested.
      if (++steps > maxSteps) return false;
      if (lowerRunning) {
        --d;
        if (Matches(d, preset)) {
          result = uint32_t(d);
          return true;
        }
        lowerRunning = d > 0;
      }
      if (upperRunning) {
        ++u;
        if (Matches(u, preset)) {
          result = uint32_t(u);
          return true;
        }
        upperRunning = u + 1 < n_;
      }
    }
    return false;
  }

 private:
  IImagerFileStream* stream_;
  uint64_t n_;
  const uint32_t* cycle_;
  uint32_t cycleLength_;
};

}  // namespace

bool CImagerFile::FirstFrame(int preset, uint32_t& frame, bool& atEnd, uint32_t maxSteps) {
  atEnd = false;
  CNavigator nav(*s_);
  if (!nav.attached()) return false;
  if (preset == kEvery || preset == kSuperframes) {
    frame = 0;
    atEnd = nav.n() == 0;
    return !atEnd;
  }
  return nav.Up(0, preset, frame, atEnd, maxSteps);
}

bool CImagerFile::NextFrame(uint32_t current, int preset, uint32_t& frame, bool& atEnd, uint32_t maxSteps) {
  atEnd = false;
  CNavigator nav(*s_);
  if (!nav.attached()) return false;
  const uint64_t next = uint64_t{current} + 1;
  if (preset == kEvery) {
    frame = next <= UINT32_MAX ? uint32_t(next) : uint32_t(nav.n());
    atEnd = next >= nav.n();
    return !atEnd;
  }
  if (preset == kSuperframes) {
    const uint32_t count = nav.Subframes(current, false);
    if (count == 0) return false;
    const uint64_t after = uint64_t{current} + count;
    frame = after < nav.n() ? uint32_t(after) : uint32_t(nav.n());
    atEnd = after >= nav.n();
    return !atEnd;
  }
  return nav.Up(next, preset, frame, atEnd, maxSteps);
}

bool CImagerFile::PreviousFrame(uint32_t current, int preset, uint32_t& frame, bool& atStart, uint32_t maxSteps) {
  atStart = false;
  CNavigator nav(*s_);
  if (!nav.attached()) return false;
  // A frame beyond the end has the last frame before it.
  const uint64_t from = current < nav.n() ? uint64_t{current} : nav.n();
  if (from == 0) {
    frame = 0;
    atStart = true;
    return false;
  }
  if (preset == kEvery) {
    frame = uint32_t(from - 1);
    return true;
  }
  if (preset == kSuperframes) {
    const uint32_t count = nav.Subframes(uint32_t(from - 1), true);
    if (count == 0 || count > from) return false;
    frame = uint32_t(from - count);
    return true;
  }
  return nav.Down(from - 1, preset, frame, atStart, maxSteps);
}

bool CImagerFile::LastFrame(int preset, uint32_t& frame, bool& atStart, uint32_t maxSteps) {
  // The frame before the end: PreviousFrame clamps a frame beyond the end to n.
  return PreviousFrame(numFrames(), preset, frame, atStart, maxSteps);
}

bool CImagerFile::NearestFrame(uint32_t frame, int preset, uint32_t& result, uint32_t maxSteps) {
  CNavigator nav(*s_);
  if (!nav.attached()) return false;
  const uint64_t n = nav.n();
  if (n == 0) {
    result = frame;
    return false;
  }
  const uint64_t f = frame < n ? uint64_t{frame} : n - 1;
  if (preset == kEvery) {
    result = uint32_t(f);
    return true;
  }
  if (preset == kSuperframes) {
    const uint32_t count = nav.Subframes(uint32_t(f), true);
    if (count == 0 || count > f + 1) return false;
    result = uint32_t(f + 1 - count);
    return true;
  }
  if (preset == kCycles) return nav.NearestCycle(f, result, maxSteps);
  return nav.Nearest(f, preset, result, maxSteps);
}

}  // namespace tqa::file
