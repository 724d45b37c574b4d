// The QMS format's file and stream objects: a new object's answers, closing, releasing,
// the stream offset and the class-wide switch.

#include "tqafile/qmsfile.h"

#include <gtest/gtest.h>

#include <memory>

#include "tqa/memfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::file::CQMSImagerFile;

TEST(QMSObjects, NewObjectClosesAndReleasesNothing) {
  CQMSImagerFile qms;
  EXPECT_STREQ(qms.GetName(), "QMS");
  EXPECT_EQ(qms.GetFlags(), 0x140u);
  EXPECT_TRUE(qms.GetFilename(0).empty());
  EXPECT_EQ(qms.numStreams(), 0);
  EXPECT_EQ(qms.file(), nullptr);
  EXPECT_EQ(qms.stream(0), nullptr);
  qms.Close();
  qms.Close();
  EXPECT_EQ(qms.ReleaseFile(), nullptr);
  EXPECT_EQ(qms.numStreams(), 0);
}

TEST(QMSObjects, RefusedFileGoesBackToTheCaller) {
  CQMSImagerFile qms;
  std::unique_ptr<tqa::IFile> file = tqa::CMemFile::Create();
  EXPECT_FALSE(qms.Open(std::move(file), 0));
  EXPECT_NE(file, nullptr);
}

TEST(QMSObjects, StreamOffsetRenumbersRecordsIn16Bits) {
  CQMSImagerFile qms;
  for (uint16_t s : {uint16_t{0}, uint16_t{1}}) {
    auto record = std::make_shared<tqa::reduce::CFrameInfoReduceObject>();
    record->stream = s;
    qms.reduceObjects().push_back(record);
  }
  struct Step { uint16_t offset, first, second; };
  for (const Step& step : {Step{3, 3, 4}, Step{3, 3, 4}, Step{0, 0, 1}, Step{0xFFFF, 0xFFFF, 0}}) {
    qms.setStreamOffset(step.offset);
    EXPECT_EQ(qms.streamOffset(), step.offset);
    EXPECT_EQ(qms.reduceObjects().GetAt(0)->stream, step.first) << step.offset;
    EXPECT_EQ(qms.reduceObjects().GetAt(1)->stream, step.second) << step.offset;
  }
}

TEST(QMSObjects, SwitchOffAndOn) {
  EXPECT_TRUE(CQMSImagerFile::enabled());
  CQMSImagerFile::setEnabled(false);
  EXPECT_FALSE(CQMSImagerFile::enabled());
  CQMSImagerFile::setEnabled(true);
  EXPECT_TRUE(CQMSImagerFile::enabled());
}

namespace {

// Reaches the cache of a stream whose index lies in a temporary file.
struct CacheProbe : tqa::file::CQMSImagerFileStream {
  explicit CacheProbe(uint64_t frames) : CQMSImagerFileStream(nullptr, 0) {
    numFrames_ = frames;
    indexFile = tqa::CMemFile::Create();
    indexReader = indexFile.get();
    indexOffset = 19;
  }
  using CQMSImagerFileStream::EnsureFrameIndexBlockEntryInCache;
  using CQMSImagerFileStream::GetFrameIndexBlockEntryImpl;
  using CQMSImagerFileStream::SetFrameIndexBlockEntryImpl;
  uint32_t first(int s) const { return indexCacheFirst[s]; }
  uint32_t stored() const { return indexEntriesStored; }
};

}  // namespace

TEST(QMSIndexCache, WindowsVictimsAndWriteBack) {
  CacheProbe probe(1100);
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(1100), CacheProbe::kNoSlot);
  EXPECT_EQ(probe.first(0), CacheProbe::kEmptySlot);
  tqa::reduce::SIndexBlockEntry entry;
  entry.preset = 3;
  entry.frameOffset = 77;
  ASSERT_TRUE(probe.SetFrameIndexBlockEntryImpl(511, entry));
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(1024), 1u);
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(512), 1u);  // tie between 0 and 1024: slot 1 goes
  EXPECT_EQ(probe.first(0), 0u);
  EXPECT_EQ(probe.stored(), 1100u);
  // Window 0 evicted and read back: the change survived the write-back.
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(1099), 0u);
  tqa::reduce::SIndexBlockEntry back;
  ASSERT_TRUE(probe.GetFrameIndexBlockEntryImpl(511, back));
  EXPECT_EQ(back.preset, 3);
  const uint64_t offset = back.frameOffset;
  EXPECT_EQ(offset, 77u);
  ASSERT_TRUE(probe.GetFrameIndexBlockEntryImpl(1099, back));
  EXPECT_EQ(back.preset, 0xFF);
}
