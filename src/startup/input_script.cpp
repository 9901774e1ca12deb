/*
 * Turns the text of an input script into an array of timed events. inputScriptParse copies each
 * line into a local buffer, cuts off the comment, splits the rest into words and has parseLine
 * check them and fill the next array slot. The first bad line ends the parse: its number and the
 * reason go into the caller's error buffer, and no events are handed out. After a successful parse
 * the caller owns the array until it calls inputScriptFree.
 */
#include "startup/input_script.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "input/keys.h"

namespace {

// The longest form, a touch with a finger, has six words. Seven or eight still reach parseLine,
// whose message can name the right form.
constexpr int kMaxWords = 8;
constexpr size_t kLineLimit = 255;
constexpr int32_t kFingers = 10;

// The pointers lead into the split line, so they are good only as long as that buffer is.
struct Words {
  char* word[kMaxWords];
  int count;
};

// Splits in place; more words than any event takes count as kMaxWords.
Words splitWords(char* line) {
  Words words = {};
  char* at = line;
  while (*at) {
    while (*at == ' ' || *at == '\t' || *at == '\r') *at++ = 0;
    if (!*at) break;
    // A ninth word makes the count 9, one past the array, which tells the caller of an overflow;
    // only eight pointers are stored.
    if (words.count == kMaxWords) {
      words.count = kMaxWords + 1;
      break;
    }
    words.word[words.count++] = at;
    while (*at && *at != ' ' && *at != '\t' && *at != '\r') at++;
  }
  return words;
}

int fail(char* error, size_t size, int32_t line, const char* format, ...) {
  int used = snprintf(error, size, "line %d: ", int(line));
  // snprintf returns the length it wanted, so without this test a tiny buffer would make the
  // remaining size wrap around.
  if (used >= 0 && size_t(used) < size) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error + used, size - size_t(used), format, arguments);
    va_end(arguments);
  }
  return 1;
}

// A whole decimal number in [low, high].
bool number(const char* text, int64_t low, int64_t high, int64_t* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 10);
  // strtoll reports overflow only through errno, hence the reset above. The end check refuses
  // "12x", and also "abc", where nothing was converted.
  if (errno != 0 || *end != 0 || value < low || value > high) return false;
  *out = value;
  return true;
}

// One line's event; 1 with the reason in `error`.
int parseLine(Words& w, int32_t line, InputEvent* event, char* error, size_t size) {
  event->line = line;
  // Reads the first word unchecked: the caller must have skipped lines without words.
  if (!number(w.word[0], 0, INT64_MAX, &event->frame))
    return fail(error, size, line, "\"%s\" is no frame number (a whole number from 0 up)", w.word[0]);
  if (w.count < 2) return fail(error, size, line, "no event after the frame number");
  const char* verb = w.word[1];
  const char* action = w.count > 2 ? w.word[2] : "";
  // The limits count the frame number and the verb too: "12 key down Left" is four words.
  auto wantWords = [&](int low, int high, const char* form) {
    if (w.count >= low && w.count <= high) return 0;
    return fail(error, size, line, "%s takes the form \"%s\"", verb, form);
  };

  if (strcmp(verb, "key") == 0) {
    if (wantWords(4, 4, "FRAME key down|up NAME")) return 1;
    if (strcmp(action, "down") != 0 && strcmp(action, "up") != 0)
      return fail(error, size, line, "a key goes \"down\" or \"up\", not \"%s\"", action);
    int32_t key = keyFromName(w.word[3]);
    if (key == 0) return fail(error, size, line, "\"%s\" is no key name (Left, Space, A, F1, Back, ...)", w.word[3]);
    event->kind = action[0] == 'd' ? INPUT_KEY_DOWN : INPUT_KEY_UP;
    event->values[0] = key;
    return 0;
  }
  if (strcmp(verb, "touch") == 0) {
    if (wantWords(5, 6, "FRAME touch down|move|up X Y [FINGER]")) return 1;
    if (strcmp(action, "down") == 0) {
      event->kind = INPUT_TOUCH_DOWN;
    } else if (strcmp(action, "move") == 0) {
      event->kind = INPUT_TOUCH_MOVE;
    } else if (strcmp(action, "up") == 0) {
      event->kind = INPUT_TOUCH_UP;
    } else {
      return fail(error, size, line, "a touch goes \"down\", \"move\" or \"up\", not \"%s\"", action);
    }
    // The finger stays 0 when the sixth word is left out.
    int64_t x, y, finger = 0;
    if (!number(w.word[3], -32768, 32767, &x) || !number(w.word[4], -32768, 32767, &y))
      return fail(error, size, line, "the touch position \"%s %s\" is not two whole numbers", w.word[3], w.word[4]);
    if (w.count == 6 && !number(w.word[5], 0, kFingers - 1, &finger))
      return fail(error, size, line, "the finger \"%s\" is not 0 to %d", w.word[5], int(kFingers - 1));
    event->values[0] = int32_t(x);
    event->values[1] = int32_t(y);
    event->values[2] = int32_t(finger);
    return 0;
  }
  if (strcmp(verb, "accel") == 0) {
    if (wantWords(5, 5, "FRAME accel X Y Z")) return 1;
    // This form has no action word, so the axes start at the third word.
    for (int axis = 0; axis < 3; axis++) {
      int64_t value;
      if (!number(w.word[2 + axis], -32768, 32767, &value))
        return fail(error, size, line, "the axis value \"%s\" is not -32768 to 32767", w.word[2 + axis]);
      event->values[axis] = int32_t(value);
    }
    event->kind = INPUT_ACCEL;
    return 0;
  }
  static const struct {
    const char* name;
    InputKind kind;
  } kBare[] = {{"pause", INPUT_PAUSE}, {"resume", INPUT_RESUME}, {"quit", INPUT_QUIT}};
  for (const auto& bare : kBare) {
    if (strcmp(verb, bare.name) != 0) continue;
    if (w.count != 2) return fail(error, size, line, "%s takes nothing after it", verb);
    event->kind = bare.kind;
    return 0;
  }
  return fail(error, size, line, "\"%s\" is no event (key, touch, accel, pause, resume or quit)", verb);
}

}  // namespace

