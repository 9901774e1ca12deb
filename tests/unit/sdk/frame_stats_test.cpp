// The SDK's frame timing (sdk/lib/frame_stats.c, module code compiled here)
// over a clock the test moves: the host's timer and yield are replaced in
// this program by a counter, so that every frame time is exact.
#include <gtest/gtest.h>

#include <vector>

#include <ruq/assets.h>

namespace {
// Shared by the two replaced host functions and the tests. It moves only when a test adds work
// time or a yield is made.
int64_t clockMs = 0;
}

// Defined outside the unnamed namespace with C linkage, so that the module code compiled into this
// program links to these two.
extern "C" int64_t ruqTimerGetMs(void) { return clockMs; }
extern "C" int64_t ruqDeviceYield(int32_t ms) {
  clockMs += ms;
  return clockMs;
}

namespace {

// One frame shape, run repeat times: workMs passes first, then yieldMs is spent in a yield, so the
// frame lasts the sum of the two.
struct Frame {
  int32_t workMs, yieldMs;
  int32_t repeat;
};

struct Case {
  const char* what;
  int32_t budgetMs;
  std::vector<Frame> frames;  // after a first mark at time 0
  // The braces fill this in the order of the checks below. For the four frames of 10 to 40 ms the
  // total is 100 ms, which is 40000 frames per 1000 s, and 30 and 40 exceed the budget of 25.
  // Rates and shares are cut, not rounded: 9 of 16 ms yielded is 562, and 100 frames in 248 ms
  // give 403225.
  ruqFrameStats expected;
};

TEST(FrameStats, FiguresOverTheLastFrames) {
  const Case cases[] = {
      {"four frames: nearest-rank median and 99th percentile",
       25,
       {{10, 0, 1}, {20, 0, 1}, {30, 0, 1}, {40, 0, 1}},
       {4, 10, 20, 40, 40, 40000, 2, 25, 0}},
      {"one frame",
       16,
       {{7, 9, 1}},
       {1, 16, 16, 16, 16, 62500, 0, 16, 562}},
      {"yields take three quarters",
       16,
       {{4, 12, 100}},
       {100, 16, 16, 16, 16, 62500, 0, 16, 750}},
      {"100 frames: the 99th percentile is the 99th time",
       50,
       {{1, 0, 98}, {60, 0, 1}, {90, 0, 1}},
       {100, 1, 1, 60, 90, 403225, 2, 50, 0}},
      {"slow frames that left the ring no longer count as over budget",
       16,
       {{100, 0, 10}, {5, 0, RUQ_FRAME_HISTORY}},
       {RUQ_FRAME_HISTORY, 5, 5, 5, 5, 200000, 0, 16, 0}},
      {"half the ring slow after wrapping: the median is the last fast time",
       16,
       {{5, 0, RUQ_FRAME_HISTORY}, {20, 0, RUQ_FRAME_HISTORY / 2}},
       {RUQ_FRAME_HISTORY, 5, 5, 20, 20, 80000, RUQ_FRAME_HISTORY / 2, 16, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clockMs = 1000;
    ruqFrameReset(c.budgetMs);
    // Opens the first frame without recording one, so each later mark closes exactly one frame.
    ruqFrameMark();
    for (const Frame& frame : c.frames) {
      for (int32_t i = 0; i < frame.repeat; i++) {
        clockMs += frame.workMs;
        if (frame.yieldMs) ruqFrameYield(frame.yieldMs);
        ruqFrameMark();
      }
    }
    ruqFrameStats got;
    ASSERT_EQ(ruqFrameGetStats(&got), 0);
    EXPECT_EQ(got.frames, c.expected.frames);
    EXPECT_EQ(got.minimumMs, c.expected.minimumMs);
    EXPECT_EQ(got.medianMs, c.expected.medianMs);
    EXPECT_EQ(got.percentile99Ms, c.expected.percentile99Ms);
    EXPECT_EQ(got.maximumMs, c.expected.maximumMs);
    EXPECT_EQ(got.framesPer1000s, c.expected.framesPer1000s);
    EXPECT_EQ(got.overBudget, c.expected.overBudget);
    EXPECT_EQ(got.budgetMs, c.expected.budgetMs);
    EXPECT_EQ(got.yieldPermille, c.expected.yieldPermille);
  }
}

// A single mark has no earlier one to measure from, so the call still returns 1, yet it fills in
// the frame count and the budget. A budget of 0 at reset becomes 16.
TEST(FrameStats, NothingBeforeTwoMarks) {
  clockMs = 0;
  ruqFrameReset(0);
  ruqFrameStats got;
  EXPECT_EQ(ruqFrameGetStats(&got), 1);
  ruqFrameMark();
  EXPECT_EQ(ruqFrameGetStats(&got), 1);
  EXPECT_EQ(got.frames, 0);
  EXPECT_EQ(got.budgetMs, 16);
  EXPECT_EQ(ruqFrameGetStats(nullptr), 1);
}

}  // namespace
