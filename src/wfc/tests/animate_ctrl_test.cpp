// The animation control's frame thread: passes, refusals, stopping and playing again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "wfc/animate_ctrl.h"
#include "wfc/res_image.h"
#include "wfc/tests/wfc_test_support.h"
#include "wincompat/gdi_record.h"
#include "wincompat/winbase.h"

namespace {

constexpr int kFirstFrameId = 10, kFrames = 8;

// Gives each test a parent window and a resource file with eight frames, ids 10 to 17.
class AnimateCtrlTest : public wfctest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    std::map<uint32_t, RSW_Image> images;
    for (int i = 0; i < kFrames; ++i)
      images[kFirstFrameId + i] = wfctest::Solid(32, 32, 0x202020u * static_cast<uint32_t>(i + 1));
    WriteImages(images);
    ASSERT_TRUE(parent_.Make());
  }
  void TearDown() override {
    // Runs also after a failed ASSERT, which may have left the recording on.
    Gdi_StopRecording();
    parent_.Destroy();
    ScreenTest::TearDown();
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Make(CAnimateCtrl& animation, int delay) {
    ASSERT_EQ(animation.Create(u"", WS_CHILD | WS_VISIBLE, 20, 20, 32, 32, parent_.GetSafeHwnd(), 51), 1);
    ASSERT_EQ(animation.AddFrames(kFirstFrameId, kFirstFrameId + kFrames - 1), 1);
    ASSERT_EQ(animation.GetFrameCount(), kFrames);
    animation.SetDelay(delay);
  }
  // Polls for at most 500 x 10 ms, about 5 s, and then returns even if the animation still plays,
  // so a caller that depends on the end checks IsPlaying itself.
  static void WaitUntilStopped(const CAnimateCtrl& animation) {
    for (int i = 0; i < 500 && animation.IsPlaying(); ++i) Sleep(10);
  }

  wfctest::CommandRecorder parent_;
};

TEST_F(AnimateCtrlTest, CountsArePassesCompletedAndRangesAreChecked) {
  struct Case {
    int first, last, count;
    int frames;  // blits until the thread ends by itself
  };
  // The count is in frames and is rounded up to whole passes: 3 frames of an 8-frame range give 8
  // blits, and 4 of a 3-frame range give 6.
  const Case cases[] = {{0, 7, 16, 16}, {0, 7, 3, 8}, {2, 4, 4, 6}, {5, 5, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Play(" << c.first << ", " << c.last << ", " << c.count << ")");
    CAnimateCtrl animation;
    Make(animation, 1);
    Gdi_StartRecording(nullptr);
    ASSERT_EQ(animation.Play(c.first, c.last, c.count), 1);
    WaitUntilStopped(animation);
    ASSERT_FALSE(animation.IsPlaying());
    std::vector<HBITMAP> sources;
    int blits = 0;
    // Only blits 32 wide, the control's width, count as frames.
    for (const GdiRecord& r : Gdi_Recorded())
      if (r.op == GdiOp::BitBlt && r.dst.right - r.dst.left == 32) {
        ++blits;
        sources.push_back(r.srcBitmap);
      }
    Gdi_StopRecording();
    EXPECT_EQ(blits, c.frames);
    // Each pass shows the frames in order: the same bitmap every (last - first + 1) blits.
    const size_t pass = static_cast<size_t>(c.last - c.first + 1);
    for (size_t i = pass; i < sources.size(); ++i) EXPECT_EQ(sources[i], sources[i - pass]);
    // Within the first pass neighbours must differ, or one frame shown over and over would satisfy
    // the loop above.
    for (size_t i = 1; i < std::min(pass, sources.size()); ++i) EXPECT_NE(sources[i], sources[i - 1]);
  }

  CAnimateCtrl animation;
  Make(animation, 1);
  // Frame indexes run from 0 to 7: these have an end past the last frame, a reversed range, a
  // negative start and an end just one too far.
  const int refused[][3] = {{2, 9, 1}, {5, 3, 1}, {-1, 3, 1}, {0, 8, 1}};
  for (const auto& r : refused) EXPECT_EQ(animation.Play(r[0], r[1], r[2]), 0) << r[0] << ".." << r[1];
  EXPECT_FALSE(animation.IsPlaying());
}

TEST_F(AnimateCtrlTest, FramesAreShownFromTheirSourceOffset) {
  CAnimateCtrl animation;
  Make(animation, 1);
  animation.SetSourceOffset(3, 5);
  Gdi_StartRecording(nullptr);
  ASSERT_EQ(animation.Play(0, 1, 2), 1);
  WaitUntilStopped(animation);
  int blits = 0;
  for (const GdiRecord& r : Gdi_Recorded())
    if (r.op == GdiOp::BitBlt && r.dst.right - r.dst.left == 32) {
      ++blits;
      EXPECT_EQ(r.src.left, 3);
      EXPECT_EQ(r.src.top, 5);
      EXPECT_EQ(r.dst.left, 0);
      EXPECT_EQ(r.dst.top, 0);
    }
  Gdi_StopRecording();
  // Without the count, the checks in the loop would pass on an empty recording.
  EXPECT_EQ(blits, 2);
}

TEST_F(AnimateCtrlTest, StopEndsAnEndlessAnimationAndTheControlPlaysAgain) {
  CAnimateCtrl animation;
  Make(animation, 5);
  // A count of -1 plays until Stop.
  ASSERT_EQ(animation.Play(0, 7, -1), 1);
  EXPECT_EQ(animation.Play(0, 7, -1), 0) << "a second Play while running";
  Sleep(100);
  EXPECT_TRUE(animation.IsPlaying());
  EXPECT_EQ(animation.Stop(), 1);
  EXPECT_FALSE(animation.IsPlaying());
  // Once Stop has returned, the thread draws no more.
  Gdi_StartRecording(nullptr);
  Sleep(30);
  EXPECT_TRUE(Gdi_Recorded().empty());
  Gdi_StopRecording();

  // After a natural end the control is ready for the next Play; the destructor stops a running one.
  ASSERT_EQ(animation.Play(0, 1, 2), 1);
  WaitUntilStopped(animation);
  // Still running when the test ends: the local control is destroyed before TearDown destroys its
  // parent window.
  EXPECT_EQ(animation.Play(0, 7, -1), 1);
}

}  // namespace
