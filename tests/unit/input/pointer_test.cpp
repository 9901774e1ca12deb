/*
 * Drives the pointer device with made-up finger and mouse events and compares the callbacks and
 * polled values that come out. Most events are queued by pointerTouch or pointerMotion and reach
 * the callbacks through deliver(); polled button and touch states then change only at the next
 * ruqPointerUpdate, so the order is event, deliver, update, query. Touch 0 doubles as the primary
 * pointer and also raises button and motion callbacks. Tests that need other settings restart the
 * device with start() and a line of configuration, and screen rotation or doubling comes from the
 * static values of TestScreen.
 */
#include <SDL.h>

#include <ruq/pointer.h>

#include "input/pointer.h"
#include "input_fixture.h"

namespace {

using Pointer = InputTest;

// Rotation 1 maps (x, y) to (y, 319 - x), 2 to (319 - x, 479 - y) and 3 to (479 - y, x), so (10,
// 20) at rotation 3 gives (459, 10). The cap works on device coordinates: (400, 10) at rotation 1
// is first cut to (319, 10) and then turned to (10, 0). It bounds only the upper side, which is
// why -5 passes through.
TEST(PointerPrepare, TurnsAndCapsPositions) {
  struct Case {
    int32_t x, y, rotation, cap;
    int32_t expectX, expectY;
  } const cases[] = {
      // A 320 x 480 device surface.
      {10, 20, 0, 0, 10, 20},   {10, 20, 1, 0, 20, 309},  {10, 20, 2, 0, 309, 459},
      {10, 20, 3, 0, 459, 10},  {0, 0, 2, 0, 319, 479},   {319, 479, 2, 0, 0, 0},
      {0, 0, 1, 0, 0, 319},     {0, 0, 3, 0, 479, 0},
      // Capping comes first, and only with the setting.
      {400, 500, 0, 0, 400, 500}, {400, 500, 0, 1, 319, 479}, {400, 500, 2, 1, 0, 0},
      {400, 10, 1, 1, 10, 0},   {-5, -5, 0, 1, -5, -5},
  };
  for (const Case& c : cases) {
    PointerPosition at = pointerPrepare(c.x, c.y, c.rotation, 320, 480, c.cap);
    EXPECT_EQ(at.x, c.expectX) << "(" << c.x << ", " << c.y << ") r" << c.rotation << " cap " << c.cap;
    EXPECT_EQ(at.y, c.expectY) << "(" << c.x << ", " << c.y << ") r" << c.rotation << " cap " << c.cap;
  }
}

TEST_F(Pointer, OneFingerIsTouchZeroAndThePrimaryPointer) {
  pointerTouch(1, 1, 10, 20, 0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{touchCall(0, 1, 10, 20), buttonCall(0, 1, 10, 20)}));
  EXPECT_EQ(ruqPointerGetState(0), 0) << "nothing is seen before the update";
  ASSERT_EQ(ruqPointerUpdate(), 0);
  // Bit 0 means down and bit 1 means pressed since the last update. A release shows as 0x04 for
  // one update and then falls back to 0.
  EXPECT_EQ(ruqPointerGetState(0), 0x03);
  EXPECT_EQ(ruqPointerGetTouchState(0), 0x03);
  EXPECT_EQ(ruqPointerGetX(), 10);
  EXPECT_EQ(ruqPointerGetY(), 20);
  EXPECT_EQ(ruqPointerGetTouchX(0), 10);
  EXPECT_EQ(ruqPointerGetTouchY(0), 20);

  pointerMotion(15, 25, 1, 0);
  pointerTouch(1, 0, 16, 26, 0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{touchMotionCall(0, 15, 25), motionCall(15, 25),
                                                touchCall(0, 0, 16, 26), buttonCall(0, 0, 16, 26)}));
  ruqPointerUpdate();
  EXPECT_EQ(ruqPointerGetState(0), 0x04);
  EXPECT_EQ(ruqPointerGetX(), 16);
  ruqPointerUpdate();
  EXPECT_EQ(ruqPointerGetState(0), 0x00);
}