// The result is emptied first, so a failed parse leaves a null array and a count of 0.
int inputScriptParse(const char* text, size_t length, InputScript* out, char* error, size_t errorSize) {
  *out = InputScript{};
  // At most one event a line: the number of lines bounds the array.
  size_t lines = 1;
  for (size_t i = 0; i < length; i++) lines += text[i] == '\n';
  InputEvent* events = static_cast<InputEvent*>(calloc(lines, sizeof(InputEvent)));
  if (!events) return fail(error, errorSize, 0, "no memory for %zu lines", lines);

  size_t count = 0, start = 0;
  int32_t line = 0;
  int64_t lastFrame = 0;
  // Reaching `length` itself lets a last line without a newline, or an empty text, still get its
  // pass.
  while (start <= length) {
    size_t end = start;
    while (end < length && text[end] != '\n') end++;
    line++;
    size_t span = end - start;
    // Must come before the copy: 255 characters and the terminator exactly fill the buffer.
    // Comment text counts towards the limit.
    if (span > kLineLimit) {
      free(events);
      return fail(error, errorSize, line, "longer than %zu characters", kLineLimit);
    }
    char copy[kLineLimit + 1];
    memcpy(copy, text + start, span);
    copy[span] = 0;
    // Must precede the comment cut, which itself writes a zero into the copy.
    if (memchr(copy, 0, span)) {
      free(events);
      return fail(error, errorSize, line, "holds a zero byte: the script is a text file");
    }
    if (char* comment = strchr(copy, '#')) *comment = 0;
    Words words = splitWords(copy);
    // Moves on before the blank-line `continue`, which would otherwise repeat the same line
    // forever.
    start = end + 1;
    if (words.count == 0) continue;
    if (words.count > kMaxWords) {
      free(events);
      return fail(error, errorSize, line, "more words than any event takes");
    }
    InputEvent* event = &events[count];
    if (parseLine(words, line, event, error, errorSize) != 0) {
      free(events);
      return 1;
    }
    if (event->frame < lastFrame) {
      // Saved first because `event` points into the array about to be freed. Equal frames pass, so
      // several events can share one.
      long long frame = event->frame;
      free(events);
      return fail(error, errorSize, line, "frame %lld comes before frame %lld of an earlier line", frame,
                  static_cast<long long>(lastFrame));
    }
    lastFrame = event->frame;
    count++;
  }
  out->events = events;
  out->count = count;
  return 0;
}

void inputScriptFree(InputScript* script) {
  free(script->events);
  *script = InputScript{};
}
