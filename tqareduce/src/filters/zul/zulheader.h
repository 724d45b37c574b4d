#pragma once
// The header row of ZUL frames: the JT series fills the first 48 words of row 0, the MV
// series the first 64, of which bytes 96 to 125 add a lens block, the FPA gain and the
// skimming fields. The decoders read fixed offsets of a header region that the caller
// has already copied into a zero-padded block of kZULHeaderBytes, so no decoder can read
// past what a frame holds.

#include <array>
#include <cstdint>

#include "tqa/datetime.h"

namespace tqa::reduce {

// The bytes every decoder reads from (0 to 125); what a frame lacks reads as zero.
inline constexpr uint32_t kZULHeaderBytes = 126;
using ZULHeaderBytes = std::array<uint8_t, kZULHeaderBytes>;

struct SZULHeader {
  uint8_t headerId = 0;
  uint32_t clockHz = 0;
  uint8_t yearCode = 0;
  uint16_t dayOfYear = 0;
  uint8_t hour = 0, minute = 0, second = 0;
  uint16_t millisecond = 0, microsecond = 0;
  bool irigLocked = false;
  uint8_t preset = 0;
  bool trigger = false, recordStart = false, videoNucOn = false, gigeNucOn = false, cameraLinkNucOn = false,
       flagInFov = false;
  float chassisTemp = 0, airGapTemp = 0, internalTemp = 0, fpaTempK = 0;
  uint32_t frameCounter = 0;
  double integrationTimeMs = 0;
  uint16_t filterId = 0;
  std::array<uint16_t, 5> fpaControlWord{};
  uint16_t saturationThreshold = 0;
  uint32_t saturatedPixels = 0;
  bool saturationFlag = false;
  double frameRate = 0;
  float digitalGain = 0, digitalOffset = 0;
  uint8_t detectorType = 0, roicType = 0, cameraType = 0, cameraSubType = 0;
  float analogOffset = 0, mainBoardTemp = 0, powerBoardTemp = 0, digitizerBoardTemp = 0, auxTemp = 0;
  std::array<float, 3> analogIn{};
  uint32_t lockinPhase = 0, lockinPeriod = 0;
  uint16_t lockinValue = 0;
  uint8_t digitalIn = 0, digitalOut = 0;
  uint16_t adResolution = 0, cameraSN = 0, lensId = 0;
  uint8_t fpaGain = 0;
  bool skimmingEnabled = false;
  float skimmingVoltage = 0;
};

struct SZULLens {
  uint8_t kind = 0;
  float focalLengthMm = 0;
  int32_t fovEncoderPos = 0, focusEncoderPos = 0;
  float analogTemp = 0, boardTemp = 0, extTemp1 = 0, extTemp2 = 0, extTemp3 = 0;
  bool expander = false;
};

struct SZULLensV2 {
  uint8_t lensType = 0;
  uint16_t focusEncoderPos = 0;
  float lensTemp = 0;
};

// The time fields alone (bytes 2 to 9), decoded as the whole header decodes them.
struct SZULTime {
  uint16_t dayOfYear = 0;
  uint8_t hour = 0, minute = 0, second = 0;
  uint16_t millisecond = 0, microsecond = 0;
  bool irigLocked = false;
  uint8_t yearCode = 0;
};

// Result codes of the lens decoders.
inline constexpr int kZULLensOk = 0;
inline constexpr int kZULLensUnknown = 2;

SZULHeader DecodeZULHeader(const ZULHeaderBytes& bytes);
SZULTime DecodeZULTime(const ZULHeaderBytes& bytes);
// Versions 0 and 1 of the lens block; kZULLensUnknown leaves lens undefined.
int DecodeZULLens(const ZULHeaderBytes& bytes, SZULLens& lens);
// The version-2 block, which the rule above never accepts.
int DecodeZULLensV2(const ZULHeaderBytes& bytes, SZULLensV2& lens);
// The frame time: day of the year (of 2000 + yearCode when withYear and the code is not
// 0, else without a year), time-zone kind Unknown, no bias.
CDateTime ZULFrameTime(const SZULTime& time, bool withYear);

}  // namespace tqa::reduce