// With NonZeroTouchIDs the slots start at 1, so no finger is ever touch 0: button callbacks stop
// and the primary pointer stays at its initial state and position.
TEST_F(Pointer, FurtherFingersTakeTheNextSlotsAndRaiseOnlyTouchCallbacks) {
  for (int nonZero : {0, 1}) {
    start(nonZero ? "NonZeroTouchIDs = 1\n" : "");
    int32_t first = nonZero ? 1 : 0;
    pointerTouch(7, 1, 10, 20, 0);
    pointerTouch(9, 1, 30, 40, 0);
    std::vector<Delivered> expected = {touchCall(first, 1, 10, 20)};
    if (!nonZero) expected.push_back(buttonCall(0, 1, 10, 20));
    expected.push_back(touchCall(first + 1, 1, 30, 40));
    EXPECT_EQ(deliver(), expected) << "NonZeroTouchIDs " << nonZero;
    ruqPointerUpdate();
    EXPECT_EQ(ruqPointerGetTouchState(first + 1), 0x03);
    EXPECT_EQ(ruqPointerGetTouchX(first + 1), 30);
    EXPECT_EQ(ruqPointerGetState(0), nonZero ? 0x00 : 0x03);
    EXPECT_EQ(ruqPointerGetX(), nonZero ? 0 : 10) << "the primary pointer follows touch 0 only";

    // A finger keeps its slot while down; a freed slot is the next one taken.
    pointerMotion(31, 41, 9, 0);
    pointerTouch(7, 0, 10, 20, 0);
    // Finger 8 gets the slot finger 7 has just left, not the one after finger 9. Without
    // NonZeroTouchIDs that is touch 0, so the new finger becomes the primary pointer and its
    // button callback returns.
    pointerTouch(8, 1, 50, 60, 0);
    expected = {touchMotionCall(first + 1, 31, 41), touchCall(first, 0, 10, 20)};
    if (!nonZero) expected.push_back(buttonCall(0, 0, 10, 20));
    expected.push_back(touchCall(first, 1, 50, 60));
    if (!nonZero) expected.push_back(buttonCall(0, 1, 50, 60));
    EXPECT_EQ(deliver(), expected) << "NonZeroTouchIDs " << nonZero;
  }
}

// Slots end at 9, so ten fingers fit, or nine when numbering starts at 1. One more finger releases
// them all in slot order and then takes the first slot itself.
TEST_F(Pointer, MoreFingersThanSlotsReleaseEveryPointer) {
  for (int nonZero : {0, 1}) {
    start(nonZero ? "NonZeroTouchIDs = 1\n" : "");
    TestScreen::rotationValue = 2;  // the releases are at (0, 0) turned: (319, 479)
    int32_t first = nonZero ? 1 : 0;
    for (int32_t slot = first; slot < 10; slot++) pointerTouch(100 + slot, 1, 319 - slot, 479, 0);
    deliver();
    // At rotation 2 the raw point (314, 474) is seen as (5, 5), which tells the new press apart
    // from the releases at (319, 479).
    pointerTouch(200, 1, 319 - 5, 479 - 5, 0);
    std::vector<Delivered> expected;
    for (int32_t slot = first; slot < 10; slot++) {
      expected.push_back(touchCall(slot, 0, 319, 479));
      if (slot == 0) expected.push_back(buttonCall(0, 0, 319, 479));
    }
    expected.push_back(touchCall(first, 1, 5, 5));
    if (!nonZero) expected.push_back(buttonCall(0, 1, 5, 5));
    EXPECT_EQ(deliver(), expected) << "NonZeroTouchIDs " << nonZero;

    // Every slot was freed: an old finger's id is a new finger now.
    pointerTouch(105, 1, 0, 0, 0);
    // Finger 105 held slot 5 before the overflow. Finger 200 now has the first slot, so 105 gets
    // the second; a remembered id would have brought back slot 5.
    EXPECT_EQ(deliver().front(), touchCall(first + 1, 1, 319, 479));
  }
}

TEST_F(Pointer, RotationAndPixelDoublingAsTheApplicationSeesThem) {
  TestScreen::rotationValue = 2;
  pointerTouch(1, 1, 0, 0, 0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{touchCall(0, 1, 319, 479), buttonCall(0, 1, 319, 479)}));
  pointerTouch(1, 0, 0, 0, 0);

  TestScreen::rotationValue = 0;
  TestScreen::doublingValue = 1;
  // Drains the release queued above, so that finger 1 starts again as touch 0 and the next
  // comparison sees only the doubled events.
  deliver();
  pointerTouch(1, 1, 100, 50, 0);
  pointerTouch(2, 1, 101, 51, 0);
  pointerMotion(-1, 70, 1, 0);  // -1 keeps the primary x
  // Doubling halves each coordinate and drops the remainder, so (100, 50) and (101, 51) both
  // arrive as (50, 25).
  EXPECT_EQ(deliver(), (std::vector<Delivered>{touchCall(0, 1, 50, 25), buttonCall(0, 1, 50, 25),
                                                touchCall(1, 1, 50, 25), touchMotionCall(0, 50, 35),
                                                motionCall(50, 35)}));
  ruqPointerUpdate();
  EXPECT_EQ(ruqPointerGetX(), 50);
  EXPECT_EQ(ruqPointerGetY(), 35);
  EXPECT_EQ(ruqPointerGetTouchX(1), 50);
  TestScreen::doublingValue = 0;
  // Halving happens at the query, so switching doubling off shows the full value without a new
  // event or update.
  EXPECT_EQ(ruqPointerGetX(), 100) << "the stored position stays in device pixels";
  EXPECT_EQ(ruqPointerGetY(), 70);
  EXPECT_EQ(ruqPointerGetTouchY(1), 51);
}

