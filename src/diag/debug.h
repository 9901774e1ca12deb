// The Debug device's state: the error-message state and the text metrics of
// the built-in font.
#pragma once

#include <stdint.h>

#include "diag/message.h"

constexpr int DEBUG_MESSAGE_SIZE = 512;

enum MessageMode : int32_t {
  MESSAGE_MODE_ASK = 0,
  MESSAGE_MODE_NEVER_STOP = 1,  // "ErrorDontStop"
  MESSAGE_MODE_EXIT = 2,        // "AutoStop"
};

struct DebugState {
  char message[DEBUG_MESSAGE_SIZE];  // the last formatted error text
  MessagePresenter presenter;
  uint8_t busy;
  int32_t mode;
  // A box was left unanswered because the application was paused: later
  // boxes answer stop at once.
  uint8_t boxAbandoned;
  int16_t textScale;
  int16_t charWidth;
  int16_t lineHeight;
};

extern DebugState debugState;

int debugStart();
void debugStop();
