// Input from a person at the host's window, played by tests/e2e/input/
// x11_input.py with xdotool: the key "b", then a click at window position
// (CLICK_X, CLICK_Y). The surface is turned by TURN quarter turns (blit
// direction), so the click arrives turned. The module reports what it saw
// and ends when the click's release arrived (or after 60 s).
#include <stdio.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

#ifndef TURN
#define TURN 0
#endif

static int keyDown, keyUp, touchDown, touchUp, buttonDown;
static ruqPointerTouchInfo firstTouch;

static int32_t onKey(void* systemData, void* userData) {
  (void)userData;
  const ruqKeyboardKeyInfo* info = (const ruqKeyboardKeyInfo*)systemData;
  if (info->key == 24 && info->pressed) keyDown++;
  if (info->key == 24 && !info->pressed) keyUp++;
  return 0;
}

static int32_t onTouch(void* systemData, void* userData) {
  (void)userData;
  const ruqPointerTouchInfo* info = (const ruqPointerTouchInfo*)systemData;
  if (info->pressed && touchDown++ == 0) firstTouch = *info;
  if (!info->pressed) touchUp++;
  return 0;
}

static int32_t onButton(void* systemData, void* userData) {
  (void)userData;
  const ruqPointerButtonInfo* info = (const ruqPointerButtonInfo*)systemData;
  if (info->pressed) buttonDown++;
  return 0;
}

int main(void) {
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, 0, TURN), 0);
  RUQ_CHECK_EQ(ruqKeyboardRegister(RUQ_KEYBOARD_CB_KEY, onKey, 0), 0);
  RUQ_CHECK_EQ(ruqPointerRegister(RUQ_POINTER_CB_TOUCH, onTouch, 0), 0);
  RUQ_CHECK_EQ(ruqPointerRegister(RUQ_POINTER_CB_BUTTON, onButton, 0), 0);
  ruqSurfacePresent();
  ruqDebugTraceLine("x11_input: waiting");

  int keySeenDown = 0;
  int64_t start = ruqTimerGetMs();
  while (touchUp == 0 && ruqTimerGetMs() - start < 60000) {
    ruqKeyboardUpdate();
    ruqPointerUpdate();
    if (ruqKeyboardGetState(24) & RUQ_KEY_STATE_WENT_DOWN) keySeenDown = 1;
    ruqDeviceYield(10);
  }
  ruqPointerUpdate();
  printf("x11_input: key callbacks %d down %d up, state seen %d\n", keyDown, keyUp, keySeenDown);
  printf("x11_input: touch %d at %d %d, %d down %d up, %d button presses\n", (int)firstTouch.touch,
          (int)firstTouch.x, (int)firstTouch.y, touchDown, touchUp, buttonDown);
  printf("x11_input: primary at %d %d\n", (int)ruqPointerGetX(), (int)ruqPointerGetY());
  RUQ_CHECK_EQ(keyDown, 1);
  RUQ_CHECK_EQ(keyUp, 1);
  RUQ_CHECK_EQ(keySeenDown, 1);
  RUQ_CHECK_EQ(touchDown, 1);
  RUQ_CHECK_EQ(touchUp, 1);
  RUQ_CHECK_EQ(buttonDown, 1);
  return ruqTestExit();
}
