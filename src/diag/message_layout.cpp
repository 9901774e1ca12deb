/*
 * Turns a message, its title and a screen size into pixel positions, without drawing anything. The
 * answer labels are built first, because the room below the box and the text size decide how many
 * lines fit; the text is then wrapped into that many lines, and the widest line or the title sets
 * the box's width. The button row is placed last, from the labels and character size already
 * stored in the layout. Lines point into the caller's text instead of copying it, so that text
 * must outlive the layout.
 */
#include "diag/message_layout.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int32_t kFrame = 2;          // the white frame's width
constexpr int32_t kMargin = 2;         // between the frame and the text
constexpr int32_t kButtonMargin = 4;   // around a button's label
constexpr int32_t kGap = 4;            // between the box and what is below it
constexpr int32_t kEllipsisLength = 3;

int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }

// Drops the spaces a line would end with where it was broken.
int32_t trimmedEnd(const char* start, int32_t length) {
  while (length > 0 && start[length - 1] == ' ') length--;
  return length;
}

// Room for "..." after `length` characters of a line of `maxChars`.
void markCut(MessageLine* line, int32_t maxChars) {
  // With three characters or fewer the dots would leave no room for text, so the line stays
  // unmarked.
  if (maxChars <= kEllipsisLength) return;
  if (line->length > maxChars - kEllipsisLength) line->length = maxChars - kEllipsisLength;
  line->ellipsis = 1;
}

int32_t lineChars(const MessageLine& line) {
  return line.length + (line.ellipsis ? kEllipsisLength : 0);
}

}  // namespace

int32_t messageWrap(const char* text, int32_t maxChars, MessageLine* lines, int32_t capacity,
                    int* more) {
  if (more) *more = 0;
  if (!text || maxChars <= 0 || capacity <= 0) return 0;
  if (maxChars > MESSAGE_LINE_LIMIT) maxChars = MESSAGE_LINE_LIMIT;
  int32_t count = 0;
  const char* at = text;
  for (;;) {
    while (*at == ' ') at++;
    if (!*at) break;
    // Checked only after the spaces are skipped and the end ruled out, so trailing spaces alone
    // never report more text.
    if (count == capacity) {
      if (more) *more = 1;
      break;
    }
    MessageLine& line = lines[count++];
    line = {at, 0, 0};
    int32_t length = 0;
    while (at[length] && at[length] != '\n' && length < maxChars) length++;
    const char* end = at + length;
    // A length of 0 occurs only at a newline, which is tested first, so end[-1] never reads before
    // the line. Such a line stays as an empty one.
    if (*end == '\n' || !*end || *end == ' ' || end[-1] == ' ') {
      line.length = trimmedEnd(at, length);
      at = *end == '\n' ? end + 1 : end;
      continue;
    }
    // The line is full in the middle of a word.
    const char* wordStart = end;
    while (wordStart > at && wordStart[-1] != ' ') wordStart--;
    const int32_t onLine = int32_t(end - wordStart);
    // With maxChars 40 the limit is 30: a word with 29 characters on the line moves down whole,
    // one with 30 is split. A word that starts the line is always split, since moving it would
    // make no progress.
    if (wordStart > at && onLine < maxChars - maxChars / 4) {
      line.length = trimmedEnd(at, int32_t(wordStart - at));
      at = wordStart;
    } else if (maxChars > kEllipsisLength) {
      // At 40 the line keeps 37 characters, and the three that give way to the dots open the next
      // line.
      line.length = maxChars - kEllipsisLength;
      line.ellipsis = 1;
      at += line.length;
    } else {
      line.length = length;
      at = end;
    }
  }
  return count;
}

namespace {

// The first pass sizes the buttons and sums the row, the second places them from its centred
// start. At 6 pixels a character, labels of 6 and 10 characters are 44 and 68 wide; with the gap
// that is 116, so on 320 pixels they start at 102 and 150.
void placeButtons(MessageLayout* layout, int32_t screenWidth, int32_t top) {
  int32_t rowWidth = 0;
  for (int32_t i = 0; i < layout->buttonCount; i++) {
    MessageButton& button = layout->buttons[i];
    button.rect.width = int32_t(strlen(button.label)) * layout->charWidth + 2 * kButtonMargin;
    button.rect.height = layout->lineHeight + 2 * kButtonMargin;
    rowWidth += button.rect.width + (i ? kGap : 0);
  }
  int32_t x = (screenWidth - rowWidth) / 2;
  for (int32_t i = 0; i < layout->buttonCount; i++) {
    MessageButton& button = layout->buttons[i];
    button.rect.x = x;
    button.rect.y = top;
    x += button.rect.width + kGap;
  }
}

void addButton(MessageLayout* layout, const char* label, int32_t answer) {
  MessageButton& button = layout->buttons[layout->buttonCount++];
  snprintf(button.label, sizeof button.label, "%s", label);
  button.answer = answer;
}

}  // namespace

