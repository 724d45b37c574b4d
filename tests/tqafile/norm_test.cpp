// The format "Norm": correction tables of each kind, saved by CNormFile, open as one
// frame of their element type; recognised by their three extensions in any case.

#include "tqafile/normimagerfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "memfilesystem.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::CNormFile;
using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CNormImagerFile;

namespace {

// A table holds 640 x 512 = 327,680 elements, more than 16 bits can count, so the element counts
// below are formed in size_t.
constexpr uint16_t kW = 640, kH = 512;

struct STables {
  std::vector<float> gains;
  std::vector<int16_t> offsets;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> substitutions;
};

// The repeat lengths 977, 65521 and 101 do not line up with rows of 640, so a table read back with
// its rows shifted differs from the original. Offsets start at -32000 and wrap past 32767: a
// remainder of 65520 gives 33520, which is stored as -32016. Each 101st element, the first
// included, is flagged as bad.
STables Tables() {
  STables t;
  const size_t n = size_t{kW} * kH;
  t.gains.resize(n);
  t.offsets.resize(n);
  t.flags.resize(n);
  t.substitutions.resize(n);
  for (size_t i = 0; i < n; ++i) {
    t.gains[i] = 0.5f + static_cast<float>(i % 977) / 1024.0f;
    t.offsets[i] = static_cast<int16_t>(static_cast<int>(i % 65521) - 32000);
    t.flags[i] = i % 101 == 0 ? 1 : 0;
  }
  // The substitutions are worked out from the flags, so the loop above must have filled the flags
  // first.
  CNormFile::SetupBPSubs(t.flags.data(), t.substitutions.data(), kW, kH);
  return t;
}

}  // namespace

