// The message box drawn by the host itself on the display, with the answers
// the player gives it by key or touch.
#pragma once

#include <stdint.h>

// Shows `text` in a box titled `title` until the player answers; the answer
// (0 continue, 1 stop, 2 ignore) as the box's kind offers them. Draws on the
// connected screen (diag/message_devices.h); without one it asks on the
// console.
int errorBox(const char* title, const char* text, int kind);

// The presenter the surface installs once it has a screen: errorBox titled
// "Error!".
int messageBoxPresent(const char* text, int kind);
