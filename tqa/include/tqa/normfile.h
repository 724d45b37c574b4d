#pragma once
// Correction table files: one per-pixel table of a non-uniformity correction behind a
// fixed header (26 bytes below version 2, 419 from version 2 on). Gain tables hold a
// float per pixel, offset tables an int16, bad-pixel tables a flag byte per pixel and,
// from version 2 on, a substitution index per pixel (the row-major index of the pixel
// whose value replaces this one; a pixel that is not replaced names itself).
//
// Bad-pixel flags: 1 marks a pixel to replace, 0 a good pixel that may replace one;
// other values are neither replaced nor used.
//
// Sizes read from a file are checked against what the stream still holds before any
// table is allocated, and a table cut short fails the read.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/export.h"

namespace tqa {

class IFile;
class IFileSystem;

class TQA_API CNormFile {
 public:
  enum FILE_TYPE : uint32_t { GainTable = 0, OffsetTable = 1, BadPixelTable = 2, NoTable = 3 };

  static constexpr uint32_t kHeaderBytesV1 = 26;
  static constexpr uint32_t kHeaderBytes = 419;
  static constexpr uint8_t kVersion = 2;

  // The header in file order; in the file it has no padding.
  struct TQA_API SFileHeader {
    uint8_t version = 0;
    uint8_t type = 0;
    uint16_t xPixels = 0;
    uint16_t yPixels = 0;
    uint16_t subframe = 0;
    // Day of the year, hour, minute, second and millisecond as "ddd:hh:mm:ss.mmmm";
    // a file need not terminate it.
    char time[18] = {};
    // From version 2 on.
    uint8_t calType = 0;
    uint8_t flags[2] = {};
    uint16_t numAvg = 0;
    float bpTol = 0;
    char texts[3][128] = {};

    // The time field up to its first NUL, at most 18 characters.
    std::string timeText() const;
  };

  struct BPINFO {
    uint8_t* flags = nullptr;
    uint32_t* substitutions = nullptr;
  };

  CNormFile();
  ~CNormFile();
  // A copy duplicates the tables; when memory runs out it holds no table.
  CNormFile(const CNormFile& other);
  CNormFile& operator=(const CNormFile& other);
  // A move leaves the source holding no table.
  CNormFile(CNormFile&& other) noexcept;
  CNormFile& operator=(CNormFile&& other) noexcept;

  // A new version-2 table: gains all 1, offsets all 0, or no pixel flagged and every pixel
  // naming itself. False, holding no table, for another type or when memory runs out.
  bool New(uint8_t type, uint16_t xPixels, uint16_t yPixels, uint16_t subframe, uint8_t calType, uint16_t numAvg,
           float bpTol);
  // From the stream's position; afterwards the object holds no table unless it succeeded.
  // A stored substitution table naming a pixel outside the image is recomputed.
  [[nodiscard]] bool Load(IFile* file);
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path);
  // Header (by the object's version) and table; false when the object holds no table or
  // a write falls short.
  bool Save(IFile* file);
  bool Save(IFileSystem* fs, const std::wstring& path);
  void Destroy();

  FILE_TYPE GetType() const { return static_cast<FILE_TYPE>(header_.type); }
  float* GetGains() const { return GetType() == GainTable ? gains_.get() : nullptr; }
  short* GetOffsets() const { return GetType() == OffsetTable ? offsets_.get() : nullptr; }
  BPINFO GetBadPixels() const;
  // Recomputes the substitutions from the flags; false unless a bad-pixel table is held.
  bool SetupBPSubs();

  unsigned int xPixels() const { return header_.xPixels; }
  unsigned int yPixels() const { return header_.yPixels; }
  uint16_t subframe() const { return header_.subframe; }
  uint16_t numAvg() const { return header_.numAvg; }
  uint8_t calType() const { return header_.calType; }
  float bpTol() const { return header_.bpTol; }
  uint8_t version() const { return header_.version; }
  const SFileHeader& header() const { return header_; }

  // A version-2 header: the fields given, the time of now, calType 3, flags 1 and 1,
  // numAvg 10, bpTol 0.5, the texts zero.
  static bool NewHeader(SFileHeader& header, uint8_t type, uint16_t xPixels, uint16_t yPixels, uint16_t subframe);
  // 26 bytes, and 393 more from version 2 on; false on a short read.
  [[nodiscard]] static bool ReadHeader(IFile* file, SFileHeader& header);
  static bool WriteHeader(IFile* file, SFileHeader& header);

  // Tables in the caller's buffers of width x height elements. A save writes a version-2
  // header and reports whether every write succeeded. A load takes a file whose width is
  // the one asked for and whose height is at least the one asked for, reading its first
  // height rows; it fails before reading any table byte when the sizes do not fit.
  static bool SaveGainTable(IFile* file, uint16_t xPixels, uint16_t yPixels, uint16_t subframe, const float* gains);
  static bool SaveOffsetTable(IFile* file, uint16_t xPixels, uint16_t yPixels, uint16_t subframe, const short* offsets);
  static bool SaveBadPixelTable(IFile* file, uint16_t xPixels, uint16_t yPixels, uint16_t subframe,
                                const uint8_t* flags, const uint32_t* substitutions);
  [[nodiscard]] static bool LoadGainTable(IFile* file, uint16_t width, uint16_t height, float* gains);
  [[nodiscard]] static bool LoadOffsetTable(IFile* file, uint16_t width, uint16_t height, short* offsets);
  [[nodiscard]] static bool LoadBadPixelTable(IFile* file, uint16_t width, uint16_t height, uint8_t* flags,
                                              uint32_t* substitutions);

  static bool SaveGainTable(IFileSystem* fs, const std::wstring& path, uint16_t xPixels, uint16_t yPixels,
                            uint16_t subframe, const float* gains);
  static bool SaveOffsetTable(IFileSystem* fs, const std::wstring& path, uint16_t xPixels, uint16_t yPixels,
                              uint16_t subframe, const short* offsets);
  static bool SaveBadPixelTable(IFileSystem* fs, const std::wstring& path, uint16_t xPixels, uint16_t yPixels,
                                uint16_t subframe, const uint8_t* flags, const uint32_t* substitutions);
  [[nodiscard]] static bool LoadGainTable(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                                          float* gains);
  [[nodiscard]] static bool LoadOffsetTable(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                                            short* offsets);
  [[nodiscard]] static bool LoadBadPixelTable(IFileSystem* fs, const std::wstring& path, uint16_t width,
                                              uint16_t height, uint8_t* flags, uint32_t* substitutions);

  // Every pixel flagged 1 takes the first good pixel (flag 0) among its eight neighbours
  // (above, left, below, right, then the diagonals above-left, above-right, below-left,
  // below-right), else on the rings at distances 2 to 20 (each ring clockwise from the
  // top row's second position, candidates strictly inside the image border only); none
  // found, it names itself. Every other pixel names itself.
  static void SetupBPSubs(uint8_t* flags, uint32_t* substitutions, uint16_t width, uint16_t height);

 private:
  struct FreeBlock {
    void operator()(void* p) const noexcept;
  };
  template <class T>
  using Block = std::unique_ptr<T[], FreeBlock>;

  SFileHeader header_;
  Block<float> gains_;
  Block<short> offsets_;
  Block<uint8_t> flags_;
  Block<uint32_t> substitutions_;
};

}  // namespace tqa
