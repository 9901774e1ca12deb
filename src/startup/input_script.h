// Scripted input for unattended runs: a text of timed events that the event
// pump delivers as if the platform had sent them. Pure parsing here; the
// delivery is in runner.cpp.
//
// One event a line, blank lines and text after '#' ignored:
//   FRAME key down NAME          key names as the key settings take them
//   FRAME key up NAME            (Left, Space, A, F1, Back, ...)
//   FRAME touch down X Y [FINGER]   surface coordinates, finger 0 to 9
//   FRAME touch move X Y [FINGER]
//   FRAME touch up X Y [FINGER]
//   FRAME accel X Y Z            raw axis values, -32768 to 32767
//   FRAME pause | resume | quit
// FRAME is the number of frames presented before the event arrives; it never
// goes down from one line to the next.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum InputKind : uint8_t {
  INPUT_KEY_DOWN,
  INPUT_KEY_UP,
  INPUT_TOUCH_DOWN,
  INPUT_TOUCH_MOVE,
  INPUT_TOUCH_UP,
  INPUT_ACCEL,
  INPUT_PAUSE,
  INPUT_RESUME,
  INPUT_QUIT,
};

struct InputEvent {
  int64_t frame;
  InputKind kind;
  int32_t values[3];  // key code; x, y, finger; or the three axes
  int32_t line;
};

struct InputScript {
  InputEvent* events;  // malloc'd; inputScriptFree gives it back
  size_t count;
};

// 0 with the events in `out`; 1 with "line N: reason" in `error`.
int inputScriptParse(const char* text, size_t length, InputScript* out, char* error, size_t errorSize);
void inputScriptFree(InputScript* script);
