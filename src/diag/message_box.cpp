#include "diag/message_box.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/device.h"
#include "core/state.h"
#include "diag/debug.h"
#include "diag/message.h"
#include "diag/message_devices.h"
#include "diag/message_layout.h"
#include "diag/text.h"
#include "display/pixel.h"

namespace {

constexpr int32_t kFrameWaitMs = 5;
constexpr int32_t KEY_DOWN = 0x01, KEY_WENT_DOWN = 0x02, KEY_WENT_UP = 0x04;
constexpr int32_t kStopKey = 200, kIgnoreKey = 201;
constexpr int32_t kPlainKeys = 200;  // codes 0 to 199 are real keys
constexpr int32_t kTouches = 10;
constexpr uint32_t kBoxDevices = SW_SURFACE | SW_KEYBOARD | SW_POINTER;

struct Colour {
  int32_t red, green, blue;
};
constexpr Colour kBackground = {128, 128, 128};
constexpr Colour kWhite = {255, 255, 255};
constexpr Colour kBoxColour = {20, 20, 20};
constexpr Colour kTitleColour = {128, 128, 255};
constexpr Colour kHintColour = {255, 128, 128};
constexpr Colour kPressed = {0, 255, 0};
constexpr Colour kReleased = {255, 0, 0};

MessageDevices connected;
bool devicesConnected;

// One box at a time: the busy byte of the message path keeps a second one out.
MessageLayout layout;

bool usable(const MessageDevices* devices) {
  return devices && devices->screen && devices->present && devices->pump && devices->wait &&
         devices->keyState;
}

bool drawable(const ruqSurfaceDesc& screen) {
  const int32_t bytes = pixelBytes(screen.pixelType);
  return screen.pixels && screen.width > 0 && screen.height > 0 && (bytes == 2 || bytes == 4) &&
         int64_t(screen.pitch) >= int64_t(screen.width) * bytes;
}

bool sameShape(const ruqSurfaceDesc& a, const ruqSurfaceDesc& b) {
  return a.width == b.width && a.height == b.height && a.pitch == b.pitch && a.pixelType == b.pixelType;
}

void fill(const ruqSurfaceDesc* screen, const MessageRect& rect, Colour colour) {
  fillRect(screen, rect.x, rect.y, rect.width, rect.height, colour.red, colour.green, colour.blue);
}

// Draws `length` characters exactly as they are: the message's own
// backticks must show as backticks, not start escapes, so each one is drawn
// as a string of its own (a backtick at a string's end is a glyph).
void drawLiteral(const ruqSurfaceDesc* screen, int32_t x, int32_t y, const char* chars,
                 int32_t length, Colour colour) {
  char piece[16 + MESSAGE_LINE_LIMIT + 8];
  int32_t at = 0;
  while (at < length) {
    int32_t end = at;
    if (chars[at] == '`') {
      end = at + 1;
    } else {
      while (end < length && chars[end] != '`') end++;
    }
    int used = snprintf(piece, sizeof piece, "`x%02x%02x%02x", colour.red, colour.green, colour.blue);
    for (int32_t i = at; i < end && used < int(sizeof piece) - 1; i++) {
      // A tab or a carriage return would take other than one cell.
      const char c = chars[i];
      piece[used++] = c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    }
    piece[used] = 0;
    textDraw(screen, x + at * layout.charWidth, y, piece);
    at = end;
  }
}

bool inside(const MessageRect& rect, int32_t x, int32_t y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

// The first button that a touch in state `bits` lies on, or -1.
int touchedButton(const MessageDevices* devices, int32_t bits) {
  if (!layout.touch || !devices->touchState || !devices->touchX || !devices->touchY) return -1;
  for (int32_t touch = 0; touch < kTouches; touch++) {
    if (!(devices->touchState(touch) & bits)) continue;
    const int32_t x = devices->touchX(touch), y = devices->touchY(touch);
    for (int32_t i = 0; i < layout.buttonCount; i++) {
      if (inside(layout.buttons[i].rect, x, y)) return i;
    }
  }
  return -1;
}

void drawFrame(const MessageDevices* devices, const ruqSurfaceDesc* screen, const char* title) {
  fill(screen, {0, 0, screen->width, screen->height}, kBackground);
  fill(screen, layout.frame, kWhite);
  fill(screen, layout.box, kBoxColour);
  drawLiteral(screen, layout.titleX, layout.titleY, title, int32_t(strlen(title)), kTitleColour);
  for (int32_t i = 0; i < layout.lineCount; i++) {
    const MessageLine& line = layout.lines[i];
    char text[MESSAGE_LINE_LIMIT + 4];
    memcpy(text, line.start, size_t(line.length));
    memcpy(text + line.length, line.ellipsis ? "..." : "", line.ellipsis ? 3 : 0);
    drawLiteral(screen, layout.textX, layout.textY + i * layout.lineHeight, text,
                line.length + (line.ellipsis ? 3 : 0), kWhite);
  }
  if (layout.touch) {
    const int pressed = touchedButton(devices, KEY_DOWN);
    for (int32_t i = 0; i < layout.buttonCount; i++) {
      const MessageButton& button = layout.buttons[i];
      fill(screen, button.rect, i == pressed ? kPressed : kReleased);
      drawLiteral(screen, button.rect.x + (button.rect.width - int32_t(strlen(button.label)) * layout.charWidth) / 2,
                  button.rect.y + (button.rect.height - layout.lineHeight) / 2 + layout.lineHeight / 9,
                  button.label, int32_t(strlen(button.label)), kWhite);
    }
  } else {
    drawLiteral(screen, layout.hintX, layout.hintY, layout.hint, int32_t(strlen(layout.hint)), kHintColour);
  }
}

// The answer the keys give, or -1 while no key went down.
int keyAnswer(const MessageDevices* devices, int kind) {
  const bool stop = devices->keyState(kStopKey) & KEY_WENT_DOWN;
  const bool ignore = devices->keyState(kIgnoreKey) & KEY_WENT_DOWN;
  bool any = stop || ignore;
  for (int32_t key = 0; key < kPlainKeys && !any; key++) any = devices->keyState(key) & KEY_WENT_DOWN;
  if (!any) return -1;
  if (kind == MESSAGE_STOP) return stop ? ANSWER_STOP : ANSWER_CONTINUE;
  if (kind == MESSAGE_STOP_IGNORE) return stop ? ANSWER_STOP : ignore ? ANSWER_IGNORE : ANSWER_CONTINUE;
  return ANSWER_CONTINUE;
}

// The application's picture behind a grey mesh: every pixel whose x + y is
// odd becomes grey.
void dim(const ruqSurfaceDesc& screen) {
  const uint32_t grey = pixelPack(screen.pixelType, kBackground.red, kBackground.green, kBackground.blue);
  const int32_t bytes = pixelBytes(screen.pixelType);
  for (int32_t y = 0; y < screen.height; y++) {
    uint8_t* row = static_cast<uint8_t*>(screen.pixels) + int64_t(y) * screen.pitch;
    for (int32_t x = (y + 1) & 1; x < screen.width; x += 2) {
      if (bytes == 2) {
        const uint16_t value = uint16_t(grey);
        memcpy(row + x * 2, &value, 2);
      } else {
        memcpy(row + x * 4, &grey, 4);
      }
    }
  }
}

void keyLabel(const MessageDevices* devices, int32_t key, char* buffer, int32_t size) {
  snprintf(buffer, size_t(size), "%s", "###");
  if (devices->keyName) devices->keyName(buffer, key, size);
  buffer[size - 1] = 0;
}

}  // namespace

void messageDevicesSet(const MessageDevices* devices) {
  devicesConnected = devices != nullptr;
  connected = devices ? *devices : MessageDevices{};
}

const MessageDevices* messageDevices() { return devicesConnected ? &connected : nullptr; }

int errorBox(const char* title, const char* text, int kind) {
  if (debugState.boxAbandoned) return ANSWER_STOP;
  const MessageDevices* devices = messageDevices();
  if (!text) text = "<null text pointer>";
  if (!title) title = "";
  if (!usable(devices)) return errorConsolePrompt(kind, text);
  devicesStart(kBoxDevices);
  devices->pump();
  ruqSurfaceDesc screen = devices->screen();
  if (!drawable(screen)) return errorConsolePrompt(kind, text);

  char stopKey[MESSAGE_LABEL_SIZE / 2], ignoreKey[MESSAGE_LABEL_SIZE / 2];
  keyLabel(devices, kStopKey, stopKey, int32_t(sizeof stopKey));
  keyLabel(devices, kIgnoreKey, ignoreKey, int32_t(sizeof ignoreKey));
  const int touch = devices->touchInput && devices->touchInput();
  messageLayout(&layout, screen.width, screen.height, debugState.charWidth, debugState.lineHeight, title,
                text, kind, stopKey, ignoreKey, touch);

  // The application's picture, put back under the mesh at the end. Plain
  // allocation: the host's allocators report their failures through the very
  // path that is showing this message. Without the copy the mesh lies over
  // the box.
  const size_t pictureSize = size_t(screen.pitch) * size_t(screen.height);
  const ruqSurfaceDesc pictureShape = screen;
  void* picture = malloc(pictureSize);
  if (picture) memcpy(picture, screen.pixels, pictureSize);

  int answer;
  for (;;) {
    drawFrame(devices, &screen, title);
    devices->present();
    devices->wait(kFrameWaitMs);
    devices->pump();
    screen = devices->screen();
    if (core.quitRequest) {
      answer = ANSWER_CONTINUE;
      break;
    }
    if (core.deviceState == DEVICE_STATE_PAUSED) {
      // The player left with the box up: this and every later box stop.
      debugState.boxAbandoned = 1;
      answer = ANSWER_STOP;
      break;
    }
    const int released = touchedButton(devices, KEY_WENT_UP);
    if (released >= 0) {
      answer = layout.buttons[released].answer;
      break;
    }
    answer = keyAnswer(devices, kind);
    if (answer >= 0) break;
    // A screen that changed its shape under the box gets a new layout.
    if (!drawable(screen)) break;
    if (!sameShape(screen, pictureShape)) {
      messageLayout(&layout, screen.width, screen.height, debugState.charWidth, debugState.lineHeight,
                    title, text, kind, stopKey, ignoreKey, touch);
    }
  }
  if (answer < 0) answer = ANSWER_CONTINUE;
  if (drawable(screen)) {
    if (picture && sameShape(screen, pictureShape)) memcpy(screen.pixels, picture, pictureSize);
    dim(screen);
    devices->present();
  }
  free(picture);
  if (devices->releaseKeys) devices->releaseKeys();
  return answer;
}

int messageBoxPresent(const char* text, int kind) { return errorBox("Error!", text, kind); }