TEST(Norm, EachKindOpensAsAFrameOfItsKind) {
  const STables t = Tables();
  tqatest::MemFileSystem fs;
  ASSERT_TRUE(CNormFile::SaveGainTable(&fs, L"/t.kqg", kW, kH, 0, t.gains.data()));
  ASSERT_TRUE(CNormFile::SaveOffsetTable(&fs, L"/t.kqo", kW, kH, 0, t.offsets.data()));
  ASSERT_TRUE(CNormFile::SaveBadPixelTable(&fs, L"/t.kbp", kW, kH, 0, t.flags.data(), t.substitutions.data()));
  struct Case {
    const wchar_t* path;
    EDataType type;
    int32_t adBits;
    // Points into the tables of t, so t has to outlive the cases.
    const void* elements;
  };
  const Case cases[] = {
      {L"/t.kqg", EDataType::Flt32, 32, t.gains.data()},
      {L"/t.kqo", EDataType::Int16, 15, t.offsets.data()},
      {L"/t.kbp", EDataType::UInt8, 8, t.flags.data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_TRUE(CNormImagerFile::CanOpen(&fs, c.path, 0));
    auto file = tqa::file::imagerFileFactory()->Open(&fs, c.path, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_STREQ(file->GetName(), "Norm");
    auto* norm = dynamic_cast<CNormImagerFile*>(file.get());
    ASSERT_NE(norm, nullptr);
    EXPECT_EQ(norm->GetFilename(0), c.path);
    EXPECT_EQ(norm->dataType(), c.type);
    EXPECT_EQ(norm->width(), kW);
    EXPECT_EQ(norm->height(), kH);
    EXPECT_EQ(norm->numFrames(), 1u);
    EXPECT_EQ(norm->baseUnit(), tqa::EUnit::Counts);
    EXPECT_EQ(norm->baseTempType(), tqa::ETempType::Celsius);

    tqa::reduce::CReduceObjectArray records;
    ASSERT_TRUE(norm->GetReduceObjects(records));
    const auto info = records.GetSourceInfo(false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->adBits, c.adBits);
    EXPECT_EQ(info->dataType, c.type);
    EXPECT_EQ(info->camera, "Unknown Camera");
    // The pixel type is the 16-bit grey one for all three kinds; the element type of the table
    // shows in dataType alone.
    EXPECT_EQ(info->pixelType, tqa::kPixelTypeGrayscaleUInt16);
    EXPECT_EQ(info->packetWidth, kW);

    const size_t bytes = size_t{kW} * kH * static_cast<size_t>(tqa::DataTypeWidth(c.type));
    // The 0xAA fill makes bytes that GetFrame leaves unwritten show up in the comparison with the
    // table.
    std::vector<uint8_t> frame(bytes, 0xAA);
    // Starts at a value other than the expected 0, so the check below proves that GetFrame wrote
    // it.
    uint8_t preset = 4;
    ASSERT_TRUE(norm->GetFrame(TypedImageView(frame.data(), c.type, kW, kH), 0, preset, records));
    EXPECT_EQ(preset, 0);
    EXPECT_EQ(std::memcmp(frame.data(), c.elements, bytes), 0);
    EXPECT_NE(records.GetFrameInfo(0, false), nullptr);
    std::vector<uint8_t> raw(bytes, 0xAA);
    ASSERT_TRUE(norm->GetFrame(raw.data(), 0));
    EXPECT_EQ(raw, frame);
    EXPECT_FALSE(norm->GetFrame(raw.data(), 1));
    // Index 1 fails and still says preset 0; a view of another kind fails.
    preset = 4;
    EXPECT_FALSE(norm->GetFrame(TypedImageView(frame.data(), c.type, kW, kH), 1, preset, records));
    EXPECT_EQ(preset, 0);
    const EDataType other = c.type == EDataType::Flt32 ? EDataType::UInt8 : EDataType::Flt32;
    // Four bytes per element is room for the largest kind, so both refusals below come from the
    // view's type or width and not from a buffer that is too small.
    std::vector<uint8_t> big(size_t{kW} * kH * 4);
    EXPECT_FALSE(norm->GetFrame(TypedImageView(big.data(), other, kW, kH), 0, preset, records));
    EXPECT_FALSE(norm->GetFrame(TypedImageView(big.data(), c.type, kW - 1, kH), 0, preset, records));

    // A copy owns its table.
    CNormImagerFile copy(*norm);
    // The original is closed before the copy is read; a copy that shared the original's table
    // would fail here.
    norm->Close();
    EXPECT_FALSE(norm->GetFrame(raw.data(), 0));
    // Clears the pixels left by the earlier read, which would otherwise satisfy the comparison
    // even if the copy wrote nothing.
    std::fill(raw.begin(), raw.end(), 0);
    ASSERT_TRUE(copy.GetFrame(raw.data(), 0));
    EXPECT_EQ(std::memcmp(raw.data(), c.elements, bytes), 0);
    CNormImagerFile assigned;
    assigned = copy;
    copy.Close();
    ASSERT_TRUE(assigned.GetFrame(raw.data(), 0));
    EXPECT_EQ(std::memcmp(raw.data(), c.elements, bytes), 0);
  }
}

// One set of valid bytes is stored under several names, so the name and the content are tested
// apart: good bytes under .bin are refused, and so are bad bytes under a known extension.
TEST(Norm, RecognisedByExtensionAndContent) {
  const STables t = Tables();
  tqatest::MemFileSystem fs;
  ASSERT_TRUE(CNormFile::SaveGainTable(&fs, L"/GAIN.KQG", kW, kH, 0, t.gains.data()));
  fs.Put(L"/gain.bin", *fs.Get(L"/GAIN.KQG"));
  fs.Put(L"/gain.Kbp", *fs.Get(L"/GAIN.KQG"));  // a gain table under the bad-pixel name still loads
  tqatest::Bytes cut = *fs.Get(L"/GAIN.KQG");
  // One byte short is enough to be refused, so the probe has to compare the file's length with
  // what its table needs.
  cut.resize(cut.size() - 1);
  fs.Put(L"/cut.kqg", cut);
  fs.Put(L"/text.kqo", std::string("not a table"));
  EXPECT_TRUE(CNormImagerFile::CanOpen(&fs, L"/GAIN.KQG", 0));
  EXPECT_TRUE(CNormImagerFile::CanOpen(&fs, L"/gain.Kbp", 0));
  EXPECT_FALSE(CNormImagerFile::CanOpen(&fs, L"/gain.bin", 0));
  EXPECT_FALSE(CNormImagerFile::CanOpen(&fs, L"/cut.kqg", 0));
  EXPECT_FALSE(CNormImagerFile::CanOpen(&fs, L"/text.kqo", 0));
  EXPECT_FALSE(CNormImagerFile::CanOpen(&fs, L"/missing.kqo", 0));
  EXPECT_EQ(tqa::file::imagerFileFactory()->Open(&fs, L"/gain.bin", 0), nullptr);
  auto file = tqa::file::imagerFileFactory()->Open(&fs, L"/GAIN.KQG", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetName(), "Norm");
  CNormImagerFile norm;
  EXPECT_FALSE(norm.Open(&fs, L"/cut.kqg", 0));
  // A refused file leaves the object as if nothing had been opened: the placeholder name and no
  // gain table.
  EXPECT_EQ(norm.GetFilename(0), L"No File");
  EXPECT_EQ(norm.table().GetGains(), nullptr);
}
