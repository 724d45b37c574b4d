#pragma once
// What the ZRK reader, its record objects and the writer share inside the library: the
// signature test, the side-file names, the frame positions and the view test.

#include <cstdint>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/typedimage.h"
#include "tqafile/zrklayout.h"

namespace tqa::file::zrk {

inline constexpr wchar_t kSetPattern[] = L"*_1.zrk|*_2.zrk|*_3.zrk|*_4.zrk";
inline constexpr uint32_t kFramePixelMaskPaged = 0x3FFF;

// One of the three signatures followed by two zero bytes.
bool IsSignature(const uint8_t* first5);
// The value of the version text's leading decimal digits; 0 without any.
uint32_t VersionValue(const SZRKFileHeader& header);

bool MatchesSet(const std::wstring& path);
// Member n (0 to 3) of the set that path belongs to: the "_N" digit replaced, the
// extension kept as written.
std::wstring MemberName(const std::wstring& path, uint32_t member);
// The ".inc" path of a path given to the reader.
std::wstring ReaderIncPath(const std::wstring& path);

// The reader's record updates and the writer report their failures in one form.
void LogError(const char* method, const std::string& what, const std::wstring& file);

// 64-bit byte position of frame's header.
inline uint64_t FramePosition(const SZRKFileHeader& h, uint32_t frame) {
  return uint64_t{h.headerSize} + uint64_t{h.frameWords} * 2 * frame;
}

}  // namespace tqa::file::zrk