// The steps share one device and build on each other, so their order matters. A coordinate of -1
// keeps the old value, while anything lower is clamped: (-3, -1) after (5, 9) gives (0, 9). Id -1
// moves the primary pointer alone. Ids 1 and 2 were never pressed, yet their first motion already
// claims touch 0 and touch 1.
TEST_F(Pointer, MotionRules) {
  struct Step {
    int32_t x, y, id;
    std::vector<Delivered> expected;
  } const steps[] = {
      {5, 6, -1, {motionCall(5, 6)}},
      {5, 6, -1, {}},                  // no move, no callback
      {-1, 9, -1, {motionCall(5, 9)}},
      {-3, -1, -1, {motionCall(0, 9)}},  // negative values become 0
      {7, 8, 1, {touchMotionCall(0, 7, 8), motionCall(7, 8)}},
      {7, 8, 2, {touchMotionCall(1, 7, 8)}},  // only touch 0 moves the primary pointer
      {7, 8, 2, {}},
  };
  for (const Step& step : steps) {
    pointerMotion(step.x, step.y, step.id, 0);
    EXPECT_EQ(deliver(), step.expected) << step.x << ", " << step.y << " id " << step.id;
  }
}

TEST_F(Pointer, ImmediateEventsCallBackAtOnce) {
  pointerTouch(1, 1, 3, 4, 1);
  EXPECT_EQ(delivered(), (std::vector<Delivered>{touchCall(0, 1, 3, 4), buttonCall(0, 1, 3, 4)}));
  // The callback record is read directly here, without deliver(), so it has to be emptied by hand
  // between the checks.
  delivered().clear();
  pointerMotion(5, 6, -1, 1);
  EXPECT_EQ(delivered(), (std::vector<Delivered>{motionCall(5, 6)}));
  delivered().clear();
  EXPECT_TRUE(deliver().empty()) << "nothing was queued as well";
}

TEST_F(Pointer, CappedTouchArea) {
  start("PointerCapTouchArea = 1\n");
  pointerTouch(1, 1, 1000, 1000, 0);
  EXPECT_EQ(deliver(), (std::vector<Delivered>{touchCall(0, 1, 319, 479), buttonCall(0, 1, 319, 479)}));
}

// A bad button or touch index is answered with state 5 or position 0 and sets no error. A stopped
// device differs: states read 0 without an error, while positions read 0 and set ERR_UNAVAIL.
TEST_F(Pointer, QueriesOutOfRangeAndOff) {
  EXPECT_EQ(ruqPointerGetState(7), 5);
  EXPECT_EQ(ruqPointerGetState(-1), 5);
  EXPECT_EQ(ruqPointerGetTouchState(10), 5);
  EXPECT_EQ(ruqPointerGetTouchX(10), 0);
  EXPECT_EQ(ruqPointerGetTouchY(-1), 0);
  EXPECT_EQ(ruqPointerGetError(), ERR_NONE);

  pointerTouch(1, 1, 3, 4, 0);
  ruqPointerUpdate();
  devicesStop(SW_POINTER);
  EXPECT_EQ(ruqPointerGetState(0), 0);
  EXPECT_EQ(ruqPointerGetTouchState(3), 0);
  EXPECT_EQ(ruqPointerGetError(), ERR_NONE);
  for (auto query : {ruqPointerGetX, ruqPointerGetY}) {
    EXPECT_EQ(query(), 0);
    EXPECT_EQ(ruqPointerGetError(), ERR_UNAVAIL);
  }
  EXPECT_EQ(ruqPointerGetTouchX(1), 0);
  EXPECT_EQ(ruqPointerGetError(), ERR_UNAVAIL);
  EXPECT_EQ(ruqPointerUpdate(), 1);
  EXPECT_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_AVAILABLE), 0);
  // The stop took the callbacks with it.
  devicesStart(SW_POINTER);
  // Callbacks have to be registered again after a restart; the touch itself is accepted but nobody
  // is told.
  pointerTouch(1, 1, 3, 4, 0);
  EXPECT_TRUE(deliver().empty());
}

TEST_F(Pointer, PropertiesAndTheCursor) {
  EXPECT_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_AVAILABLE), 1);
  EXPECT_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN), 1) << "the start hides the cursor";
  EXPECT_EQ(ruqPointerSetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN, 0), 0);
  EXPECT_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN), 0);
  // SDL_QUERY reads the cursor state without changing it, which proves that the property reached
  // SDL and not just a stored flag.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Any nonzero value hides the cursor and reads back as 1.
  EXPECT_EQ(ruqPointerSetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN, 5), 0);
  EXPECT_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN), 1);
  EXPECT_EQ(ruqPointerGetInt(2), 0);
  EXPECT_EQ(ruqPointerGetInt(3), 0);
  EXPECT_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_MULTI_TOUCH), 1);
  EXPECT_EQ(ruqPointerGetError(), ERR_NONE);
  for (int32_t property : {5, -1}) {
    EXPECT_EQ(ruqPointerGetInt(property), -1);
    EXPECT_EQ(ruqPointerGetError(), ERR_PARAM);
  }
  // Being readable does not make a property writable: 2 was read without an error above but is
  // refused here.
  for (int32_t property : {0, 2, 4}) {
    EXPECT_EQ(ruqPointerSetInt(property, 1), 1);
    EXPECT_EQ(ruqPointerGetError(), ERR_PARAM);
  }
}

}  // namespace
