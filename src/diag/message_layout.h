// Where everything of the on-screen message box goes: the text broken into
// lines, the labels of the answers, and the boxes around them. Pure
// functions of the text, the kind, the key names and the screen's size, so
// the picture can be checked without a display.
#pragma once

#include <stdint.h>

// The longest line the box keeps, whatever the screen's width: each line is
// copied into a buffer of this many characters and its end.
constexpr int32_t MESSAGE_LINE_LIMIT = 123;
// Lines the box can hold: more than any screen has room for at the smallest
// text scale (4096 pixels / 9).
constexpr int32_t MESSAGE_LINES_MAX = 456;
constexpr int32_t MESSAGE_BUTTONS_MAX = 3;
constexpr int32_t MESSAGE_LABEL_SIZE = 64;

// One line of the message: `length` characters of the text from `start`,
// followed by "..." when a word too long for a line was split there.
struct MessageLine {
  const char* start;
  int32_t length;
  uint8_t ellipsis;
};

// Breaks `text` into at most `capacity` lines of at most `maxChars`
// characters (limited to MESSAGE_LINE_LIMIT): leading spaces of a line are
// skipped, a newline ends a line, and a word that the end of a line cuts is
// moved to the next line when its part on the line is shorter than three
// quarters of the line; a longer word is split, its first part ending in
// "...". Returns the number of lines; `*more` (when given) is set to 1 when
// the text did not fit in `capacity` lines.
int32_t messageWrap(const char* text, int32_t maxChars, MessageLine* lines, int32_t capacity,
                    int* more);

struct MessageRect {
  int32_t x, y, width, height;
};

struct MessageButton {
  char label[MESSAGE_LABEL_SIZE];
  int32_t answer;
  MessageRect rect;
};

struct MessageLayout {
  int32_t charWidth, lineHeight;
  MessageRect frame;  // the white frame, two pixels wide around the box
  MessageRect box;    // the dark box: title and text lines with a 2-pixel margin
  int32_t titleX, titleY;
  int32_t textX, textY;  // the first text line; each further one a line lower
  MessageLine lines[MESSAGE_LINES_MAX];
  int32_t lineCount;
  // Without touch input the hint line, with it the buttons.
  int touch;
  char hint[3 * MESSAGE_LABEL_SIZE];
  int32_t hintX, hintY;
  MessageButton buttons[MESSAGE_BUTTONS_MAX];
  int32_t buttonCount;
};

// The layout of a box of `kind` on a screen of `width` x `height` pixels
// with characters `charWidth` x `lineHeight` pixels large. `stopKey` and
// `ignoreKey` are the names of keys 200 and 201. Text that does not fit on
// the screen is cut after the last line that does, which then ends in "...".
void messageLayout(MessageLayout* layout, int32_t width, int32_t height, int32_t charWidth,
                   int32_t lineHeight, const char* title, const char* text, int32_t kind,
                   const char* stopKey, const char* ignoreKey, int touch);
