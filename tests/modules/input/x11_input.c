// Input from a person at the host's window, played by tests/e2e/input/
// x11_input.py with xdotool. Each step is held until the module says it saw
// it, so no step depends on how fast the machine is: "b" is held down until
// the module's state poll has seen it down ("x11_input: b is down"), then
// released ("x11_input: b is up"); then the wheel turns a click each way and
// the left button is held at the click position until the module has seen
// the finger down, then released; "q" ends the run. The surface is turned by
// TURN quarter turns (blit direction), so the click arrives turned. The
// wheel must reach the module as no touch at all.
#include <stdio.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

#ifndef TURN
#define TURN 0
#endif

enum { KEY_B = 24, KEY_Q = 39 };

static int keyDown, keyUp, touchDown, touchUp, buttonDown;
static ruqPointerTouchInfo firstTouch;

static int32_t onKey(void* systemData, void* userData) {
  (void)userData;
  const ruqKeyboardKeyInfo* info = (const ruqKeyboardKeyInfo*)systemData;
  if (info->key == KEY_B && info->pressed) keyDown++;
  if (info->key == KEY_B && !info->pressed) keyUp++;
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

// Says `line` once, when `now` first holds.
static void sayOnce(int now, int* said, const char* line) {
  if (!now || *said) return;
  *said = 1;
  ruqDebugTraceLine(line);
}

int main(void) {
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, 0, TURN), 0);
  RUQ_CHECK_EQ(ruqKeyboardRegister(RUQ_KEYBOARD_CB_KEY, onKey, 0), 0);
  RUQ_CHECK_EQ(ruqPointerRegister(RUQ_POINTER_CB_TOUCH, onTouch, 0), 0);
  RUQ_CHECK_EQ(ruqPointerRegister(RUQ_POINTER_CB_BUTTON, onButton, 0), 0);
  ruqSurfacePresent();
  ruqDebugTraceLine("x11_input: waiting");

  int keySeenDown = 0, bUpSaid = 0, touchSeenDown = 0, touchUpSaid = 0;
  int64_t start = ruqTimerGetMs();
  // A bound for a test that died, not a measure: every step is waited for.
  while (!(ruqKeyboardGetState(KEY_Q) & RUQ_KEY_STATE_DOWN) && ruqTimerGetMs() - start < 150000) {
    ruqKeyboardUpdate();
    ruqPointerUpdate();
    sayOnce(ruqKeyboardGetState(KEY_B) & RUQ_KEY_STATE_DOWN, &keySeenDown, "x11_input: b is down");
    sayOnce(keySeenDown && keyUp > 0, &bUpSaid, "x11_input: b is up");
    sayOnce(ruqPointerGetTouchState(0) & RUQ_KEY_STATE_DOWN, &touchSeenDown, "x11_input: touch is down");
    sayOnce(touchSeenDown && touchUp > 0, &touchUpSaid, "x11_input: touch is up");
    ruqDeviceYield(10);
  }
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