void messageLayout(MessageLayout* layout, int32_t width, int32_t height, int32_t charWidth,
                   int32_t lineHeight, const char* title, const char* text, int32_t kind,
                   const char* stopKey, const char* ignoreKey, int touch) {
  // Also zeroes buttonCount, which addButton counts up from.
  memset(layout, 0, sizeof *layout);
  // The parameters are raised to 1 along with the fields, as both are divisors below.
  layout->charWidth = charWidth = maxOf(charWidth, 1);
  layout->lineHeight = lineHeight = maxOf(lineHeight, 1);
  layout->touch = touch;
  if (!title) title = "";

  char stop[MESSAGE_LABEL_SIZE], ignore[MESSAGE_LABEL_SIZE];
  snprintf(stop, sizeof stop, "%s-Stop", stopKey ? stopKey : "");
  snprintf(ignore, sizeof ignore, "%s-Ignore", ignoreKey ? ignoreKey : "");
  const char* other = "Other-Cont";
  if (kind == 1) {
    snprintf(layout->hint, sizeof layout->hint, "%s %s.", stop, other);
    addButton(layout, stop, 1);
    addButton(layout, other, 0);
  } else if (kind == 2) {
    snprintf(layout->hint, sizeof layout->hint, "%s %s %s.", stop, ignore, other);
    // Buttons appear left to right in the order added, which here differs from the hint's.
    addButton(layout, ignore, 2);
    addButton(layout, stop, 1);
    addButton(layout, other, 0);
  } else {
    snprintf(layout->hint, sizeof layout->hint, "%s", "Any Key-Continue");
    addButton(layout, "Any Key-Continue", 0);
  }

  // What lies below the box: a row of buttons or the hint line.
  const int32_t below = touch ? lineHeight + 2 * kButtonMargin : lineHeight;
  const int32_t chrome = 2 * (kFrame + kMargin) + kGap + below;
  // For height 240, lines of 9 and touch, chrome is 29: 211 / 9 gives 23 rows, 22 of them for
  // text.
  int32_t capacity = (height - chrome) / lineHeight - 1;  // the title takes a line
  if (capacity < 0) capacity = 0;
  if (capacity > MESSAGE_LINES_MAX) capacity = MESSAGE_LINES_MAX;
  const int32_t maxChars = width / charWidth - 1;
  int more = 0;
  layout->lineCount = messageWrap(text, maxChars, layout->lines, capacity, &more);
  if (more && layout->lineCount > 0) markCut(&layout->lines[layout->lineCount - 1], maxChars);

  // The title is never wrapped, so a long one can widen the box beyond its text.
  int32_t widest = int32_t(strlen(title));
  for (int32_t i = 0; i < layout->lineCount; i++) widest = maxOf(widest, lineChars(layout->lines[i]));
  const int32_t textWidth = widest * charWidth;
  layout->box.width = textWidth + 2 * kMargin;
  layout->box.height = (1 + layout->lineCount) * lineHeight + 2 * kMargin;
  layout->frame.width = layout->box.width + 2 * kFrame;
  layout->frame.height = layout->box.height + 2 * kFrame;
  // The box and what lies below it are centred together, so both stay on
  // the screen.
  const int32_t group = layout->frame.height + kGap + below;
  layout->frame.x = maxOf((width - layout->frame.width) / 2, 0);
  layout->frame.y = maxOf((height - group) / 2, 0);
  layout->box.x = layout->frame.x + kFrame;
  layout->box.y = layout->frame.y + kFrame;
  layout->textX = layout->box.x + kMargin;
  layout->titleX = layout->textX + (textWidth - int32_t(strlen(title)) * charWidth) / 2;
  layout->titleY = layout->box.y + kMargin;
  layout->textY = layout->titleY + lineHeight;

  const int32_t belowTop = layout->frame.y + layout->frame.height + kGap;
  layout->hintX = (width - int32_t(strlen(layout->hint)) * charWidth) / 2;
  layout->hintY = belowTop;
  placeButtons(layout, width, belowTop);
}
