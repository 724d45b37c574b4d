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
