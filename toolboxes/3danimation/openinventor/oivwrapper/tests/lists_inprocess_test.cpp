// Lists and byte streams whose contents the host cannot see through the
// exports, checked in process through the library's C++ interface.
#include <gtest/gtest.h>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/misc/SoByteStream.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstring>

#include "scenebridge_api.h"

namespace {

class ListsInProcess : public testing::Test {
 protected:
  static void SetUpTestSuite() { SoDB::init(); }

  void SetUp() override {
    static const char scene[] = "#Inventor V2.1 ascii\nSeparator { Cube {} }\n";
    SoInput in;
    in.setBuffer(scene, std::strlen(scene));
    root_ = SoDB::readAll(&in);
    ASSERT_NE(root_, nullptr);
    root_->ref();
  }
  void TearDown() override { root_->unref(); }

  SoSeparator* root_ = nullptr;
};

TEST_F(ListsInProcess, TruncatingPickedPointsToZeroEmptiesAndReleasesThem) {
  SoRayPickAction pick{SbViewportRegion()};
  pick.setRay(SbVec3f(0, 0, 10), SbVec3f(0, 0, -1));
  pick.apply(root_);
  const SoPickedPoint* hit = pick.getPickedPoint();
  ASSERT_NE(hit, nullptr);

  auto* list = static_cast<SoPickedPointList*>(SoPickedPointList_create());
  SoPickedPointList_append(list, hit->copy());
  SoPickedPointList_insert(list, hit->copy(), 0);
  ASSERT_EQ(list->getLength(), 2);
  SoPickedPointList_truncate(list, 0);  // the copies are the list's to delete
  EXPECT_EQ(list->getLength(), 0);
  SoPickedPointList_delete(list);
}

// The library's byte stream may hold nothing at all; the exports hand out
// what it holds and register what it reads back.
TEST_F(ListsInProcess, ByteStreamsHandOutWhatTheLibraryHolds) {
  auto* stream = static_cast<SoByteStream*>(SoByteStream_create());
  SoByteStream_convert_node(stream, root_, 0);
  EXPECT_EQ(SoByteStream_getNumBytes(stream), stream->getNumBytes());
  EXPECT_EQ(SoByteStream_getData(stream), stream->getData());
  // Whatever the library reads back is a new list of the host's.
  auto* paths = static_cast<SoPathList*>(SoByteStream_unconvert(stream));
  SoPathList_delete(paths);
  SoByteStream_delete(stream);
}

}  // namespace
