#pragma once
// The ZRK file layout, the one description the reader, its record objects, the writer and
// the side-file updates follow: a 3476-byte main header, a 332-byte record for every page
// after the first, then the frames back to back, each a 1016-byte frame header and the
// 16-bit pixels. Everything is little-endian and packed; bytes no field names are zero in
// written files and ignored when read. The structures are the bytes of the file: they are
// read and written whole with memcpy, never field by field.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tqa::file {

#pragma pack(push, 1)

// The factory calibration of one page from its block size to A; the main header keeps
// StreamP2 in front of it, a page record behind it.
struct SZRKCalibrationWords {
  uint32_t blockSize;  // 52 when a calibration is present, 0 when none
  uint32_t TypeID;     // calibration model; 2 and 3 are read
  uint32_t Underflow;
  uint32_t Overflow;
  float TMin;
  float TMax;
  float C;
  float D;
  float F;
  float E;
  float B;
  float A;
};

struct SZRKFileHeader {
  static constexpr uint32_t kSize = 3476;
  // The fields up to numFrames and the date, read first to test the signature.
  static constexpr uint32_t kProbeSize = 35;
  static constexpr uint16_t kDefaultSignificantBits = 14;

  char signature[3];  // "ZRK", "ZRL" or "QOR"
  uint8_t zero3[2];
  char version[5];  // leading decimal digits; 6 and above: pages
  uint8_t endOfText;
  uint32_t headerSize;  // main header plus page records
  uint32_t imageHeaderSize;
  uint32_t frameWords;  // imageHeaderSize / 2 + pixelsPerFrame
  uint32_t pixelsPerFrame;
  uint32_t numFrames;
  uint32_t zero31;
  int16_t year;
  uint8_t day;
  uint8_t month;
  uint8_t minute;
  uint8_t hour;
  uint8_t hundredths;
  uint8_t second;
  uint8_t thousandths;
  char cameraName[20];
  char lensName[20];
  char filterName[20];  // also the first page's filter
  char extraName[20];
  uint8_t gap124[17];
  float value141;
  float value145;
  float value149;
  uint8_t gap153[17];
  float value170;
  uint8_t gap174[10];
  float value184;
  uint32_t cameraValues[4];
  float value204;
  float value208;
  float sensorTemp0;  // written from the first frame of preset 0
  float sensorTemp1;
  char cameraSerial[11];
  uint8_t gap231[8];
  uint32_t cameraWord;
  uint32_t value243;
  uint16_t value247;
  uint8_t gap249[116];
  float value365;
  float value369;
  uint8_t gap373[4];
  uint16_t width;
  uint16_t height;
  uint16_t significantBits;  // 0 reads as 14
  uint16_t value383;
  uint8_t gap385[12];
  uint8_t cameraByte;
  uint8_t gap398[5];
  float framePeriod;      // seconds between frames
  float integrationTime;  // seconds, of the first page
  uint16_t value411;
  uint8_t gap413[144];
  uint16_t headerWord16;
  uint8_t gap559[1104];
  char secondName[20];
  uint8_t gap1683[236];
  uint8_t value1919;
  uint32_t value1920;
  uint8_t value1924;
  uint8_t gap1925[148];
  uint32_t value2073;
  uint32_t value2077;
  uint8_t gap2081;
  uint32_t value2082;
  uint32_t value2086;
  uint8_t gap2090;
  uint32_t value2091;
  uint32_t value2095;
  uint8_t gap2099;
  uint32_t value2100;
  uint8_t gap2104[27];
  uint32_t value2131;
  uint32_t value2135;
  uint8_t value2139;
  uint8_t gap2140[5];
  uint16_t value2145;
  uint8_t gap2147[256];
  uint8_t value2403;
  uint32_t value2404;
  uint8_t cameraFlags1[2];
  uint8_t gap2410[4];
  uint8_t cameraFlags2[2];
  uint8_t value2416;
  uint8_t gap2417[20];
  uint32_t frameRecordWord;  // 2437: a word of the first frame's platform frame record
  uint8_t gap2441[494];
  uint16_t numPages;  // the low byte counts
  uint32_t pageHeaderSize;
  uint8_t gap2941[83];
  float StreamP2;
  SZRKCalibrationWords calibration;
  uint8_t gap3076[400];
};

struct SZRKPageHeader {
  static constexpr uint32_t kSize = 332;

  char filterName[20];
  char secondName[20];
  uint8_t zero40[236];
  float integrationTime;
  SZRKCalibrationWords calibration;
  float StreamP2;
};

struct SZRKImageHeader {
  static constexpr uint32_t kSize = 1016;

