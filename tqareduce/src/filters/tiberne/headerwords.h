#pragma once
// Header fields held in the low bytes of consecutive 16-bit words, as the Tiberne and
// Veldra streams carry them. Getters read only the words their field spans; callers hand
// them word arrays that hold those words (the filters decode zero-padded local copies).

#include <cstdint>

namespace tqa::reduce {

inline uint8_t GetHeaderUInt8(const uint16_t* words, uint32_t index) { return static_cast<uint8_t>(words[index]); }

// n low bytes; with littleEndian the first word is least significant, otherwise most.
inline uint32_t GetHeaderBytes(const uint16_t* words, uint32_t index, uint32_t n, bool littleEndian) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t byte = GetHeaderUInt8(words, index + i);
    v |= byte << (8 * (littleEndian ? i : n - 1 - i));
  }
  return v;
}
inline uint16_t GetHeaderUInt16(const uint16_t* words, uint32_t index, bool littleEndian) {
  return static_cast<uint16_t>(GetHeaderBytes(words, index, 2, littleEndian));
}
inline uint32_t GetHeaderUInt24(const uint16_t* words, uint32_t index, bool littleEndian) {
  return GetHeaderBytes(words, index, 3, littleEndian);
}
inline uint32_t GetHeaderUInt32(const uint16_t* words, uint32_t index, bool littleEndian) {
  return GetHeaderBytes(words, index, 4, littleEndian);
}

// count bits (at most 8; more are taken as 8) from bit position of word index's low byte,
// counted from its most significant bit, running on into the next word's low byte when
// the field passes the byte's end; that word is read only then. A position above 7, or a
// count of 0, gives 0.
inline uint8_t GetHeaderBits(const uint16_t* words, uint32_t index, uint32_t position, uint32_t count) {
  if (count > 8) count = 8;
  if (position > 7 || count == 0) return 0;
  uint32_t v = uint32_t{GetHeaderUInt8(words, index)} << 8;
  if (position + count > 8) v |= GetHeaderUInt8(words, index + 1);
  return static_cast<uint8_t>((v >> (16 - position - count)) & ((1u << count) - 1));
}

// The high or low nibble of the low byte in bits 0 to 3, the word's high byte in 8 to 15.
inline uint16_t GetHeaderNibble(const uint16_t* words, uint32_t index, bool high) {
  const uint16_t w = words[index];
  return static_cast<uint16_t>((w & 0xFF00u) | (high ? (w >> 4) & 0xFu : w & 0xFu));
}

inline void PutHeaderUInt8(uint16_t* words, uint32_t index, uint8_t value) {
  words[index] = static_cast<uint16_t>((words[index] & 0xFF00u) | value);
}

inline void PutHeaderBytesOf(uint16_t* words, uint32_t index, uint32_t value, uint32_t n, bool littleEndian) {
  for (uint32_t i = 0; i < n; ++i)
    PutHeaderUInt8(words, index + i, static_cast<uint8_t>(value >> (8 * (littleEndian ? i : n - 1 - i))));
}
inline void PutHeaderUInt16(uint16_t* words, uint32_t index, uint16_t value, bool littleEndian) {
  PutHeaderBytesOf(words, index, value, 2, littleEndian);
}
inline void PutHeaderUInt24(uint16_t* words, uint32_t index, uint32_t value, bool littleEndian) {
  PutHeaderBytesOf(words, index, value, 3, littleEndian);
}
inline void PutHeaderUInt32(uint16_t* words, uint32_t index, uint32_t value, bool littleEndian) {
  PutHeaderBytesOf(words, index, value, 4, littleEndian);
}

// count bytes into the low bytes of count words, in order when forward is set and last
// byte first otherwise; nothing for a count of 0 or less.
inline void PutHeaderBytes(uint16_t* words, uint32_t index, const uint8_t* bytes, int count, bool forward) {
  for (int i = 0; i < count; ++i)
    PutHeaderUInt8(words, index + static_cast<uint32_t>(i), bytes[forward ? i : count - 1 - i]);
}

// Sets the high or low nibble of the low byte to the value's low nibble, keeps the other
// nibble and clears the high byte.
inline void PutHeaderNibble(uint16_t* words, uint32_t index, bool high, uint8_t value) {
  const uint16_t low = static_cast<uint16_t>(words[index] & 0xFFu);
  const uint16_t nibble = value & 0xFu;
  words[index] = high ? static_cast<uint16_t>((low & 0x0Fu) | (nibble << 4)) : static_cast<uint16_t>((low & 0xF0u) | nibble);
}

}  // namespace tqa::reduce
