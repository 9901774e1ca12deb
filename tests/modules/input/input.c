// The input devices as a module sees them without a person at the keys: the
// slots bind and answer, the keys configuration maps, the names of keys, and
// an accelerometer that is absent. Built twice: plainly, and with
// INPUT_REMAPPED for the run whose app.yve maps AbsGameA and AbsBSK to Space.
#include <ruq/ruq.h>

#include "ruqtest.h"

// Counts the key events delivered to countKey; with nobody at the keys it must stay 0.
static int keyCalls;
static int32_t countKey(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  keyCalls++;
  return 0;
}

static void keyboard(void) {
  char name[16];
  RUQ_CHECK_EQ(ruqKeyboardGetDisplayName(name, 52, sizeof name), 0);
  RUQ_CHECK_STR(name, "F4");
  // The size includes the closing zero, so with 3 the name is cut to two characters, "BT".
  RUQ_CHECK_EQ(ruqKeyboardGetDisplayName(name, 90, 3), 0);
  RUQ_CHECK_STR(name, "BT");
  // The name is that of the key the abstract one is mapped to, so it changes with the
  // configuration: "Q" plainly, "Spc" when remapped.
  RUQ_CHECK_EQ(ruqKeyboardGetDisplayName(name, RUQ_KEY_ABS_GAME_A, sizeof name), 0);
#ifdef INPUT_REMAPPED
  RUQ_CHECK_STR(name, "Spc");
  RUQ_CHECK_EQ(ruqDeviceGetInt(11), 0);
#else
  RUQ_CHECK_STR(name, "Q");
  RUQ_CHECK_EQ(ruqDeviceGetInt(11), 1);
#endif
  RUQ_CHECK_EQ(ruqKeyboardGetDisplayName(name, RUQ_KEY_ABS_BSK, sizeof name), 0);
#ifdef INPUT_REMAPPED
  RUQ_CHECK_STR(name, "Spc");
#else
  RUQ_CHECK_STR(name, "LSK");
#endif

  RUQ_CHECK_EQ(ruqKeyboardRegister(RUQ_KEYBOARD_CB_KEY, countKey, 0), 0);
  // The same function can't be bound twice to one slot: the second try fails with ERR_ALREADY and,
  // as the single unregister below shows, the first binding stays.
  RUQ_CHECK_EQ(ruqKeyboardRegister(RUQ_KEYBOARD_CB_KEY, countKey, 0), 1);
  RUQ_CHECK_EQ(ruqKeyboardGetError(), ERR_ALREADY);
  RUQ_CHECK_EQ(ruqKeyboardRegister(2, countKey, 0), 1);
  RUQ_CHECK_EQ(ruqKeyboardGetError(), ERR_PARAM);

  // Updates pump the (empty) event queue; nothing is held.
  for (int i = 0; i < 3; i++) RUQ_CHECK_EQ(ruqKeyboardUpdate(), 0);
  ruqDeviceYield(0);
  RUQ_CHECK_EQ(keyCalls, 0);
  RUQ_CHECK_EQ(ruqKeyboardAnyKey(), 0);
  RUQ_CHECK_EQ(ruqKeyboardGetState(RUQ_KEY_ABS_GAME_A), 0);
  // 211 is no valid key. The answer is 0, the same as for a key that is not held, so only the
  // error code tells them apart.
  RUQ_CHECK_EQ(ruqKeyboardGetState(211), 0);
  RUQ_CHECK_EQ(ruqKeyboardGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqKeyboardGetChar(), RUQ_KEY_NO_CHAR);

  RUQ_CHECK_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_ALPHA_KEYS), 1);
  RUQ_CHECK_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_KEYPAD), 0);
  RUQ_CHECK_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT), 0);
  RUQ_CHECK_EQ(ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, 1), 0);
  RUQ_CHECK_EQ(ruqKeyboardGetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT), 1);
  // Unlike the character input setting, which reads back as changed, this one is refused.
  RUQ_CHECK_EQ(ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_ROTATION, 1), 1);
  RUQ_CHECK_EQ(ruqKeyboardGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqKeyboardUnregister(RUQ_KEYBOARD_CB_KEY, countKey), 0);
}

// Does nothing; it only gives the pointer slots a function to bind.
static int32_t ignore(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  return 0;
}

static void pointer(void) {
  RUQ_CHECK_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_AVAILABLE), 1);
  RUQ_CHECK_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_MULTI_TOUCH), 1);
  RUQ_CHECK_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN), 1);
  RUQ_CHECK_EQ(ruqPointerSetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN, 0), 0);
  RUQ_CHECK_EQ(ruqPointerGetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN), 0);
  RUQ_CHECK_EQ(ruqPointerGetInt(9), -1);
  RUQ_CHECK_EQ(ruqPointerGetError(), ERR_PARAM);

  // Valid slots run from 0 to RUQ_POINTER_CALLBACK_COUNT - 1, so the count itself is the first
  // number refused below.
  for (int32_t number = 0; number < RUQ_POINTER_CALLBACK_COUNT; number++) {
    RUQ_CHECK_EQ(ruqPointerRegister(number, ignore, 0), 0);
  }
  RUQ_CHECK_EQ(ruqPointerRegister(RUQ_POINTER_CALLBACK_COUNT, ignore, 0), 1);
  RUQ_CHECK_EQ(ruqPointerGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqPointerUpdate(), 0);
  RUQ_CHECK_EQ(ruqPointerGetState(0), 0);
  // Asking for a pointer or touch that is not there is no error, unlike an invalid key: the code
  // is still ERR_NONE after these calls.
  RUQ_CHECK_EQ(ruqPointerGetState(7), RUQ_POINTER_STATE_NONE);
  RUQ_CHECK_EQ(ruqPointerGetTouchState(10), RUQ_POINTER_STATE_NONE);
  RUQ_CHECK_EQ(ruqPointerGetTouchX(10), 0);
  RUQ_CHECK_EQ(ruqPointerGetX(), 0);
  RUQ_CHECK_EQ(ruqPointerGetError(), ERR_NONE);
  RUQ_CHECK_EQ(ruqPointerUnregister(RUQ_POINTER_CB_TOUCH, ignore), 0);
  // The loop bound ignore to this slot once, so a second removal finds nothing.
  RUQ_CHECK_EQ(ruqPointerUnregister(RUQ_POINTER_CB_TOUCH, ignore), 1);
  RUQ_CHECK_EQ(ruqPointerGetError(), ERR_NOT_FOUND);
}

// No joystick on the machine: the device stays off.
static void accelerometer(void) {
  // Asking whether the device is there raises no error; starting or reading it does.
  RUQ_CHECK_EQ(ruqAccelerometerGetInt(RUQ_ACCELEROMETER_PROP_AVAILABLE), 0);
  RUQ_CHECK_EQ(ruqAccelerometerGetError(), ERR_NONE);
  RUQ_CHECK(ruqAccelerometerStart() != 0);
  RUQ_CHECK_EQ(ruqAccelerometerGetError(), ERR_UNAVAIL);
  // 0 could also be a real reading, so the error code is what shows that there is no device.
  RUQ_CHECK_EQ(ruqAccelerometerGetZ(), 0);
  RUQ_CHECK_EQ(ruqAccelerometerGetError(), ERR_UNAVAIL);
}

int main(void) {
  keyboard();
  pointer();
  accelerometer();
  return ruqTestExit();
}
