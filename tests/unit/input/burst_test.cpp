// Ten thousand key and touch events between two updates, as one pump of a
// flooded queue hands them over: every one is delivered once and in order,
// the character queue keeps its newest sixteen, and an eleventh finger
// releases the other ten.
#include "input/keyboard.h"
#include "input/pointer.h"
#include "input_fixture.h"

namespace {

using Burst = InputTest;

TEST_F(Burst, EveryEventOnceInOrder) {
  ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, 1);
  // Letters no abstract key stands for, one per finger.
  const int32_t keys[10] = {24, 25, 29, 30, 31, 32, 33, 34, 35, 36};
  std::vector<Delivered> expected;
  int events = 0;
  uint16_t character = 0;
  for (int32_t round = 0; round < 250; round++) {
    for (int32_t pressed : {1, 0}) {
      for (int32_t finger = 0; finger < 10; finger++) {
        pointerTouch(finger + 1, pressed, round, finger, 0);
        keyEvent(keys[finger], pressed);
        events += 2;
        expected.push_back(touchCall(finger, pressed, round, finger));
        if (finger == 0) expected.push_back(buttonCall(0, pressed, round, 0));
        expected.push_back(keyCall(keys[finger], pressed));
        if (pressed) {
          charEvent(++character);
          expected.push_back(charCall(character));
        }
      }
    }
  }
  ASSERT_EQ(events, 10000);

  // Ten fingers down, then an eleventh: the ten are released at (0, 0) and
  // the new finger takes the first slot.
  for (int32_t finger = 0; finger < 10; finger++) {
    pointerTouch(100 + finger, 1, 50, finger, 0);
    expected.push_back(touchCall(finger, 1, 50, finger));
    if (finger == 0) expected.push_back(buttonCall(0, 1, 50, 0));
  }
  pointerTouch(200, 1, 60, 70, 0);
  for (int32_t finger = 0; finger < 10; finger++) {
    expected.push_back(touchCall(finger, 0, 0, 0));
    if (finger == 0) expected.push_back(buttonCall(0, 0, 0, 0));
  }
  expected.push_back(touchCall(0, 1, 60, 70));
  expected.push_back(buttonCall(0, 1, 60, 70));

  std::vector<Delivered> got = deliver();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], expected[i]) << "callback " << i;

  ruqKeyboardUpdate();
  ruqPointerUpdate();
  for (int32_t key : keys) EXPECT_EQ(ruqKeyboardGetState(key), 0x06) << key;
  for (int32_t c = character - 15; c <= character; c++) EXPECT_EQ(ruqKeyboardGetChar(), c);
  EXPECT_EQ(ruqKeyboardGetChar(), RUQ_KEY_NO_CHAR);
  EXPECT_EQ(ruqPointerGetTouchState(0), 0x07) << "down, with a release and a press since the update";
  for (int32_t touch = 1; touch < 10; touch++) EXPECT_EQ(ruqPointerGetTouchState(touch), 0x06) << touch;
  EXPECT_EQ(ruqPointerGetX(), 60);
  EXPECT_EQ(ruqPointerGetY(), 70);
}

}  // namespace