  uint8_t gap0[80];
  uint8_t minute;
  uint8_t hour;
  uint8_t hundredths;
  uint8_t second;
  uint8_t gap84[76];
  uint8_t thousandths;
  uint16_t microsecond;
  uint8_t gap163[65];
  float detectorTemp;  // kelvin
  float sensorTemp[4];
  uint16_t frameWord16;
  uint32_t lockinPeriod;
  uint32_t lockinPhase;
  uint8_t lockinMax;
  uint8_t lockinMin;
  uint8_t signalNumber;
  uint16_t lockinMean[4];
  uint8_t gap269[8];
  uint8_t pageNumber;  // from 1; 0 reads as 1
  uint32_t value278;   // written 1
  uint8_t gap282[2];
  uint16_t width;   // written, not read
  uint16_t height;  // written, not read
  float integrationTime;  // seconds
  uint64_t frameCounter;  // orders the frames of a file set
  uint8_t pageIndex;
  uint64_t frameWord64;
  uint8_t timeFlags;  // bit 0: IRIG time; bit 2: IRIG time without year
  uint16_t dayOfYear;
  uint8_t irigHour;
  uint8_t irigMinute;
  uint8_t irigSecond;
  uint32_t irigMicroseconds;
  uint8_t irigYear;  // year - 2000
  uint8_t gap320[696];
};

#pragma pack(pop)

static_assert(sizeof(SZRKCalibrationWords) == 48);
static_assert(sizeof(SZRKFileHeader) == SZRKFileHeader::kSize);
static_assert(sizeof(SZRKPageHeader) == SZRKPageHeader::kSize);
static_assert(sizeof(SZRKImageHeader) == SZRKImageHeader::kSize);
static_assert(offsetof(SZRKFileHeader, numFrames) == 27 && offsetof(SZRKFileHeader, year) == 35);
static_assert(offsetof(SZRKFileHeader, cameraName) == 44 && offsetof(SZRKFileHeader, cameraValues) == 188);
static_assert(offsetof(SZRKFileHeader, cameraSerial) == 220 && offsetof(SZRKFileHeader, cameraWord) == 239);
static_assert(offsetof(SZRKFileHeader, width) == 377 && offsetof(SZRKFileHeader, cameraByte) == 397);
static_assert(offsetof(SZRKFileHeader, framePeriod) == 403 && offsetof(SZRKFileHeader, headerWord16) == 557);
static_assert(offsetof(SZRKFileHeader, secondName) == 1663 && offsetof(SZRKFileHeader, value2100) == 2100);
static_assert(offsetof(SZRKFileHeader, value2145) == 2145 && offsetof(SZRKFileHeader, cameraFlags1) == 2408);
static_assert(offsetof(SZRKFileHeader, cameraFlags2) == 2414 && offsetof(SZRKFileHeader, frameRecordWord) == 2437);
static_assert(offsetof(SZRKFileHeader, numPages) == 2935 && offsetof(SZRKFileHeader, StreamP2) == 3024);
static_assert(offsetof(SZRKPageHeader, integrationTime) == 276 && offsetof(SZRKPageHeader, StreamP2) == 328);
static_assert(offsetof(SZRKImageHeader, thousandths) == 160 && offsetof(SZRKImageHeader, detectorTemp) == 228);
static_assert(offsetof(SZRKImageHeader, lockinMean) == 261 && offsetof(SZRKImageHeader, pageNumber) == 277);
static_assert(offsetof(SZRKImageHeader, integrationTime) == 288 && offsetof(SZRKImageHeader, frameWord64) == 301);
static_assert(offsetof(SZRKImageHeader, irigMicroseconds) == 315 && offsetof(SZRKImageHeader, irigYear) == 319);

// The values a writer stores in the main-header fields that no reader takes, in offset
// order (floats by their bits); the copies taken from the recording are written apart.
struct SZRKWrittenConstant {
  uint16_t offset;
  uint8_t width;  // 1, 2 or 4 bytes
  uint32_t value;
};

inline constexpr SZRKWrittenConstant kZRKWrittenConstants[] = {
    {141, 4, std::bit_cast<uint32_t>(1.0f)},    {145, 4, std::bit_cast<uint32_t>(293.15f)},
    {149, 4, std::bit_cast<uint32_t>(1.0f)},    {170, 4, std::bit_cast<uint32_t>(1.0f)},
    {184, 4, std::bit_cast<uint32_t>(293.15f)}, {204, 4, std::bit_cast<uint32_t>(2.0f)},
    {208, 4, std::bit_cast<uint32_t>(1.0f)},    {243, 4, 0x20170000},
    {247, 2, 0x3FE4},                           {365, 4, std::bit_cast<uint32_t>(1.0f)},
    {369, 4, std::bit_cast<uint32_t>(1.0f)},    {383, 2, 1},
    {411, 2, 1},                                {1919, 1, 1},
    {1920, 4, 0x01000001},                      {1924, 1, 1},
    {2073, 4, 0xFFFFFFFF},                      {2077, 4, 0x00FA321E},
    {2082, 4, 0xFFFFFFFF},                      {2086, 4, 0x0014DCFC},
    {2091, 4, 0xFFFFFFFF},                      {2095, 4, 0x001E1EFA},
    {2100, 4, 0x0014FFFF},                      {2131, 4, 0x00FF6464},
    {2135, 4, 1},                               {2139, 1, 1},
    {2145, 2, 60},                              {2403, 1, 1},
    {2404, 4, 1},                               {2416, 1, 1},
};

}  // namespace tqa::file
